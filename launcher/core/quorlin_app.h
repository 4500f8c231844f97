#pragma once

#include "platform/services.h"
#include "platform_base.h"

#include <functional>
#include <optional>

// The launcher's start-up: reads the operator's platform configuration and hands over to the
// bootstrap window. The platform record it reads lives as long as this object, which main()
// keeps for the whole run.
class CQuorlinApp
{
public:
    // Runs the bootstrap window modally with the record read at start-up.
    using BootstrapRunner = std::function<void(const PlatformBase& platform)>;

    CQuorlinApp(platform::Services services, BootstrapRunner runBootstrap);

    // Does all the launcher's work; always false, as nothing is left to run afterwards.
    bool InitInstance();
    void LoadConfigAndRun();

    // The record; empty until the configuration has been read.
    const std::optional<PlatformBase>& platformRecord() const { return m_platform; }

private:
    void ShowErrorAndQuit(const QString& text);

    platform::Services m_services;
    BootstrapRunner m_runBootstrap;
    std::optional<PlatformBase> m_platform;
};
