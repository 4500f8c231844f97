#pragma once

#include "zip_archive.h"
#include "zip_attributes.h"

#include <QString>

#include <span>

// Writes one file entry's data to `targetPath`, replacing what is there unless it is a
// read-only file. The target appears only with its complete, checked data; its permission
// bits and times are set. `buffer` is scratch space, reused across entries. False when
// nothing was written: the data is encrypted, damaged or fails its checksum, the target is
// read-only or in the way, or a write failed.
bool ExtractFileEntry(ZipArchive& archive, const ZipEntry& entry, const EntryAttributes& attributes,
                      const QString& targetPath, std::span<char> buffer);
