#pragma once

#include "common/release_signature.h"

#include <optional>

namespace tinyxml2 {
class XMLElement;
}

// The `PublicKey` element of a configuration file: the base64 line of the minisign public key
// that release archives must be signed with.
struct ReleaseKeySetting
{
    bool malformed = false;              // present, but not a key: the file is unusable
    std::optional<ReleasePublicKey> key; // nothing when the element is absent
    QString detail;                      // why it is malformed, for the log
};

// Reads the first `PublicKey` child of `root`. An absent element means no key; a present one,
// even empty, must hold a key.
ReleaseKeySetting ReadReleaseKeySetting(const tinyxml2::XMLElement& root);
