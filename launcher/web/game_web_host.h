#pragma once

#include "launcher/core/game_start.h"
#include "launcher/web/explorer1.h"
#include "launcher/web/web_ui_controller.h"

#include <QWidget>

class PlatformBase;

// The operator's page in the main window: the browser with the launcher's host behaviour,
// showing the configured page, with navigations and pop-ups going through the game-start
// rules. Lives as long as the main window that parents it.
class GameWebHost : public QWidget
{
    Q_OBJECT

public:
    GameWebHost(platform::Services services, const PlatformBase& platform, QWidget* parent);
    ~GameWebHost() override;

    CExplorer1& explorer() { return *m_explorer; }

private:
    GameStart m_game;
    CWebUIController m_controller;
    CExplorer1* m_explorer;
};
