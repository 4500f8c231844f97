#include "http_download.h"

#include "async_file_writer.h"
#include "download_part_info.h"
#include "http_exchange.h"
#include "platform/file_system.h"
#include "request_url.h"
#include "segmented_download.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>

#include <curl/curl.h>

Q_LOGGING_CATEGORY(lcHttp, "marovia.http")

namespace {

using Clock = std::chrono::steady_clock;
using Kind = DownloadResult::Kind;

constexpr auto kProgressInterval = std::chrono::milliseconds(33);
// A large receive buffer lets one read drain most of what the socket holds, so a fast
// transfer needs fewer wake-ups; that matters most when other work competes for the CPU.
// Measured on loopback: 4 MiB clearly beats 1 MiB and 2 MiB; the library allows 10 MiB.
constexpr long kReceiveBufferSize = 4 << 20;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using PartInfo = DownloadPartInfo;

std::optional<PartInfo> readPartInfo(const QString& localPath)
{
    return ReadPartInfo(localPath);
}

bool writePartInfo(const QString& localPath, const PartInfo& info)
{
    return WritePartInfo(localPath, info);
}

void removePartInfo(const QString& localPath)
{
    RemovePartInfo(localPath);
}

struct Attempt
{
    qint64 offset = 0; // bytes of the file already there, asked for as a range; 0 for all
    std::optional<PartInfo> part;
};

// One request: decides at the first byte of the body (or at the end of an empty one)
// whether the response is usable, then streams it into the file.
class Transfer
{
public:
    Transfer(CURL* curl, const DownloadRequest& request, const Attempt& attempt,
             const JobProgressSink& progress, std::stop_token stop, Clock::time_point started)
        : m_curl(curl), m_request(request), m_attempt(attempt), m_progress(progress),
          m_stop(std::move(stop)), m_started(started)
    {
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        return ResponseHeaders::collect(data, size, count,
                                        &static_cast<Transfer*>(self)->m_headers);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        if (t->stopRequested() || !t->begin())
            return 0; // ends the transfer; the stored failure tells why
        if (!t->m_writer.append(data, bytes)) {
            // Without this the library would report its own write error as a network one.
            t->fail(Kind::LocalFile, t->m_writer.errorString());
            return 0;
        }
        t->m_received += static_cast<qint64>(bytes);
        t->reportProgress(false);
        return bytes;
    }

    // libcurl calls this about once a second even while no byte comes, so a report held back by
    // the throttle still reaches the display when the transfer goes quiet, and a stop request
    // ends a quiet transfer too.
    static int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->stopRequested())
            return 1;
        if (t->m_opened && !t->m_failure && t->m_reported != t->m_received)
            t->reportProgress(false);
        return 0;
    }

    DownloadResult finish(CURLcode code, const char* curlError)
    {
        if (code == CURLE_OK && !m_failure)
            begin();  // an empty body never reached onBody
        if (!m_begun) // the response may have come without a byte of its body
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status);
        // A local file error wins over a network error that came with it: the file is
        // unusable either way, and the player has a disk to look at, not a server.
        if (!m_writer.finish())
            fail(Kind::LocalFile, m_writer.errorString());
        if (m_stopped)
            fail(Kind::Stopped, QStringLiteral("Stopped on request"));
        if (m_restart)
            fail(Kind::Network,
                 QStringLiteral("The server's file no longer matches the partial file (HTTP %1)")
                     .arg(m_status));
        if (code != CURLE_OK) {
            fail(Kind::Network, CurlErrorText(code, curlError));
        }
        if (m_received != m_total)
            fail(Kind::Network, QStringLiteral("The transfer ended after %1 of %2 bytes")
                                    .arg(m_received)
                                    .arg(m_total));
        // The display ends where the transfer ended, before any error box is shown over it.
        if (m_opened && (!m_failure || m_reported != m_received))
            reportProgress(true);
        DownloadResult result = m_failure.value_or(DownloadResult{});
        result.httpStatus = m_status;
        result.curlCode = static_cast<int>(code);
        result.resumed = m_appending;
        if (result.ok() && m_request.resume)
            removePartInfo(m_request.localPath);
        return result;
    }

    // The server no longer has what the partial file was part of: start over.
    bool mustRestart() const { return m_restart; }
    // The body had begun to arrive into the file when the transfer failed.
    bool bodyBegun() const { return m_opened; }
    qint64 bytesThisRequest() const { return m_received - m_firstByte; }

private:
    bool stopRequested()
    {
        if (m_stop.stop_requested())
            m_stopped = true;
        return m_stopped;
    }

    // Checks the response and opens the file; false when the transfer must end.
    bool begin()
    {
        if (m_begun)
            return !m_failure && !m_restart;
        m_begun = true;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status);
        if (m_attempt.offset > 0 && m_status == 416) {
            m_restart = true;
            return false;
        }
        if (m_status >= 400) {
            fail(Kind::Network, m_headers.statusLine.isEmpty()
                                    ? QStringLiteral("HTTP %1").arg(m_status)
                                    : m_headers.statusLine);
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0) {
            fail(Kind::Network, QStringLiteral("The server did not state the length of the file"));
            return false;
        }
        m_appending = m_attempt.offset > 0 && m_status == 206;
        if (m_appending) {
            if (!rangeContinuesThePart(length)) {
                m_restart = true;
                return false;
            }
            m_total = m_attempt.offset + length;
            m_received = m_attempt.offset;
            m_firstByte = m_attempt.offset;
        } else {
            m_total = length;
        }
        if (!fits(static_cast<quint64>(length))) {
            fail(Kind::LocalFile, QStringLiteral("Not enough disk space for %1 bytes").arg(length));
            return false;
        }
        if (!m_appending && m_request.resume) {
            // A partial file of another transfer, or one whose validator is unknown, is
            // replaced, never written into: it may be a name for a file that is used elsewhere.
            removePartInfo(m_request.localPath);
            QFile::remove(m_request.localPath);
        }
        if (!m_writer.open(m_request.localPath, m_appending ? AsyncFileWriter::Mode::Append
                                                            : AsyncFileWriter::Mode::Truncate)) {
            fail(Kind::LocalFile, m_writer.errorString());
            return false;
        }
        if (!m_appending && m_request.resume) {
            const QByteArray validator = m_headers.strongValidator();
            if (!validator.isEmpty() && m_total > 0)
                writePartInfo(m_request.localPath, {validator, m_total, false, {}});
        }
        m_opened = true;
        reportProgress(true);
        return true;
    }

    // Content-Range "bytes <first>-<last>/<total>" must start where the file ends and name
    // the total size the partial file was part of.
    bool rangeContinuesThePart(curl_off_t length) const
    {
        const QByteArray range = m_headers.contentRange.startsWith("bytes ")
                                     ? m_headers.contentRange.mid(6)
                                     : QByteArray();
        const qsizetype dash = range.indexOf('-');
        const qsizetype slash = range.indexOf('/');
        if (dash <= 0 || slash <= dash)
            return false;
        bool okFirst = false;
        bool okTotal = false;
        const qint64 first = range.left(dash).toLongLong(&okFirst);
        const qint64 total = range.mid(slash + 1).toLongLong(&okTotal);
        return okFirst && okTotal && first == m_attempt.offset && m_attempt.part &&
               total == m_attempt.part->total && m_attempt.offset + length == total;
    }

    // True when the disk can take `length` more bytes, counting the space of a file that the
    // download replaces. A body that cannot fit fails at once instead of filling the disk
    // to the last byte first.
    bool fits(quint64 length) const
    {
        const std::optional<quint64> available = platform::availableSpace(m_request.localPath);
        const QFileInfo existing(m_request.localPath);
        const quint64 freed =
            existing.isFile() && !m_appending ? static_cast<quint64>(existing.size()) : 0;
        return !available || length <= *available + freed;
    }

    void reportProgress(bool force)
    {
        const auto now = Clock::now();
        if (!force && now - m_lastReport < kProgressInterval)
            return;
        m_lastReport = now;
        m_reported = m_received;
        if (m_progress) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started);
            m_progress({JobPhase::Download, m_received, m_total, elapsed.count()});
        }
    }

    void fail(Kind kind, const QString& text)
    {
        if (!m_failure) {
            m_failure = DownloadResult{};
            m_failure->kind = kind;
            m_failure->error = text;
        }
    }

    CURL* m_curl;
    const DownloadRequest& m_request;
    const Attempt& m_attempt;
    const JobProgressSink& m_progress;
    std::stop_token m_stop;
    Clock::time_point m_started;
    AsyncFileWriter m_writer;
    ResponseHeaders m_headers;
    long m_status = 0;
    bool m_begun = false;
    bool m_opened = false; // the file is open and the display shows this transfer
    bool m_appending = false;
    bool m_restart = false;
    bool m_stopped = false;
    std::optional<DownloadResult> m_failure;
    qint64 m_total = 0;
    qint64 m_received = 0;
    qint64 m_firstByte = 0;
    qint64 m_reported = -1;
    Clock::time_point m_lastReport;
};

struct CurlHandle
{
    CURL* curl = curl_easy_init();
    ~CurlHandle() { curl_easy_cleanup(curl); }
};

Attempt planAttempt(const DownloadRequest& request)
{
    Attempt attempt;
    if (!request.resume)
        return attempt;
    attempt.part = readPartInfo(request.localPath);
    const QFileInfo file(request.localPath);
    // A file written in several places at once has gaps before its end: only the parts
    // transfer can continue it.
    if (attempt.part && !attempt.part->inParts && file.isFile() && file.size() > 0 &&
        file.size() < attempt.part->total)
        attempt.offset = file.size();
    return attempt;
}

DownloadResult runAttempt(const DownloadRequest& request, const Attempt& attempt,
                          const JobProgressSink& progress, const std::stop_token& stop,
                          Clock::time_point started, bool* restart, bool* bodyBegun)
{
    CurlHandle handle;
    if (!handle.curl) {
        DownloadResult result;
        result.kind = Kind::Network;
        result.error = QStringLiteral("The network library could not be started");
        return result;
    }
    CURL* curl = handle.curl;

    const QByteArray fullUrl = RequestedAddress(request);
    const QByteArray userAgent = RequestUserAgent(request);
    char curlError[CURL_ERROR_SIZE] = {};
    Transfer transfer(curl, request, attempt, progress, stop, started);

    SetSharedCurlOptions(curl, fullUrl, userAgent, request, curlError);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    // The range is asked for by hand: the library's own resume treats a full answer as an
    // error, where here it means that the file changed on the server and simply starts over.
    const QByteArray range = QByteArray::number(attempt.offset) + '-';
    const QByteArray ifRange = "If-Range: " + (attempt.part ? attempt.part->validator : "");
    curl_slist* headers = nullptr;
    if (attempt.offset > 0) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        headers = curl_slist_append(headers, ifRange.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    const auto requestStarted = Clock::now();
    const CURLcode code = curl_easy_perform(curl);
    DownloadResult result = transfer.finish(code, curlError);
    curl_slist_free_all(headers);
    *restart = transfer.mustRestart();
    *bodyBegun = transfer.bodyBegun();

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requestStarted);
    qCInfo(lcHttp).noquote() << "GET" << LoggedAddress(request.url) << "status" << result.httpStatus
                             << "bytes" << transfer.bytesThisRequest() << "ms" << ms.count()
                             << "resumed" << (result.resumed ? "yes" : "no");
    return result;
}

// A transfer that had reached the server and then broke off or went quiet; an answer that
// was refused, no connection at all, or no stated length are not helped by asking again.
bool brokeOff(const DownloadResult& result, bool bodyBegun)
{
    if (ConnectionBrokeOff(result))
        return true;
    switch (static_cast<CURLcode>(result.curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return bodyBegun || result.httpStatus > 0;
    default:
        return bodyBegun;
    }
}

// Waits `ms`, or less when a stop is requested; true when the wait ran its course.
bool waitUnlessStopped(int ms, const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

} // namespace

bool ConnectionBrokeOff(const DownloadResult& result)
{
    switch (static_cast<CURLcode>(result.curlCode)) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

int CacheBreakingNumber(std::time_t seconds)
{
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seconds));
    return static_cast<int>(generator() % 32768);
}

QString ApplicationTitle()
{
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QCoreApplication::applicationName();
}

QString PartInfoPath(const QString& localPath)
{
    return localPath + QStringLiteral(".part-info");
}

DownloadResult DownloadFile(const DownloadRequest& request, const JobProgressSink& progress,
                            std::stop_token stop)
{
    initCurlOnce();
    if (!stop.stop_requested())
        if (std::optional<DownloadResult> inParts = DownloadInParts(request, progress, stop))
            return *inParts;
    const auto started = Clock::now();
    size_t retriesUsed = 0;
    bool restarted = false;
    for (;;) {
        if (stop.stop_requested()) {
            DownloadResult result;
            result.kind = Kind::Stopped;
            result.error = QStringLiteral("Stopped on request");
            return result;
        }
        const Attempt attempt = planAttempt(request);
        bool restart = false;
        bool bodyBegun = false;
        const DownloadResult result =
            runAttempt(request, attempt, progress, stop, started, &restart, &bodyBegun);
        if (restart && !restarted) {
            // Once only: a server that keeps refusing the range of a fresh file is broken.
            restarted = true;
            qCInfo(lcHttp).noquote() << "the partial file no longer matches the server's,"
                                     << "starting over";
            removePartInfo(request.localPath);
            continue;
        }
        const bool broken = result.kind == Kind::Network && !restart && result.httpStatus < 400 &&
                            brokeOff(result, bodyBegun);
        if (!broken || retriesUsed >= request.retryDelaysMs.size()) {
            if (!result.ok())
                qCWarning(lcHttp).noquote()
                    << "download of" << LoggedAddress(request.url) << "failed:" << result.error;
            return result;
        }
        const int delay = request.retryDelaysMs[retriesUsed++];
        qCInfo(lcHttp).noquote() << QStringLiteral("transfer broke (%1), retry %2 in %3 ms")
                                        .arg(result.error)
                                        .arg(retriesUsed)
                                        .arg(delay);
        if (!waitUnlessStopped(delay, stop)) {
            DownloadResult stopped = result;
            stopped.kind = Kind::Stopped;
            stopped.error = QStringLiteral("Stopped on request");
            return stopped;
        }
    }
}
