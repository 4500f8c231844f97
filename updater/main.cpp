#include "stellhaven_app.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::SystemServices system;
    CStellhavenApp updater(system.services(), [](const QString&, const QString&) {});
    return updater.InitInstance() ? app.exec() : 0;
}
