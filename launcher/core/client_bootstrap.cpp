#include "client_bootstrap.h"

#include "common/http_download.h"
#include "common/signed_download.h"
#include "common/zip_extract.h"
#include "network_error_text.h"
#include "platform/download_display.h"
#include "platform/file_system.h"
#include "platform/support_log.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

QString ClientArchiveName(bool is64Bit)
{
    return is64Bit ? QStringLiteral("Quorlin_64.zip") : QStringLiteral("Quorlin_32.zip");
}

ClientPaths MakeClientPaths(const QString& programDir, const QString& host, bool is64Bit)
{
    const QString archiveName = ClientArchiveName(is64Bit);
    QString tempName = archiveName;
    tempName.replace(QStringLiteral(".zip"), QStringLiteral(".tmp"));

    ClientPaths p;
    p.clientExecutable = programDir + QStringLiteral("Game/Quorlin/Brennick.exe");
    p.downloadDir = programDir + QStringLiteral("download/");
    p.archivePath = p.downloadDir + archiveName;
    p.tempPath = p.downloadDir + tempName;
    p.gameDir = programDir + QStringLiteral("Game/");
    p.downloadUrl = host + archiveName;
    return p;
}

ClientBootstrap::ClientBootstrap(platform::Services services, const QString& host, bool is64Bit,
                                 QObject* parent)
    : QObject(parent), m_services(services),
      m_paths(MakeClientPaths(services.location.directory(), host, is64Bit))
{
    connect(&m_watcher, &QFutureWatcher<Result>::finished, this,
            &ClientBootstrap::onWorkerFinished);
}

ClientBootstrap::~ClientBootstrap()
{
    // The worker uses the display of the window that owns this object: it must end first,
    // and promptly.
    m_stop.request_stop();
    m_watcher.waitForFinished();
}

bool ClientBootstrap::ClientPresent() const
{
    return platform::pathExists(m_paths.clientExecutable);
}

void ClientBootstrap::InstallClient(const DownloadProgress& display, QWidget* boxOwner,
                                    const JobProgressSink& jobs)
{
    m_boxOwner = boxOwner;
    m_running = true;
    m_watcher.setFuture(QtConcurrent::run(
        [paths = m_paths, key = m_releaseKey, display, jobs, stop = m_stop.get_token()] {
            return Run(paths, key, display, jobs, stop);
        }));
}

ClientBootstrap::Result ClientBootstrap::Run(const ClientPaths& paths, const ReleaseKey& key,
                                             const DownloadProgress& display,
                                             const JobProgressSink& jobs, std::stop_token stop)
{
    // An archive left by an interrupted earlier run is complete: it was renamed only after
    // its transfer had ended.
    if (platform::pathExists(paths.archivePath))
        return {ExtractClientArchive(paths, key, jobs, stop), {}};
    if (!platform::pathExists(paths.downloadDir))
        platform::makeDirectory(paths.downloadDir);
    return DownloadClientArchive(paths, key, display, jobs, stop);
}

ClientBootstrap::Result ClientBootstrap::DownloadClientArchive(const ClientPaths& paths,
                                                               const ReleaseKey& key,
                                                               const DownloadProgress& display,
                                                               const JobProgressSink& jobs,
                                                               std::stop_token stop)
{
    platform::removeFile(paths.archivePath);

    // The archive gets its own name only once complete, so a broken transfer never passes
    // for a waiting archive. A partial temporary file of an earlier run is continued when the
    // server still has the same archive, and replaced otherwise.
    DownloadRequest request;
    request.url = paths.downloadUrl;
    request.localPath = paths.tempPath;
    request.resume = true;
    const DownloadResult result = DownloadFile(request, ShowDownloadOn(display), stop);
    switch (result.kind) {
    case DownloadResult::Kind::Ok:
        break;
    case DownloadResult::Kind::Network:
        return {Outcome::DownloadFailed, result};
    case DownloadResult::Kind::Stopped:
        return {Outcome::Stopped, result};
    case DownloadResult::Kind::LocalFile:
        return {Outcome::FileFailed, result};
    }
    if (platform::pathExists(paths.tempPath) && !QFile::rename(paths.tempPath, paths.archivePath))
        return {Outcome::FileFailed, result};
    return {ExtractClientArchive(paths, key, jobs, stop), result};
}

ClientBootstrap::Outcome ClientBootstrap::ExtractClientArchive(const ClientPaths& paths,
                                                               const ReleaseKey& key,
                                                               const JobProgressSink& jobs,
                                                               std::stop_token stop)
{
    // A waiting archive is checked as a fresh one: it may have been put there by anyone.
    switch (CheckDownloadedRelease(
                {paths.archivePath, paths.downloadUrl, QFileInfo(paths.archivePath).fileName()},
                key, stop)
                .outcome) {
    case ReleaseCheck::Outcome::Accepted:
    case ReleaseCheck::Outcome::Unchecked:
        break;
    case ReleaseCheck::Outcome::Rejected:
        return Outcome::NotSigned;
    case ReleaseCheck::Outcome::Stopped:
        return Outcome::Stopped;
    }

    // Every kind of failure has the one box; the extraction logs what went wrong.
    ExtractControl control;
    control.progress = jobs;
    control.stop = stop;
    const ExtractResult unpacked = ExtractZip(paths.archivePath, paths.gameDir, true, control);
    if (unpacked.kind == ExtractResult::Kind::Stopped)
        return Outcome::Stopped;
    return unpacked.ok() && platform::pathExists(paths.clientExecutable) ? Outcome::Installed
                                                                         : Outcome::UnpackFailed;
}

std::vector<ClientBootstrap::Box> ClientBootstrap::BoxesFor(const Result& result)
{
    const QString caption = QStringLiteral("Marovia");
    switch (result.outcome) {
    case Outcome::Installed:
    case Outcome::Stopped:
        return {};
    case Outcome::DownloadFailed:
        // The cause before the summary; the technical text is in the transfer log.
        return {{ApplicationTitle(), NetworkErrorText(result.download)},
                {caption, QStringLiteral("客户端资源下载失败")},
                {caption, QStringLiteral("初始化资源出错")}};
    case Outcome::FileFailed:
        return {{caption, QStringLiteral("客户端资源下载失败")}};
    case Outcome::NotSigned:
        // A failed download as far as the player is concerned; the log says why.
        return {{caption, QStringLiteral("客户端资源下载失败")},
                {caption, QStringLiteral("初始化资源出错")}};
    case Outcome::UnpackFailed:
        return {{caption, QStringLiteral("初始化资源出错")}};
    }
    return {};
}

void ClientBootstrap::onWorkerFinished()
{
    const Result result = m_watcher.result();
    const Outcome outcome = result.outcome;
    qCInfo(lcRun) << "client installation:" << outcome;
    for (const Box& box : BoxesFor(result))
        m_services.boxes.show(m_boxOwner, box.caption, box.text);
    if (outcome == Outcome::Installed)
        RestartSelf();
    // Only a finished installation restarts the launcher: after a failure the next instance
    // would fail the same way, and a server that keeps answering with something else than the
    // archive would restart the launcher for ever. The quit request comes once, after the last
    // box: asked for earlier, it would end the next box's event loop before it could be read.
    m_services.quit.requestQuit();
    m_running = false;
    emit finished(outcome);
}

void ClientBootstrap::RestartSelf()
{
    // The new instance finds the client and opens the main window. It is not waited for.
    m_services.processes.start(m_services.location.executablePath(), {}, 0);
}
