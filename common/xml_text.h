#pragma once

#include <QString>

#include <optional>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// Loads an XML file in the reader's default mode (entities decoded, white space kept). The
// file is read as UTF-8 when it says so (a byte-order mark, or encoding="UTF-8" in its
// declaration) and as code page 936 otherwise, and handed to the reader as UTF-8.
// False on any reader error: unreadable file, empty document, malformed XML.
bool LoadXmlFile(tinyxml2::XMLDocument& document, const QString& path);

// The text of the first child element of `parent` named exactly `name`, or nothing when there
// is no such element. The text is the element's first child when that is character data or
// CDATA, unchanged; otherwise it is empty.
std::optional<QString> ChildElementText(const tinyxml2::XMLElement& parent, const char* name);
