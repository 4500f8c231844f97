#pragma once

#include "platform_base.h"

#include <QString>

#include <optional>

// Reads the operator's platform configuration: the first element of the file is the root,
// whatever its name; each of the eight texts is the first child element of the root with the
// exact (case-sensitive) name, decoded from code page 936. Nothing when the file is not XML,
// has no root element or lacks any of the eight elements; an empty element gives "".
// An optional `PublicKey` element holds the key the client archive must be signed with; a
// present but malformed one makes the file unusable too, so that it never passes for no key.
std::optional<PlatformBase> LoadPlatformConfig(const QString& path);
