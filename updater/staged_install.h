#pragma once

#include <QString>

// Moves every file below `stagingDir` to the same relative place below `targetDir` by renaming,
// creating folders as needed, and moves the file `lastFile` (relative to the staging folder's
// top) only after all others are in place. An existing read-only target is kept and counts as
// done. False when any file could not be moved; `lastFile` is then left where it is.
bool InstallStagedTree(const QString& stagingDir, const QString& targetDir,
                       const QString& lastFile);
