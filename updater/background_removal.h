#pragma once

#include <QStringList>

// Removes files and folders (with all they hold) on a thread of its own, so that what comes
// next, starting the launcher, does not wait for the disk. Removals still running when the
// process ends are waited for then, so none is left half done by a normal exit.
void RemoveInBackground(QStringList paths);

// Waits until every removal started so far has ended.
void WaitForBackgroundRemovals();
