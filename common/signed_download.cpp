/*
 * Decides whether a downloaded release archive may be kept. With a key, it fetches the signature
 * published beside the archive into a sibling file, verifies the archive against it, and removes
 * that file on every path that reaches a download. A failed transfer counts as a missing signature
 * and so leads to rejection and deletion of the archive. The one exception is a transfer ended by
 * a stop request, which returns Stopped and keeps the archive.
 */
#include "signed_download.h"

#include "platform/file_system.h"
#include "platform/support_log.h"

ReleaseCheck CheckDownloadedRelease(const DownloadedRelease& release,
                                    const std::optional<ReleasePublicKey>& key,
                                    std::stop_token stop)
{
    ReleaseCheck result;
    // Without a key nothing is downloaded, and the default outcome of Rejected is replaced by
    // Unchecked.
    if (!key) {
        qCInfo(lcRun).noquote() << "no public key configured: the update" << release.name
                                << "is not verified";
        result.outcome = ReleaseCheck::Outcome::Unchecked;
        return result;
    }

    DownloadRequest request;
    request.url = release.url + QStringLiteral(".minisig");
    request.localPath = release.localPath + QStringLiteral(".minisig");
    request.connections = 1; // a few hundred bytes: one request, without asking about ranges
    // A stale or partial signature of an earlier run must not be taken for this one.
    platform::removeFile(request.localPath);
    result.signatureDownload = DownloadFile(request, {}, stop);
    // This is tested before ok() so that a stopped transfer is not turned into a MissingSignature
    // rejection, which would delete the archive.
    if (result.signatureDownload.kind == DownloadResult::Kind::Stopped) {
        platform::removeFile(request.localPath);
        result.outcome = ReleaseCheck::Outcome::Stopped;
        return result;
    }
    if (result.signatureDownload.ok()) {
        result.check = VerifyReleaseFile(release.localPath, release.name, request.localPath, *key);
    } else {
        result.check = {SignatureError::MissingSignature,
                        QStringLiteral("signature download failed: ") +
                            result.signatureDownload.error};
    }
    platform::removeFile(request.localPath);

    if (result.check.ok()) {
        qCInfo(lcRun).noquote() << "signature of" << release.name << "verified with key"
                                << KeyIdText(key->keyId);
        result.outcome = ReleaseCheck::Outcome::Accepted;
    } else {
        qCWarning(lcRun).noquote()
            << "signature of" << release.name << "rejected:" << result.check.detail
            << "- the archive is deleted";
        platform::removeFile(release.localPath);
        result.outcome = ReleaseCheck::Outcome::Rejected;
    }
    return result;
}
