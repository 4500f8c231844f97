#pragma once

#include <QWebEngineView>

class GameStart;
class QWebEngineProfile;

// The main window's browser: shows the operator's page with the launcher's navigation rules.
class CExplorer1 : public QWebEngineView
{
    Q_OBJECT

public:
    CExplorer1(QWebEngineProfile* profile, GameStart& game, QWidget* parent = nullptr);

    // Loads `address` exactly as configured: nothing added, nothing encoded. An empty
    // address loads nothing.
    void Navigate(const QString& address);
};

// The browser profile of the launcher, kept in the user's data folder so that a player who
// asked the page to remember the login stays logged in.
QWebEngineProfile* PersistentLauncherProfile(QObject* parent);
