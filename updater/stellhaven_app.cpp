#include "stellhaven_app.h"

#include "common/http_download.h"
#include "common/release_key_setting.h"
#include "common/xml_text.h"
#include "platform/file_system.h"
#include "platform/support_log.h"
#include "updater_exits.h"
#include "version_number.h"

#include <tinyxml2.h>

CStellhavenApp::CStellhavenApp(platform::Services services, UpdateWindowRunner runUpdateWindow)
    : m_services(services), m_runUpdateWindow(std::move(runUpdateWindow))
{
}

bool CStellhavenApp::InitInstance()
{
    CheckVersion();
    return false;
}

void CStellhavenApp::CheckVersion()
{
    const QString dir = m_services.location.directory();
    const QString localFile = dir + QStringLiteral("init.xml");
    if (!platform::pathExists(localFile)) {
        ShowErrorAndQuit(m_services, QStringLiteral("版本文件丢失，请重新安装"));
        return;
    }
    tinyxml2::XMLDocument local;
    if (!LoadXmlFile(local, localFile)) {
        ShowErrorAndQuit(m_services, QStringLiteral("读取本地版本文件错误，请重新安装"));
        return;
    }
    const tinyxml2::XMLElement* localRoot = local.RootElement();
    if (!localRoot) {
        ShowErrorAndQuit(m_services, QStringLiteral("解析本地版本文件错误，请重新安装"));
        return;
    }
    // A missing element reads as an empty one.
    const QString host = ChildElementText(*localRoot, "host").value_or(QString());
    const QString localVersion = ChildElementText(*localRoot, "LauncherVer").value_or(QString());
    // A key that cannot be read must not pass for no key: that would turn the check off.
    const ReleaseKeySetting releaseKey = ReadReleaseKeySetting(*localRoot);
    if (releaseKey.malformed) {
        qCWarning(lcRun) << "init.xml: PublicKey:" << releaseKey.detail;
        ShowErrorAndQuit(m_services, QStringLiteral("读取本地版本文件错误，请重新安装"));
        return;
    }

    const QString resDir = dir + QStringLiteral("res");
    if (!platform::pathExists(resDir))
        platform::makeDirectory(resDir);

    // Nothing is shown while the version file is fetched; any failure ends the updater quietly.
    const QString serverFile = dir + QStringLiteral("res/ver.xml");
    DownloadRequest request;
    request.url = host + QStringLiteral("launcher/ver.xml");
    request.localPath = serverFile;
    request.retryDelaysMs.clear(); // a small file: a failure ends the updater at once
    request.connections = 1;       // and one request, without asking about ranges first
    if (!DownloadFile(request).ok())
        return;

    tinyxml2::XMLDocument server;
    if (!LoadXmlFile(server, serverFile)) {
        ShowErrorAndQuit(m_services, QStringLiteral("读取服务器版本文件错误"));
        return;
    }
    const tinyxml2::XMLElement* serverRoot = server.RootElement();
    if (!serverRoot)
        return;
    const QString serverVersion = ChildElementText(*serverRoot, "LauncherVer").value_or(QString());

    if (VersionNumber(serverVersion) > VersionNumber(localVersion))
        m_runUpdateWindow(host, serverVersion, releaseKey.key);
    else
        StartLauncher(m_services);
}
