#pragma once

#include "common/job_progress.h"

#include <QString>
#include <QStringList>

#include <stop_token>

// How an extraction ended. Every kind but Ok is a failure; the boxes a caller shows stay its
// own, `detail` is for the log.
struct ExtractResult
{
    enum class Kind {
        Ok,
        Missing,     // the archive file does not exist; nothing happened
        NotAZip,     // the file is not a readable zip archive
        EntryFailed, // some entries could not be extracted; the others were
        NoSpace,     // the entries do not fit on the disk, or the disk filled up
        Stopped,     // a stop request ended the extraction
    };

    Kind kind = Kind::Ok;
    QStringList failedEntries; // for EntryFailed: the first few names, in no set order
    QString detail;

    bool ok() const { return kind == Kind::Ok; }
};

// How a caller follows and ends an extraction.
struct ExtractControl
{
    // Asked between pieces of data: once stopped, the workers discard the file they are
    // writing and end, entries not written yet are simply not there, and the archive is kept.
    std::stop_token stop;
    // JobPhase::Unpack: bytes of the entries dealt with, of their total. Called from the
    // worker threads, never two at once, at most about every `reportIntervalMs`, and once
    // more at the end with the final count (the total when nothing was stopped).
    JobProgressSink progress;
    int reportIntervalMs = 33;
};

// Unpacks every entry of a zip archive (zip64 included) below `baseDirectory` (created when
// missing; a '/' is added when it ends with no separator). Entry names are cleaned so that
// none can climb out of the base, and the extraction never creates a link; folders and links
// already inside the base (a game folder moved to another disk, say) are followed, as their
// owner meant. The result is what extracting the entries one by one in archive order gives.
// Files are replaced atomically; an existing read-only file is kept as it is, which is no
// failure. Nothing is written when the entries' total size does not fit on the disk.
// Deletes the archive afterwards when `deleteArchive` is set, unless the extraction was
// stopped. Every entry that can be written is written, whatever happens to the others.
ExtractResult ExtractZip(const QString& archivePath, const QString& baseDirectory,
                         bool deleteArchive, const ExtractControl& control = {});

// ExtractZip without a stop request or progress: true only for ExtractResult::Kind::Ok.
bool ExtractZipToDirectory(const QString& archivePath, const QString& baseDirectory,
                           bool deleteArchive);

// The kind as a word for the log.
const char* ExtractKindName(ExtractResult::Kind kind);
