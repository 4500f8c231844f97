#include "stellhaven_app.h"
#include "stellhaven_dlg.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/129")));
    platform::SystemServices system;
    const platform::Services services = system.services();
    CStellhavenApp updater(services, [&services](const QString& host, const QString& version) {
        CStellhavenDlg dialog(services, host, version);
        dialog.exec();
    });
    return updater.InitInstance() ? app.exec() : 0;
}
