/*
 * Turns the optional PublicKey child into a setting: when absent there is no key, and when
 * unparsable it is malformed, carrying the parser's detail.
 */
#include "release_key_setting.h"

#include "common/xml_text.h"

#include <tinyxml2.h>

ReleaseKeySetting ReadReleaseKeySetting(const tinyxml2::XMLElement& root)
{
    const std::optional<QString> text = ChildElementText(root, "PublicKey");
    if (!text)
        return {};
    SignatureParse<ReleasePublicKey> parsed = ParseReleasePublicKey(*text);
    if (!parsed.ok())
        return {true, std::nullopt, parsed.detail};
    return {false, parsed.value, {}};
}
