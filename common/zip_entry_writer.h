#pragma once

#include "zip_archive.h"
#include "zip_attributes.h"

#include <QString>

#include <functional>
#include <span>

enum class EntryWriteResult {
    Written,
    // An existing read-only file stays as it is; that is the player's or an earlier
    // version's choice, not a fault of the archive.
    KeptReadOnly,
    Failed,
    NoSpace, // the disk filled up; nothing was written
    Stopped, // `afterPiece` asked to stop; nothing was written
};

// Told the size of each piece written; false asks to stop.
using PieceWritten = std::function<bool(qint64 bytes)>;

// Writes one file entry's data to `targetPath`, replacing what is there unless it is a
// read-only file. The target appears only with its complete, checked data; its permission
// bits and times are set. `output` and `input` are scratch space, reused across entries.
// Failed when nothing was written: the data is encrypted, damaged or fails its checksum,
// the target is in the way, or a write failed. Entries that share their data with another
// are refused before they get here.
// `afterPiece`, when set, is called after each piece is written.
EntryWriteResult ExtractFileEntry(const ZipArchive& archive, const ZipEntry& entry,
                                  const EntryAttributes& attributes, const QString& targetPath,
                                  std::span<char> output, std::span<char> input,
                                  const PieceWritten& afterPiece = {});
