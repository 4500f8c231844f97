#pragma once

#include "platform/services.h"

#include <QString>

// The two ways the updater ends.

// Shows `text` in a box captioned "Marovia" with no owner, then asks the program to quit.
void ShowErrorAndQuit(const platform::Services& services, const QString& text);

// Starts the launcher of the program directory, waits at most 500 ms for it, then asks the
// program to quit. A failed start is not reported.
void StartLauncher(const platform::Services& services);

// The launcher executable's file name on this platform.
QString LauncherFileName();
