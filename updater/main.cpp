/*
 * Starts the updater. It takes a lock for each installation so that only one updater runs there,
 * and it routes the system's termination request to the update window while it works. It then
 * hands over to CStellhavenApp, whose version check either starts the launcher or runs the update
 * window modally.
 */
#include "stellhaven_app.h"
#include "stellhaven_dlg.h"

#include "platform/instance_lock.h"
#include "platform/support_log.h"
#include "platform/termination_watch.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const platform::SupportLog log(platform::SupportLog::DefaultDirectory(),
                                   QStringLiteral("Stellhaven"));
    qCInfo(lcRun) << "Stellhaven" << MAROVIA_VERSION << "started";
    platform::SystemServices system;
    const platform::Services services = system.services();
    // One updater per installation: a second one would write into the same files.
    platform::InstanceLock lock(services.location.directory() + QStringLiteral(".Stellhaven.lock"));
    // tryLock(0) does not wait: a lock held by another updater ends this run at once with exit
    // code 0.
    if (!lock.tryLock(0)) {
        qCInfo(lcRun) << "another updater runs in this installation; ending";
        return 0;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/129")));
    // The system's request to end stops a running update cleanly, or simply ends.
    platform::TerminationWatch termination;
    // Points at the dialog only while its exec() runs, so the termination handler never reaches a
    // destroyed dialog.
    CStellhavenDlg* updating = nullptr;
    QObject::connect(&termination, &platform::TerminationWatch::requested, [&] {
        if (updating && updating->isUpdating())
            updating->requestStop();
        else
            services.quit.requestQuit();
    });
    CStellhavenApp updater(services, [&](const QString& host, const QString& version,
                                         const std::optional<ReleasePublicKey>& releaseKey) {
        CStellhavenDlg dialog(services, host, version, releaseKey);
        updating = &dialog;
        dialog.exec();
        updating = nullptr;
    });
    // InitInstance does all the work and returns false, so this returns 0 once it ends.
    return updater.InitInstance() ? app.exec() : 0;
}
