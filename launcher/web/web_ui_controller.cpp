#include "web_ui_controller.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

void CWebUIController::AttachBrowser(QWebEnginePage* page)
{
    if (!page)
        return;
    // Settings belong to the page and hold for each document it loads, frames included.
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, m_bScrollBars);
}
