/*
 * Turns a game client's arguments into login data: the first argument starting with loginData= is
 * kept as given, its rest is form-decoded into an address, and that address's query items are
 * split out decoded.
 */
#include "login_data.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

// The launcher encodes a space as '+' and everything else outside [A-Za-z0-9_-] as %XX.
QString formDecode(QString text)
{
    // '+' becomes a space before percent-decoding, so an encoded plus (%2B) stays a plus.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

LoginData ParseLoginData(const QStringList& arguments)
{
    LoginData data;
    const QString prefix = QStringLiteral("loginData=");
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix))
            continue;
        data.argument = argument;
        data.address = formDecode(argument.mid(prefix.size()));
        const QUrlQuery query(QUrl(data.address).query(QUrl::FullyEncoded));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            data.parameters.append({name, value});
        break;
    }
    return data;
}
