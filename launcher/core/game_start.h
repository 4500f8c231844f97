#pragma once

#include "launcher/core/platform_base.h"
#include "platform/services.h"

#include <QString>

// The game client below the program directory (which ends with '/').
QString GameClientPath(const QString& programDirectory);

// True when the entry key stands in the address as one run of characters, anywhere in it,
// letter case counting. An empty key stands in every address.
bool CarriesEntryKey(const QString& address, const QString& entryKey);

// The game client's one argument: "loginData=" and the whole address, URL-encoded.
QString LoginDataArgument(const QString& address);

// Only web addresses from a page's pop-up go to the default browser: anything else (file:,
// javascript:, a custom handler) would let a page open files or start programs on the desktop.
bool MayOpenInDefaultBrowser(const QString& address);

// What the main window does with the addresses its page navigates to and opens.
class GameStart
{
public:
    GameStart(platform::Services services, const PlatformBase& platform);

    // Starts the game client when the address carries the entry key, waits at most 500 ms
    // for it, and asks the launcher to end. True when the navigation must not go on. The
    // client is started once per run: a frame and its page, or a navigation and its
    // commit, report the same address twice.
    bool StartGameFromUrl(const QString& address);

    // A page asked for a new window: its address goes to the default browser instead.
    void OpenNewWindow(const QString& address);

private:
    platform::Services m_services;
    const PlatformBase& m_platform;
    bool m_started = false;
};
