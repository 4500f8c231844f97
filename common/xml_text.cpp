#include "xml_text.h"

#include "paths_text.h"

#include <tinyxml2.h>

bool LoadXmlFile(tinyxml2::XMLDocument& document, const QString& path)
{
    return document.LoadFile(ToNarrowPath(path).constData()) == tinyxml2::XML_SUCCESS;
}

std::optional<QString> ChildElementText(const tinyxml2::XMLElement& parent, const char* name)
{
    const tinyxml2::XMLElement* element = parent.FirstChildElement(name);
    if (!element)
        return std::nullopt;
    const tinyxml2::XMLNode* first = element->FirstChild();
    if (!first || !first->ToText())
        return QString();
    return FromAnsi(QByteArrayView(first->Value()));
}
