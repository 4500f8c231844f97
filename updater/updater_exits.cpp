/*
 * Gives the updater its two exits. One shows an error box, the other starts the platform's
 * launcher file from the program directory, and both then ask the program to quit.
 */
#include "updater_exits.h"

namespace {
constexpr int kLauncherWaitMs = 500;
}

QString LauncherFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Quorlin.exe");
#else
    return QStringLiteral("Quorlin");
#endif
}

void ShowErrorAndQuit(const platform::Services& services, const QString& text)
{
    services.boxes.show(nullptr, QStringLiteral("Marovia"), text);
    services.quit.requestQuit();
}

void StartLauncher(const platform::Services& services)
{
    services.processes.start(services.location.directory() + LauncherFileName(), {},
                             kLauncherWaitMs);
    services.quit.requestQuit();
}
