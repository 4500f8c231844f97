#include "launcher_web_page.h"

#include "launcher/core/game_start.h"

#include <QWebEngineNewWindowRequest>

LauncherWebPage::LauncherWebPage(QWebEngineProfile* profile, GameStart& game, QObject* parent)
    : QWebEnginePage(profile, parent), m_game(game)
{
    // A committed address that no request announced (a history step, a fragment change)
    // carries the key just as well; there is nothing left to cancel then.
    connect(this, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { m_game.StartGameFromUrl(AddressText(url)); });
    // Not accepting the request leaves the engine without a new window.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                m_game.OpenNewWindow(AddressText(request.requestedUrl()));
            });
}

QString LauncherWebPage::AddressText(const QUrl& url)
{
    return url.toString();
}

bool LauncherWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return !m_game.StartGameFromUrl(AddressText(url));
}
