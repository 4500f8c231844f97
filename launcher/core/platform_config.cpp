/*
 * Builds the platform record from the configuration file. A fixed table of member pointers lets
 * one loop fill every text field by element name. The optional release key is read last and
 * attached to the record.
 */
#include "platform_config.h"

#include "common/release_key_setting.h"
#include "common/xml_text.h"
#include "platform/support_log.h"

#include <tinyxml2.h>

#include <array>
#include <utility>

std::optional<PlatformBase> LoadPlatformConfig(const QString& path)
{
    tinyxml2::XMLDocument document;
    if (!LoadXmlFile(document, path))
        return std::nullopt;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root)
        return std::nullopt;

    using Texts = PlatformBase::Texts;
    // Each entry pairs an element name with the Texts member it fills; any missing entry fails the
    // whole load, so the order does not change the result.
    static constexpr std::array<std::pair<const char*, QString Texts::*>, 8> kElements{{
        {"host", &Texts::host},
        {"platform", &Texts::platform},
        {"webSite", &Texts::webSite},
        {"recharge", &Texts::recharge},
        {"support", &Texts::support},
        {"bbs", &Texts::bbs},
        {"interUrl", &Texts::interUrl},
        {"entryKey", &Texts::entryKey},
    }};
    Texts texts;
    for (const auto& [name, field] : kElements) {
        std::optional<QString> text = ChildElementText(*root, name);
        if (!text)
            return std::nullopt;
        texts.*field = std::move(*text);
    }
    const ReleaseKeySetting releaseKey = ReadReleaseKeySetting(*root);
    if (releaseKey.malformed) {
        qCWarning(lcRun) << "appCfg.xml: PublicKey:" << releaseKey.detail;
        // The detail is logged here because the caller's box gives none.
        return std::nullopt;
    }
    PlatformBase platform(std::move(texts));
    platform.SetReleaseKey(releaseKey.key);
    return platform;
}
