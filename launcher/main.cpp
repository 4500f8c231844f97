#include "common/paths_text.h"
#include "launcher/core/quorlin_app.h"
#include "launcher/ui/game_main.h"
#include "launcher/ui/launcher_resources.h"
#include "launcher/ui/quorlin_dlg.h"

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
        CQuorlinDlg dialog(services, platform.GetHost(), Is64BitWindows(), [&] {
            CGameMain window(services, platform);
            window.exec();
        });
        dialog.exec();
    });
    return launcher.InitInstance() ? app.exec() : 0;
}
