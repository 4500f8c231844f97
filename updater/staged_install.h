#pragma once

#include "common/job_progress.h"

#include <QString>
#include <QStringList>

#include <stop_token>

// How a staged installation ended.
struct InstallResult
{
    enum class Kind {
        Ok,
        Failed,  // some files could not be moved; the last file was left where it is
        Stopped, // a stop request came before the last file was moved
    };

    Kind kind = Kind::Ok;
    QStringList failedFiles; // the first few, relative to the staging folder
    QString detail;

    bool ok() const { return kind == Kind::Ok; }
};

// Moves every file below `stagingDir` to the same relative place below `targetDir` by renaming,
// creating folders as needed, and moves the file `lastFile` (relative to the staging folder's
// top) only after all others are in place. An existing read-only target is kept and counts as
// done. A stop request is heeded between files, never after the last one has moved, so a
// stopped installation keeps the old `lastFile`. `progress` gets JobPhase::Install events:
// files dealt with of all files, on the calling thread.
InstallResult InstallStaged(const QString& stagingDir, const QString& targetDir,
                            const QString& lastFile, std::stop_token stop = {},
                            const JobProgressSink& progress = {});

// InstallStaged without a stop request or progress: true only when every file moved.
bool InstallStagedTree(const QString& stagingDir, const QString& targetDir,
                       const QString& lastFile);
