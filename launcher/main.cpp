#include "common/paths_text.h"
#include "launcher/core/quorlin_app.h"
#include "launcher/ui/game_main.h"
#include "launcher/ui/launcher_resources.h"
#include "launcher/ui/quorlin_dlg.h"
#include "launcher/web/game_web_host.h"
#include "platform/instance_lock.h"
#include "platform/support_log.h"
#include "platform/termination_watch.h"

#include <QApplication>
#include <QIcon>

#if defined(__SANITIZE_ADDRESS__)
// The browser engine frees some of its own objects with another size than it made them with;
// a sanitizer build of the launcher would stop there.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const platform::SupportLog log(platform::SupportLog::DefaultDirectory(),
                                   QStringLiteral("Quorlin"));
    qCInfo(lcRun) << "Quorlin" << MAROVIA_VERSION << "started";
    platform::SystemServices system;
    const platform::Services services = system.services();
    // One launcher per installation. A launcher that restarts itself after installing the
    // client ends right after starting the new one: wait for it to let go.
    platform::InstanceLock lock(services.location.directory() + QStringLiteral(".Quorlin.lock"));
    if (!lock.tryLock(10000)) {
        qCInfo(lcRun) << "another launcher runs in this installation; ending";
        return 0;
    }
    InitLauncherResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/129")));
    // The launcher ends through its quit request, never because a window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // The system's request to end stops a running client installation cleanly (the partial
    // archive waits for the next run), or simply ends the launcher.
    platform::TerminationWatch termination;
    CQuorlinDlg* bootstrapping = nullptr;
    QObject::connect(&termination, &platform::TerminationWatch::requested, [&] {
        if (bootstrapping && bootstrapping->bootstrap().isRunning())
            bootstrapping->bootstrap().requestStop();
        else
            services.quit.requestQuit();
    });
    CQuorlinApp launcher(services, [&](const PlatformBase& platform) {
        CQuorlinDlg dialog(services, platform.GetHost(), Is64BitWindows(), [&] {
            CGameMain window(services, platform, [&](QWidget* parent) {
                return new GameWebHost(services, platform, parent);
            });
            window.exec();
        });
        dialog.bootstrap().setReleaseKey(platform.GetReleaseKey());
        bootstrapping = &dialog;
        dialog.exec();
        bootstrapping = nullptr;
    });
    return launcher.InitInstance() ? app.exec() : 0;
}
