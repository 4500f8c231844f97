#include "patch_update.h"

#include "background_removal.h"
#include "common/http_download.h"
#include "common/signed_download.h"
#include "common/zip_extract.h"
#include "platform/download_display.h"
#include "platform/file_system.h"
#include "platform/support_log.h"
#include "staged_install.h"

#include <QDir>

PatchNames MakePatchNames(const QString& programDir, const QString& host, const QString& version)
{
    PatchNames n;
    n.archiveName = QStringLiteral("patch") + version + QStringLiteral(".zip");
    n.tempName = QStringLiteral("patch") + version + QStringLiteral("_tmp.zip");
    n.patchFolder = programDir + QStringLiteral("patch");
    n.localFile = programDir + QStringLiteral("patch/") + n.tempName;
    n.stagingDir =
        programDir + QStringLiteral("patch/patch") + version + QStringLiteral("_staging/");
    n.url = host + QStringLiteral("launcher/patch/") + n.archiveName;
    return n;
}

PatchUpdate::PatchUpdate(QString programDir, QString host, QString version,
                         std::optional<ReleasePublicKey> releaseKey)
    : m_programDir(std::move(programDir)), m_names(MakePatchNames(m_programDir, host, version)),
      m_releaseKey(std::move(releaseKey))
{
}

PatchUpdate::Outcome PatchUpdate::run(const DownloadProgress& progress, const JobProgressSink& jobs,
                                      std::stop_token stop) const
{
    if (!platform::pathExists(m_names.patchFolder))
        platform::makeDirectory(m_names.patchFolder);

    DownloadRequest request;
    request.url = m_names.url;
    request.localPath = m_names.localFile;
    // A transfer cut short by a stop, a closed window or a dropped line goes on from where
    // it ended at the next run.
    request.resume = true;
    const DownloadResult downloaded = DownloadFile(request, ShowDownloadOn(progress), stop);
    qCInfo(lcRun) << "patch download:" << (downloaded.ok() ? "done" : "failed") << downloaded.error;
    if (downloaded.kind == DownloadResult::Kind::Stopped)
        return Outcome::Stopped;
    if (!downloaded.ok())
        return Outcome::DownloadFailed;
    // An archive without a valid signature counts as a failed download, and is deleted.
    switch (CheckDownloadedRelease({m_names.localFile, m_names.url, m_names.archiveName},
                                   m_releaseKey, stop)
                .outcome) {
    case ReleaseCheck::Outcome::Accepted:
    case ReleaseCheck::Outcome::Unchecked:
        break;
    case ReleaseCheck::Outcome::Rejected:
        return Outcome::DownloadFailed;
    case ReleaseCheck::Outcome::Stopped:
        return Outcome::Stopped;
    }

    // Leftovers of an interrupted run must not slip into this update.
    QDir(m_names.stagingDir).removeRecursively();
    // Every failure of these two steps has the one box of a failed unpacking; what went
    // wrong is logged by each step.
    ExtractControl control;
    control.stop = stop;
    control.progress = jobs;
    const ExtractResult unpacked =
        ExtractZip(m_names.localFile, m_names.stagingDir, false, control);
    const bool installed = unpacked.ok() && InstallStaged(m_names.stagingDir, m_programDir,
                                                          QStringLiteral("init.xml"), stop, jobs)
                                                .ok();
    // The launcher need not wait for the clean-up. A stopped unpacking keeps the archive for
    // the next run.
    QStringList leftovers{m_names.stagingDir};
    if (unpacked.kind != ExtractResult::Kind::Stopped)
        leftovers << m_names.localFile;
    RemoveInBackground(leftovers);
    qCInfo(lcRun) << "patch unpacking:" << (unpacked.ok() ? "done" : "failed") << unpacked.detail
                  << "installation:" << (installed ? "done" : "not done");
    if (installed)
        return Outcome::Updated;
    return stop.stop_requested() ? Outcome::Stopped : Outcome::UnpackFailed;
}
