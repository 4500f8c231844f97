#include "client_bootstrap.h"

#include "common/http_download.h"
#include "common/zip_extract.h"
#include "network_error_text.h"
#include "platform/download_display.h"
#include "platform/file_system.h"

#include <QFile>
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
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this,
            &ClientBootstrap::onWorkerFinished);
}

ClientBootstrap::~ClientBootstrap()
{
    // The worker uses the display of the window that owns this object.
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
    m_watcher.setFuture(
        QtConcurrent::run([paths = m_paths, display, jobs] { return Run(paths, display, jobs); }));
}

ClientBootstrap::Outcome ClientBootstrap::Run(const ClientPaths& paths,
                                              const DownloadProgress& display,
                                              const JobProgressSink& jobs)
{
    // An archive left by an interrupted earlier run is complete: it was renamed only after
    // its transfer had ended.
    if (platform::pathExists(paths.archivePath))
        return ExtractClientArchive(paths, jobs);
    if (!platform::pathExists(paths.downloadDir))
        platform::makeDirectory(paths.downloadDir);
    return DownloadClientArchive(paths, display, jobs);
}

ClientBootstrap::Outcome ClientBootstrap::DownloadClientArchive(const ClientPaths& paths,
                                                                const DownloadProgress& display,
                                                                const JobProgressSink& jobs)
{
    platform::removeFile(paths.archivePath);

    // The archive gets its own name only once complete, so a broken transfer never passes
    // for a waiting archive. A partial temporary file of an earlier run is continued when the
    // server still has the same archive, and replaced otherwise.
    DownloadRequest request;
    request.url = paths.downloadUrl;
    request.localPath = paths.tempPath;
    request.resume = true;
    const DownloadResult result = DownloadFile(request, ShowDownloadOn(display));
    switch (result.kind) {
    case DownloadResult::Kind::Ok:
        break;
    case DownloadResult::Kind::Network:
        // The box comes before the others and the worker waits for it, so the player reads
        // the cause before the summary; the technical text is in the transfer log.
        if (display.errorOwner)
            display.errorOwner(ApplicationTitle(), NetworkErrorText(result));
        return Outcome::DownloadFailed;
    case DownloadResult::Kind::Stopped: // nothing asks this transfer to stop yet
        return Outcome::DownloadFailed;
    case DownloadResult::Kind::LocalFile:
        return Outcome::FileFailed;
    }
    if (platform::pathExists(paths.tempPath) && !QFile::rename(paths.tempPath, paths.archivePath))
        return Outcome::FileFailed;
    return ExtractClientArchive(paths, jobs);
}

ClientBootstrap::Outcome ClientBootstrap::ExtractClientArchive(const ClientPaths& paths,
                                                               const JobProgressSink& jobs)
{
    // Every kind of failure has the one box; the extraction logs what went wrong.
    ExtractControl control;
    control.progress = jobs;
    const ExtractResult unpacked = ExtractZip(paths.archivePath, paths.gameDir, true, control);
    return unpacked.ok() && platform::pathExists(paths.clientExecutable) ? Outcome::Installed
                                                                         : Outcome::UnpackFailed;
}

void ClientBootstrap::onWorkerFinished()
{
    const Outcome outcome = m_watcher.result();
    switch (outcome) {
    case Outcome::Installed:
        RestartSelf();
        break;
    case Outcome::DownloadFailed:
        ShowError(QStringLiteral("客户端资源下载失败"));
        ShowError(QStringLiteral("初始化资源出错"));
        break;
    case Outcome::FileFailed:
        ShowError(QStringLiteral("客户端资源下载失败"));
        break;
    case Outcome::UnpackFailed:
        ShowError(QStringLiteral("初始化资源出错"));
        break;
    }
    // Only a finished installation restarts the launcher: after a failure the next instance
    // would fail the same way, and a server that keeps answering with something else than the
    // archive would restart the launcher for ever.
    m_services.quit.requestQuit();
    m_running = false;
    emit finished(outcome);
}

void ClientBootstrap::ShowError(const QString& text)
{
    // The quit request comes once, after the last box: asked for earlier, it would end the
    // next box's event loop before the player could read it.
    m_services.boxes.show(m_boxOwner, QStringLiteral("Marovia"), text);
}

void ClientBootstrap::RestartSelf()
{
    // The new instance finds the client and opens the main window. It is not waited for.
    m_services.processes.start(m_services.location.executablePath(), {}, 0);
}
