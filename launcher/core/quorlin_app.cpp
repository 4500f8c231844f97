/*
 * Checks that res/appCfg.xml exists, reads it and passes the record to the bootstrap runner;
 * either failure shows an ownerless box and requests quit.
 */
#include "quorlin_app.h"

#include "platform/file_system.h"
#include "platform_config.h"

CQuorlinApp::CQuorlinApp(platform::Services services, BootstrapRunner runBootstrap)
    : m_services(services), m_runBootstrap(std::move(runBootstrap))
{
}

bool CQuorlinApp::InitInstance()
{
    LoadConfigAndRun();
    return false;
}

void CQuorlinApp::LoadConfigAndRun()
{
    const QString path = m_services.location.directory() + QStringLiteral("res/appCfg.xml");
    if (!platform::pathExists(path)) {
        ShowErrorAndQuit(QStringLiteral("微端数据文件丢失，请重新安装"));
        return;
    }
    // The record is kept in the member before the runner sees it, so the reference handed over
    // stays valid as long as this object.
    m_platform = LoadPlatformConfig(path);
    if (!m_platform) {
        ShowErrorAndQuit(QStringLiteral("平台配置初始化失败"));
        return;
    }
    m_runBootstrap(*m_platform);
}

void CQuorlinApp::ShowErrorAndQuit(const QString& text)
{
    // No window of the launcher exists yet, so the box has no owner.
    m_services.boxes.show(nullptr, QStringLiteral("Marovia"), text);
    m_services.quit.requestQuit();
}
