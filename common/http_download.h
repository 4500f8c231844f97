#pragma once

#include "platform/download_progress.h"

#include <QString>

#include <ctime>

struct DownloadResult
{
    enum class Kind {
        Ok,
        // The transfer failed: no connection, an HTTP error status, a broken or stalled
        // transfer, no stated body length. Already shown through DownloadProgress::errorOwner.
        NetworkError,
        // The local file could not be created or written. Not shown to anybody.
        FileError,
    };

    Kind kind = Kind::Ok;
    QString error;

    bool ok() const { return kind == Kind::Ok; }
};

struct DownloadOptions
{
    QString userAgent;          // empty: the application title
    int connectTimeoutSec = 60; // no connection within this time: network error
    int stallTimeoutSec = 60;   // no byte received for this long: network error
};

// The number appended as "?n" to every URL so that no cache answers: 0..32767, the same for
// all transfers started within one second.
int CacheBreakingNumber(std::time_t seconds);

// The application title: the executable's name without extension.
QString ApplicationTitle();

// Fetches `url` (http or https, redirects followed) into `localPath`, whose directory must
// exist. The local file is created only once the server has answered with a body of known
// length; after a network error, what was received so far stays on disk.
DownloadResult DownloadFile(const QString& url, const QString& localPath,
                            const DownloadProgress& progress, const DownloadOptions& options = {});
