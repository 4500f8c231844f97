#pragma once

#include "common/http_download.h"
#include "common/release_signature.h"

#include <QString>

#include <optional>
#include <stop_token>

// A downloaded release archive, and where its signature is published.
struct DownloadedRelease
{
    QString localPath; // the archive on disk; its signature is fetched to localPath + ".minisig"
    QString url;       // the archive's address; its signature is at url + ".minisig"
    QString name;      // the name it is published under, which the signature must name
};

struct ReleaseCheck
{
    enum class Outcome {
        Accepted,  // signed with the configured key
        Unchecked, // no key configured: accepted as it is
        Rejected,  // the signature is missing, malformed or wrong; the archive is deleted
        Stopped,   // a stop request ended the signature's transfer; the archive is kept
    };
    Outcome outcome = Outcome::Rejected;
    DownloadResult signatureDownload; // the signature's transfer, when there was one
    SignatureCheck check;             // the verdict, when a signature was read
};

// With a key, fetches the archive's signature (with the rules of any download) and checks the
// archive against it; whatever the verdict, the signature file does not stay. A rejected archive
// is deleted, so that nothing unpacks it later. Without a key the archive is accepted
// unchecked. Each step is logged.
ReleaseCheck CheckDownloadedRelease(const DownloadedRelease& release,
                                    const std::optional<ReleasePublicKey>& key,
                                    std::stop_token stop = {});
