/*
 * Handles the addresses the main window's page reports. StartGameFromUrl looks for the platform's
 * entry key, starts the client once with the whole address as its login data, and then asks the
 * launcher to quit. OpenNewWindow hands only http and https addresses that have a host to the
 * default browser.
 */
#include "game_start.h"

#include "common/paths_text.h"
#include "platform/file_system.h"

#include <QUrl>

namespace {

constexpr int kStartWaitMs = 500;

} // namespace

QString GameClientPath(const QString& programDirectory)
{
    return programDirectory + QStringLiteral("Game/Quorlin/Brennick.exe");
}

bool CarriesEntryKey(const QString& address, const QString& entryKey)
{
    return address.contains(entryKey, Qt::CaseSensitive);
}

QString LoginDataArgument(const QString& address)
{
    return QStringLiteral("loginData=") + UrlEncode(address);
}

bool MayOpenInDefaultBrowser(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

GameStart::GameStart(platform::Services services, const PlatformBase& platform)
    : m_services(services), m_platform(platform)
{
}

bool GameStart::StartGameFromUrl(const QString& address)
{
    if (!CarriesEntryKey(address, m_platform.GetEntryKey()))
        return false;
    if (m_started)
        return true;
    // The flag is set before anything is started, so a repeated report of the address still
    // returns true but neither starts the client again nor repeats the quit request.
    m_started = true;
    const QString client = GameClientPath(m_services.location.directory());
    // A missing client is simply not started; the launcher still quits.
    if (platform::pathExists(client))
        m_services.processes.start(client, {LoginDataArgument(address)}, kStartWaitMs);
    m_services.quit.requestQuit();
    return true;
}

void GameStart::OpenNewWindow(const QString& address)
{
    if (MayOpenInDefaultBrowser(address))
        m_services.urls.open(address);
}
