#pragma once

#include <QWebEnginePage>

class GameStart;

// A page of the main window's browser: every navigation it is asked to make, in any frame and
// after any redirect, and every address it commits, goes through the game-start rules; a
// window it asks for opens in the default browser instead.
class LauncherWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    LauncherWebPage(QWebEngineProfile* profile, GameStart& game, QObject* parent = nullptr);

    // The address as the launcher reads and hands it on: decoded where that is unambiguous,
    // as a browser's address bar shows it.
    static QString AddressText(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    GameStart& m_game;
};
