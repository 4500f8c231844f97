#pragma once

#include "job_progress.h"

#include <QLoggingCategory>
#include <QString>

#include <ctime>
#include <stop_token>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

struct DownloadRequest
{
    QString url;                // http or https, redirects followed
    QString localPath;          // its directory must exist
    QString userAgent;          // empty: the application title
    int connectTimeoutSec = 60; // no connection within this time: network error
    int stallTimeoutSec = 60;   // no byte received for this long: network error
    // Continue a partial file left by an earlier transfer of the same address, when the
    // server's validator of that transfer is known (kept in `<localPath>.part-info`).
    bool resume = false;
    // Waits before each new attempt after a stall or a connection dropped mid-body; one
    // attempt more than there are waits. Each new attempt resumes when it can.
    std::vector<int> retryDelaysMs = {1000, 2000, 4000};
    // A file of at least `partsFromBytes` from a server that serves ranges of it comes over
    // this many connections at once, each part written in place; 1 keeps one connection.
    int connections = 4;
    qint64 partsFromBytes = qint64(32) << 20;
};

struct DownloadResult
{
    enum class Kind {
        Ok,
        // No connection, an HTTP error status, a broken or stalled transfer, no stated length.
        Network,
        // The local file could not be created or written.
        LocalFile,
        // A stop request ended the transfer; the partial file stays for a later resume.
        Stopped,
    };

    Kind kind = Kind::Ok;
    long httpStatus = 0;  // of the last response, 0 when none came
    int curlCode = 0;     // the network library's code of the last attempt, 0 for none
    QString error;        // technical text, for the log
    bool resumed = false; // the last attempt continued a partial file

    bool ok() const { return kind == Kind::Ok; }
};

// The number appended as "?n" to every URL so that no cache answers: 0..32767, the same for
// all transfers started within one second.
int CacheBreakingNumber(std::time_t seconds);

// True when the result's connection was made and then broke off or sent nothing more.
bool ConnectionBrokeOff(const DownloadResult& result);

// The application title: the executable's name without extension.
QString ApplicationTitle();

// The side file that keeps the validator and total size of a partial download.
QString PartInfoPath(const QString& localPath);

// Fetches the request's address into its local file and returns when the transfer has ended.
// The local file is created only once the server has answered with a body of known length;
// after a network error or a stop, what was received so far stays on disk. Progress goes to
// `progress` (phase Download) on the calling thread, first when the file is open and last
// where the transfer ended. Shows nothing itself. A large file from a server that serves
// ranges comes over `connections` connections at once (see segmented_download.h); its
// partial file then has the full size, and its side file lists the ranges still missing.
DownloadResult DownloadFile(const DownloadRequest& request, const JobProgressSink& progress = {},
                            std::stop_token stop = {});
