/*
 * Builds the launcher's browser view around a LauncherWebPage bound to a profile and a game start,
 * and makes the persistent profile it uses.
 */
#include "explorer1.h"

#include "launcher_web_page.h"

#include <QWebEngineProfile>

CExplorer1::CExplorer1(QWebEngineProfile* profile, GameStart& game, QWidget* parent)
    : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("explorer1"));
    // The view is the page's parent, so the page is deleted with it.
    setPage(new LauncherWebPage(profile, game, this));
}

void CExplorer1::Navigate(const QString& address)
{
    load(QUrl(address));
}

QWebEngineProfile* PersistentLauncherProfile(QObject* parent)
{
    // A named profile stores cookies and caches below the application's data location.
    auto* profile = new QWebEngineProfile(QStringLiteral("Quorlin"), parent);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}
