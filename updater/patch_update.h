#pragma once

#include "common/job_progress.h"
#include "common/release_signature.h"
#include "platform/download_progress.h"

#include <QString>

#include <optional>
#include <stop_token>

// Where one update's archive comes from and where it goes.
struct PatchNames
{
    QString archiveName; // "patch" + version + ".zip"
    QString tempName;    // "patch" + version + "_tmp.zip"
    QString patchFolder; // program directory + "patch"
    QString localFile;   // program directory + "patch/" + tempName
    QString stagingDir;  // where the archive is unpacked before its files move into place
    QString url;         // host + "launcher/patch/" + archiveName
};

// The version text is used exactly as the server wrote it: " 09" stays " 09".
PatchNames MakePatchNames(const QString& programDir, const QString& host, const QString& version);

// Brings the installation up to the server's version with one patch archive. Runs on a worker
// thread; it shows nothing itself.
class PatchUpdate
{
public:
    enum class Outcome { Updated, DownloadFailed, UnpackFailed, Stopped };

    // With `releaseKey`, the archive must carry a signature of that key before it is unpacked.
    PatchUpdate(QString programDir, QString host, QString version,
                std::optional<ReleasePublicKey> releaseKey = {});

    // Downloads the archive, unpacks it into a staging folder and moves its files over the
    // installation, the version file init.xml last: an interrupted or failed update leaves the
    // old version number, so the next run applies the same patch again. A stop request ends
    // the download, keeping its partial file for the next run, or the unpacking or the
    // installation before the version file has moved: Stopped. `jobs` follows the unpacking
    // and the installation.
    Outcome run(const DownloadProgress& progress, const JobProgressSink& jobs = {},
                std::stop_token stop = {}) const;

    const PatchNames& names() const { return m_names; }

private:
    QString m_programDir;
    PatchNames m_names;
    std::optional<ReleasePublicKey> m_releaseKey;
};
