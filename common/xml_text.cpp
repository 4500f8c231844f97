#include "xml_text.h"

#include "paths_text.h"

#include <QFile>

#include <tinyxml2.h>

namespace {

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the declaration (<?xml ... ?>, first thing in the file) names UTF-8 as its encoding.
bool declaresUtf8(QByteArrayView bytes)
{
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < bytes.size() && isXmlSpace(bytes[i]))
            ++i;
    };
    skipSpace();
    if (!bytes.sliced(i).startsWith("<?xml") || i + 5 >= bytes.size() || !isXmlSpace(bytes[i + 5]))
        return false;
    i += 5;
    for (;;) {
        skipSpace();
        const qsizetype nameStart = i;
        while (i < bytes.size() && bytes[i] != '=' && bytes[i] != '?' && !isXmlSpace(bytes[i]))
            ++i;
        const QByteArrayView name = bytes.sliced(nameStart, i - nameStart);
        skipSpace();
        if (name.isEmpty() || i >= bytes.size() || bytes[i] != '=')
            return false;
        ++i;
        skipSpace();
        if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\''))
            return false;
        const char quote = bytes[i++];
        const qsizetype valueStart = i;
        while (i < bytes.size() && bytes[i] != quote)
            ++i;
        if (i >= bytes.size())
            return false;
        const QByteArrayView value = bytes.sliced(valueStart, i - valueStart);
        ++i;
        if (name == "encoding")
            return value.compare("UTF-8", Qt::CaseInsensitive) == 0;
    }
}

bool isUtf8Document(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || declaresUtf8(bytes);
}

// The whole file from code page 936 to UTF-8, by the rules of AnsiToUtf8, except that a lead
// byte never takes the markup after it as its second byte (no second byte is below 0x40, and
// every character of the markup is), and zero bytes stay, so that the reader stops at them as
// it would in the raw file.
QByteArray cp936DocumentToUtf8(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2);
    qsizetype start = 0;
    const auto convertUpTo = [&](qsizetype end) {
        out += AnsiToUtf8(bytes.data() + start, end - start);
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b != 0 && b < 0x80) {
            ++i;
        } else if (b != 0 && i + 1 < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + 1]) >= 0x40) {
            i += 2;
        } else {
            convertUpTo(i);
            out.append(b == 0 ? '\0' : '?');
            start = ++i;
        }
    }
    convertUpTo(bytes.size());
    return out;
}

} // namespace

bool LoadXmlFile(tinyxml2::XMLDocument& document, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Decoded here, once: the reader's text is then UTF-8 whatever the file was.
    const QByteArray utf8 = isUtf8Document(bytes) ? bytes : cp936DocumentToUtf8(bytes);
    return document.Parse(utf8.constData(), static_cast<size_t>(utf8.size())) ==
           tinyxml2::XML_SUCCESS;
}

std::optional<QString> ChildElementText(const tinyxml2::XMLElement& parent, const char* name)
{
    const tinyxml2::XMLElement* element = parent.FirstChildElement(name);
    if (!element)
        return std::nullopt;
    const tinyxml2::XMLNode* first = element->FirstChild();
    if (!first || !first->ToText())
        return QString();
    return QString::fromUtf8(first->Value());
}
