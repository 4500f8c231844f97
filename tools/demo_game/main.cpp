// A stand-in game client for the demo: shows the login data the launcher handed over and
// writes it beside itself (started.txt), so that a script can tell what arrived.
#include "login_data.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Drops the program path, so the record and the parser see only what the launcher passed.
    const QStringList arguments = QApplication::arguments().mid(1);
    const LoginData login = ParseLoginData(arguments);

    // Rewritten on each start, so it holds only the latest arguments, one per line with a closing
    // newline; if the open fails there is no record, but the window still shows.
    QFile record(QApplication::applicationDirPath() + QStringLiteral("/started.txt"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        record.write(arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    record.close();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Marovia demo game"));
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(QStringLiteral("欢迎来到 Marovia"));
    QFont big = title->font();
    big.setPointSize(20);
    title->setFont(big);
    layout->addWidget(title);
    // An empty `argument` means no argument started with loginData=.
    layout->addWidget(new QLabel(login.argument.isEmpty()
                                     ? QStringLiteral("Started without loginData.")
                                     : QStringLiteral("The launcher handed over this login:")));
    // Addresses do not wrap: read-only lines scroll instead of widening the window.
    auto* address = new QLineEdit(login.address);
    address->setReadOnly(true);
    layout->addWidget(address);
    // One row per query item of the login address, name in the first column and value in the
    // second.
    auto* table = new QTableWidget(static_cast<int>(login.parameters.size()), 2);
    table->setHorizontalHeaderLabels({QStringLiteral("parameter"), QStringLiteral("value")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    for (int row = 0; row < login.parameters.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(login.parameters[row].first));
        table->setItem(row, 1, new QTableWidgetItem(login.parameters[row].second));
    }
    layout->addWidget(table);
    layout->addWidget(new QLabel(QStringLiteral("As received:")));
    auto* raw = new QLineEdit(login.argument);
    raw->setReadOnly(true);
    // Scrolls a long argument back to its start, where 'loginData=' is.
    raw->setCursorPosition(0);
    layout->addWidget(raw);
    window.resize(640, 400);
    // Centres the window in the primary screen's free area; without a primary screen the window
    // keeps the place the system gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
