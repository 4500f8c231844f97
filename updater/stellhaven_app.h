#pragma once

#include "common/release_signature.h"
#include "platform/services.h"

#include <QString>

#include <functional>
#include <optional>

// The updater's start-up: the version check and the hand-off to the launcher or to the
// update window.
class CStellhavenApp
{
public:
    // Runs the update window modally for the server's base URL and version text, and the key
    // that the patch must be signed with, when one is configured.
    using UpdateWindowRunner =
        std::function<void(const QString& host, const QString& serverVersion,
                           const std::optional<ReleasePublicKey>& releaseKey)>;

    CStellhavenApp(platform::Services services, UpdateWindowRunner runUpdateWindow);

    // Does all the updater's work; always false, as nothing is left to run afterwards.
    bool InitInstance();
    void CheckVersion();

private:
    platform::Services m_services;
    UpdateWindowRunner m_runUpdateWindow;
};
