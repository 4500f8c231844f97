#include "game_web_host.h"

#include "launcher/core/platform_base.h"

#include <QVBoxLayout>

GameWebHost::GameWebHost(platform::Services services, const PlatformBase& platform, QWidget* parent)
    : QWidget(parent), m_game(services, platform),
      m_explorer(new CExplorer1(PersistentLauncherProfile(this), m_game, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_explorer);
    m_controller.m_bBorder3D = false;
    m_controller.AttachBrowser(m_explorer->page());
    m_explorer->Navigate(platform.GetInterUrl());
}

GameWebHost::~GameWebHost()
{
    // The page must go before the profile it was made with, which is an older child.
    delete m_explorer;
}
