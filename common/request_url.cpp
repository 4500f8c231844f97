/*
 * Escapes an address for sending, byte by byte over its UTF-8 form. pathStart finds where the
 * scheme and authority end, and that prefix is copied unchanged. Each later byte is kept when
 * allowedAsIs accepts it or when it begins a valid %XX escape; otherwise it is written as %XX.
 */
#include "request_url.h"

#include <string_view>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Unreserved and reserved characters: what a URL may hold as it is.
bool allowedAsIs(unsigned char b)
{
    static constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=";
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
           kMarks.find(static_cast<char>(b)) != std::string_view::npos;
}

// Where the path begins: after "scheme://host:port", or 0 when the text has no authority.
qsizetype pathStart(const QByteArray& url)
{
    const qsizetype schemeEnd = url.indexOf("://");
    if (schemeEnd <= 0)
        return 0;
    // A first character that is not a letter, or any other character outside letters, digits, '+',
    // '-' and '.', means there is no scheme, and then the whole text is escaped.
    for (qsizetype i = 0; i < schemeEnd; ++i) {
        const char c = url[i];
        const bool schemeChar =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!schemeChar)
            return 0;
    }
    qsizetype i = schemeEnd + 3;
    while (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#')
        ++i;
    return i;
}

} // namespace

QByteArray RequestUrl(const QString& url)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = url.toUtf8();
    const qsizetype start = pathStart(utf8);
    QByteArray out = utf8.left(start);
    out.reserve(utf8.size() + 16);
    for (qsizetype i = start; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const bool escape =
            b == '%' && i + 2 < utf8.size() && isHexDigit(utf8[i + 1]) && isHexDigit(utf8[i + 2]);
        if (allowedAsIs(b) || escape) {
            out.append(static_cast<char>(b));
        } else {
            out.append('%');
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 0x0F]);
        }
    }
    return out;
}
