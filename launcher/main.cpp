#include "common/paths_text.h"
#include "core/launcher_resources.h"
#include "core/quorlin_app.h"
#include "core/quorlin_dlg.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    InitLauncherResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/129")));
    // The launcher ends through its quit request, never because a window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SystemServices system;
    const platform::Services services = system.services();
    CQuorlinApp launcher(services, [&services](const PlatformBase& platform) {
        // The main window is not built yet: with the client installed, the launcher ends.
        CQuorlinDlg dialog(services, platform.GetHost(), Is64BitWindows(), [] {});
        dialog.exec();
    });
    return launcher.InitInstance() ? app.exec() : 0;
}
