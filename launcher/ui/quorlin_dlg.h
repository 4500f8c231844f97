#pragma once

#include "launcher/core/client_bootstrap.h"
#include "platform/services.h"

#include <QDialog>
#include <QPixmap>

#include <functional>

class QLabel;
class QProgressBar;

// The launcher's first window: a frameless 600 x 202 picture at the screen's top-left corner
// with a progress bar and two lines of text. On its first showing it either hands over to the
// main window (the game client is installed) or installs the client. It only shows the state
// of the installation and forwards the player's input; the work is ClientBootstrap's.
//
// Children found by object name: the progress bar "1000" and the status label "1001" (the
// control ids the rest of the launcher knows them by), and the warning label "warningLabel".
class CQuorlinDlg : public QDialog
{
    Q_OBJECT

public:
    // Runs the launcher's main window modally.
    using MainWindowRunner = std::function<void()>;

    CQuorlinDlg(platform::Services services, const QString& host, bool is64Bit,
                MainWindowRunner runMainWindow, QWidget* parent = nullptr);

    ClientBootstrap& bootstrap() { return m_bootstrap; }

    // Escape and the window manager's close: ignored while the client is being installed,
    // since an interrupted installation would leave the player without a client.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void StartBootstrap();
    void ShowAbout();

    platform::Services m_services;
    MainWindowRunner m_runMainWindow;
    QPixmap m_picture;
    QProgressBar* m_progress;
    QLabel* m_status;
    bool m_started = false;
    // Last member: destroyed first, it waits for the worker that still drives the widgets.
    ClientBootstrap m_bootstrap;
};
