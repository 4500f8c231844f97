/*
 * Fetches one file over several HTTP range requests at once, writing each range straight to its
 * place in the file. DownloadInParts first sends a HEAD request and hands the file to a
 * PartsTransfer only when the answer allows ranges. PartsTransfer::run opens and sizes the file,
 * resuming from the side file when asked. It then splits what is missing into one Part per
 * connection and drives them all on one libcurl multi handle in loop, where onBody writes bytes
 * with pwrite and ended schedules retries. finish turns the first failure, a stop or a refusal of
 * ranges into the outcome.
 */
#include "segmented_download.h"

#include "download_part_info.h"
#include "http_exchange.h"
#include "platform/file_system.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Kind = DownloadResult::Kind;
using Range = DownloadPartInfo::Range;

// Progress is reported at most this often, about thirty times a second.
constexpr auto kProgressInterval = std::chrono::milliseconds(33);
// How often the side file records what has arrived, so that a crash loses little.
constexpr auto kPartInfoInterval = std::chrono::seconds(1);
// Stop requests and retry times are looked at this often while the connections are quiet.
constexpr int kPollMs = 50;
// Several connections share the work: a smaller buffer each keeps the memory of the whole
// near that of one connection.
constexpr long kReceiveBufferSize = 1 << 20;

DownloadResult failure(Kind kind, const QString& text)
{
    DownloadResult result;
    result.kind = kind;
    result.error = text;
    return result;
}

// What HEAD said about the file.
struct Probe
{
    CURLcode code = CURLE_OK;
    long status = 0;
    qint64 length = -1;
    ResponseHeaders headers;
    QString error;
};

Probe probe(const QByteArray& url, const QByteArray& userAgent, const DownloadRequest& request)
{
    Probe result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SetSharedCurlOptions(curl, url, userAgent, request, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ResponseHeaders::collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    result.code = curl_easy_perform(curl);
    // The status stays 0 when no HTTP response arrived, which unreachable relies on.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // libcurl leaves -1 when the response gave no length, and DownloadInParts treats that as too
    // short to split.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.length = length;
    if (result.code != CURLE_OK)
        result.error = CurlErrorText(result.code, errorBuffer);
    curl_easy_cleanup(curl);
    return result;
}

// Failures that asking again with one connection cannot change, and that would only make
// the player wait a second time for the same timeout.
bool unreachable(const Probe& p)
{
    // Any HTTP status means a server answered, so the failure is not one of reaching it.
    if (p.status != 0)
        return false;
    switch (p.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

// Splits what is missing into at most `count` ranges: the largest is halved until there are
// enough, so that a resumed file still keeps every connection busy.
std::vector<Range> splitForConnections(std::vector<Range> missing, int count)
{
    // A single missing range is cut into equal pieces, rounded up: [0, 10) over 3 connections
    // gives [0, 4), [4, 8) and [8, 10).
    if (missing.size() == 1 && count > 1) {
        const auto [first, end] = missing.front();
        const qint64 piece = (end - first + count - 1) / count;
        missing.clear();
        for (qint64 at = first; at < end; at += piece)
            missing.emplace_back(at, std::min(end, at + piece));
        return missing;
    }
    while (static_cast<int>(missing.size()) < count) {
        auto largest = std::max_element(missing.begin(), missing.end(), [](auto& a, auto& b) {
            return a.second - a.first < b.second - b.first;
        });
        // An empty list, or a largest range under two bytes, ends the loop early, so fewer than
        // `count` ranges may come back.
        if (largest == missing.end() || largest->second - largest->first < 2)
            break;
        // For example, [100, 300) becomes [100, 200) and [200, 300), and the second half is
        // inserted right after the first.
        const qint64 middle = largest->first + (largest->second - largest->first) / 2;
        const Range second{middle, largest->second};
        largest->second = middle;
        missing.insert(largest + 1, second);
    }
    return missing;
}

class PartsTransfer;

// One connection's share of the file: the bytes [next, end) are still to come.
struct Part
{
    // Lets the static onBody callback reach the transfer through the Part pointer that libcurl
    // hands it.
    PartsTransfer* owner = nullptr;
    CURL* curl = nullptr;
    // Holds the If-Range header, built once together with the handle and kept for every retry.
    curl_slist* headers = nullptr;
    qint64 next = 0;
    qint64 end = 0;
    ResponseHeaders response;
    QByteArray range;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool running = false;
    bool begun = false; // the response was checked and its body goes into the file
    // Indexes retryDelaysMs and is never reset, so the delays are this part's budget for the whole
    // download.
    size_t retriesUsed = 0;
    // Set while the part waits to be started again; loop restarts it once that time has come.
    std::optional<Clock::time_point> retryAt;
    // Where this request began, so the log can tell how many bytes it brought.
    qint64 firstThisRequest = 0;
    Clock::time_point requestStarted;

    ~Part()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

class PartsTransfer
{
public:
    // The request, progress sink and stop token are held by reference and must outlive the
    // transfer, as they do in DownloadInParts.
    PartsTransfer(const DownloadRequest& request, const JobProgressSink& progress,
                  const std::stop_token& stop, QByteArray url, QByteArray userAgent,
                  QByteArray validator, qint64 total)
        : m_request(request), m_progress(progress), m_stop(stop), m_url(std::move(url)),
          m_userAgent(std::move(userAgent)), m_validator(std::move(validator)), m_total(total),
          m_started(Clock::now())
    {
    }

    ~PartsTransfer()
    {
        // Each running easy handle leaves the multi handle before that handle is cleaned up. The
        // Part destructors run afterwards, as m_parts is destroyed, and free the easy handles.
        if (m_multi) {
            for (const auto& part : m_parts)
                if (part->running)
                    curl_multi_remove_handle(m_multi, part->curl);
            curl_multi_cleanup(m_multi);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // None when the server did not honour the ranges after all.
    std::optional<DownloadResult> run()
    {
        std::vector<Range> missing;
        if (std::optional<DownloadResult> failed = openFile(&missing))
            return failed;
        m_multi = curl_multi_init();
        if (!m_multi)
            return failure(Kind::Network,
                           QStringLiteral("The network library could not be started"));
        // Parts are held by unique_ptr, so the Part address given to libcurl as WRITEDATA does not
        // move.
        for (const Range& range : splitForConnections(missing, m_request.connections)) {
            auto part = std::make_unique<Part>();
            part->owner = this;
            part->next = range.first;
            part->end = range.second;
            m_parts.push_back(std::move(part));
        }
        qCInfo(lcHttp).noquote() << "fetching" << LoggedAddress(m_request.url) << "in"
                                 << m_parts.size() << "parts of" << m_total << "bytes"
                                 << (m_resumed ? "resumed" : "");
        m_opened = true;
        // The forced first report starts from what a resumed file already holds, such as 600 of
        // 1000 bytes when 400 are missing.
        reportProgress(true);
        // If a start fails, fail has recorded why and loop returns at once; parts added earlier
        // stay running until finish removes them.
        for (const auto& part : m_parts)
            if (!start(*part))
                break;
        loop();
        return finish();
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* part = static_cast<Part*>(self);
        // Any return value other than the byte count makes libcurl abort this transfer with a
        // write error.
        return part->owner->receive(*part, data, size * count);
    }

private:
    // Opens the file and fills `missing` with what is still to come; a result on failure.
    std::optional<DownloadResult> openFile(std::vector<Range>* missing)
    {
        const QByteArray path = QFile::encodeName(m_request.localPath);
        if (m_request.resume) {
            const std::optional<DownloadPartInfo> info = ReadPartInfo(m_request.localPath);
            const QFileInfo file(m_request.localPath);
            if (info && info->validator == m_validator && info->total == m_total && file.isFile()) {
                // A file written in parts was sized to the full length up front, so its size must
                // equal the total. A file from one connection must be partial: 300 bytes of 1000
                // gives the single range [300, 1000).
                if (info->inParts && file.size() == m_total)
                    *missing = info->missing;
                else if (!info->inParts && file.size() > 0 && file.size() < m_total)
                    *missing = {{file.size(), m_total}};
            }
            if (!missing->empty()) {
                // There is no O_TRUNC here: the bytes already on disk are kept, and only the
                // missing ranges are written.
                m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
                m_resumed = m_fd >= 0;
            }
            if (!m_resumed) {
                // A partial file of another transfer, or one whose validator is unknown, is
                // replaced, never written into.
                missing->clear();
                RemovePartInfo(m_request.localPath);
                QFile::remove(m_request.localPath);
            }
        }
        if (!m_resumed) {
            // fits counts the space that O_TRUNC is about to free.
            if (!fits(m_total))
                return failure(Kind::LocalFile,
                               QStringLiteral("Not enough disk space for %1 bytes").arg(m_total));
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            *missing = {{0, m_total}};
        }
        if (m_fd < 0)
            return failure(Kind::LocalFile, QStringLiteral("Cannot open %1: %2")
                                                .arg(m_request.localPath,
                                                     QString::fromLocal8Bit(std::strerror(errno))));
        // Reserving the whole size at once finds a full disk before any byte is fetched and
        // keeps the file in one piece on the disk.
        const qint64 reserved = m_resumed ? 0 : m_total;
        // Only ENOSPC and EFBIG end the download here; any other fallocate error is passed over,
        // and ftruncate still sizes the file.
        if (reserved > 0 && ::fallocate(m_fd, 0, 0, reserved) != 0) {
            const int error = errno;
            if (error == ENOSPC || error == EFBIG) {
                ::close(m_fd);
                m_fd = -1;
                QFile::remove(m_request.localPath);
                return failure(Kind::LocalFile,
                               QStringLiteral("Not enough disk space for %1 bytes").arg(m_total));
            }
        }
        // The file now has its final length, so every part writes inside it and a later resume
        // finds its size equal to the total.
        if (::ftruncate(m_fd, m_total) != 0)
            return failure(Kind::LocalFile, QStringLiteral("Cannot size %1: %2")
                                                .arg(m_request.localPath,
                                                     QString::fromLocal8Bit(std::strerror(errno))));
        m_missingAtStart = 0;
        for (const auto& [first, end] : *missing)
            m_missingAtStart += end - first;
        if (m_request.resume)
            savePartInfo();
        return std::nullopt;
    }

    // True when the disk can take the file, counting the space of a file that it replaces.
    bool fits(qint64 length) const
    {
        const std::optional<quint64> available = platform::availableSpace(m_request.localPath);
        const QFileInfo existing(m_request.localPath);
        const quint64 freed = existing.isFile() ? static_cast<quint64>(existing.size()) : 0;
        // When the free space is unknown, the download goes ahead. For example, 60 MB free plus a
        // 50 MB file being replaced lets a 100 MB download through.
        return !available || static_cast<quint64>(length) <= *available + freed;
    }

    bool start(Part& part)
    {
        // Every start, first or retry, clears what the previous request of this part left behind.
        part.retryAt.reset();
        part.begun = false;
        part.response = ResponseHeaders{};
        part.errorBuffer[0] = '\0';
        // The easy handle and its header list are made on the first start only and are reused on
        // retries.
        if (!part.curl) {
            part.curl = curl_easy_init();
            if (!part.curl) {
                fail(Kind::Network, QStringLiteral("The network library could not be started"));
                return false;
            }
            // If-Range makes the server send the whole file with 200 when the file has changed;
            // acceptResponse then sees no 206 and gives up on ranges.
            const QByteArray ifRange = "If-Range: " + m_validator;
            part.headers = curl_slist_append(nullptr, ifRange.constData());
        }
        CURL* curl = part.curl;
        SetSharedCurlOptions(curl, m_url, m_userAgent, m_request, part.errorBuffer);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, part.headers);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ResponseHeaders::collect);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &part.response);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &PartsTransfer::onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &part);
        // The range starts at next, so a retry fetches only what the broken request did not bring:
        // next 500 and end 1000 give "500-999".
        part.range = QByteArray::number(part.next) + '-' + QByteArray::number(part.end - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, part.range.constData());
        part.firstThisRequest = part.next;
        part.requestStarted = Clock::now();
        if (curl_multi_add_handle(m_multi, curl) != CURLM_OK) {
            fail(Kind::Network, QStringLiteral("The network library could not start a request"));
            return false;
        }
        part.running = true;
        return true;
    }

    size_t receive(Part& part, const char* data, size_t bytes)
    {
        if (m_stop.stop_requested()) {
            m_stopped = true;
            return 0;
        }
        // Once one part has failed or been refused, every other part is aborted at its next chunk.
        if (m_failure || m_refused)
            return 0;
        if (!part.begun) {
            if (!acceptResponse(part))
                return 0;
            part.begun = true;
        }
        // More bytes than the range holds would overwrite the next part's place in the file.
        if (static_cast<qint64>(bytes) > part.end - part.next) {
            fail(Kind::Network, QStringLiteral("The server sent more than the range %1")
                                    .arg(QString::fromLatin1(part.range)));
            return 0;
        }
        size_t written = 0;
        while (written < bytes) {
            const ssize_t n = ::pwrite(m_fd, data + written, bytes - written,
                                       static_cast<off_t>(part.next + written));
            // An interrupted write is retried, and a short one continues from where it stopped, at
            // the matching file offset.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(Kind::LocalFile,
                     QStringLiteral("Cannot write %1: %2")
                         .arg(m_request.localPath, QString::fromLocal8Bit(std::strerror(errno))));
                return 0;
            }
            written += static_cast<size_t>(n);
        }
        part.next += static_cast<qint64>(bytes);
        m_received += static_cast<qint64>(bytes);
        return bytes;
    }

    // The first byte of a response: it must be the asked range of the same version of the
    // same file; anything else but an error status means ranges are not to be had here.
    bool acceptResponse(Part& part)
    {
        long status = 0;
        curl_easy_getinfo(part.curl, CURLINFO_RESPONSE_CODE, &status);
        m_status = status;
        // An error status fails the download; it is not taken as a refusal of ranges.
        if (status >= 400) {
            fail(Kind::Network, part.response.statusLine.isEmpty()
                                    ? QStringLiteral("HTTP %1").arg(status)
                                    : part.response.statusLine);
            return false;
        }
        // For example, next 0, end 500 and a total of 1000 expect "bytes 0-499/1000". Anything
        // else, even a 206 for other bytes, means ranges are not honoured.
        const QByteArray expected = "bytes " + QByteArray::number(part.next) + '-' +
                                    QByteArray::number(part.end - 1) + '/' +
                                    QByteArray::number(m_total);
        if (status != 206 || part.response.contentRange != expected) {
            m_refused = true;
            qCInfo(lcHttp).noquote()
                << "the server did not answer the range" << part.range << "(HTTP" << status
                << part.response.contentRange << "), fetching over one connection";
            return false;
        }
        return true;
    }

    void loop()
    {
        auto lastSaved = Clock::now();
        for (;;) {
            if (m_stop.stop_requested())
                m_stopped = true;
            // These are checked both before and after finished requests are handled, since ended
            // can set the failure or the refusal.
            if (m_stopped || m_failure || m_refused)
                return;
            int running = 0;
            // Does what the handles can do now without waiting; receive and the header callback
            // are called from inside.
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                for (const auto& part : m_parts)
                    if (part->curl == message->easy_handle)
                        ended(*part, message->data.result);
            }
            if (m_stopped || m_failure || m_refused)
                return;
            bool pending = false;
            for (const auto& part : m_parts) {
                if (part->running)
                    pending = true;
                else if (part->retryAt) {
                    pending = true;
                    if (Clock::now() >= *part->retryAt && !start(*part))
                        return;
                }
            }
            // Nothing is running and nothing waits for a retry, so every part has ended.
            if (!pending)
                return;
            reportProgress(false);
            // The side file is rewritten about once a second from each part's next position.
            if (m_request.resume && Clock::now() - lastSaved >= kPartInfoInterval) {
                savePartInfo();
                lastSaved = Clock::now();
            }
            curl_multi_poll(m_multi, nullptr, 0, kPollMs, nullptr);
        }
    }

    void ended(Part& part, CURLcode code)
    {
        // The handle leaves the multi handle at once; start adds it again for a retry.
        curl_multi_remove_handle(m_multi, part.curl);
        part.running = false;
        long status = 0;
        curl_easy_getinfo(part.curl, CURLINFO_RESPONSE_CODE, &status);
        // The status and code of the last request to end are the ones the result reports.
        m_status = status;
        m_curlCode = code;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                              part.requestStarted);
        qCInfo(lcHttp).noquote() << "GET" << LoggedAddress(m_request.url) << "range" << part.range
                                 << "status" << status << "bytes"
                                 << part.next - part.firstThisRequest << "ms" << ms.count();
        if (m_stopped || m_failure || m_refused)
            return;
        // With no body byte seen, an error status fails through acceptResponse, and any other
        // answer, even a matching 206 that brought no body, counts as a refusal. A request that
        // got no answer goes on to the retry rules below.
        if (!part.begun) {
            // An answer without a byte of body: an error status, or no range.
            if (status >= 400 || (code == CURLE_OK && status > 0)) {
                acceptResponse(part);
                if (!m_failure && !m_refused)
                    m_refused = true;
                return;
            }
        }
        // The part is done only when its whole range arrived without error.
        if (code == CURLE_OK && part.next == part.end)
            return;
        DownloadResult attempt;
        attempt.curlCode = static_cast<int>(code);
        // A request is retried when ConnectionBrokeOff says so, when body bytes had already come,
        // when it ended short without an error, or when it timed out after the server answered.
        const bool broke = ConnectionBrokeOff(attempt) || part.begun || code == CURLE_OK ||
                           (code == CURLE_OPERATION_TIMEDOUT && status > 0);
        const QString text = code != CURLE_OK ? CurlErrorText(code, part.errorBuffer)
                                              : QStringLiteral("The range %1 ended after %2 bytes")
                                                    .arg(QString::fromLatin1(part.range))
                                                    .arg(part.next - part.firstThisRequest);
        // Each part may retry once per entry of retryDelaysMs: with two delays, its third break
        // fails the download.
        if (!broke || part.retriesUsed >= m_request.retryDelaysMs.size()) {
            fail(Kind::Network, text);
            return;
        }
        const int delay = m_request.retryDelaysMs[part.retriesUsed++];
        qCInfo(lcHttp).noquote() << QStringLiteral("part %1 broke (%2), retry %3 in %4 ms")
                                        .arg(QString::fromLatin1(part.range), text)
                                        .arg(part.retriesUsed)
                                        .arg(delay);
        // The part waits in loop, which starts it again from next once this time has passed.
        part.retryAt = Clock::now() + std::chrono::milliseconds(delay);
    }

    std::optional<DownloadResult> finish()
    {
        // Handles still running after a stop, failure or refusal are taken off the multi handle
        // here.
        for (const auto& part : m_parts) {
            if (part->running) {
                curl_multi_remove_handle(m_multi, part->curl);
                part->running = false;
            }
        }
        // A refusal without a failure or stop hands the download back by returning nothing.
        if (m_refused && !m_failure && !m_stopped) {
            // The single connection starts over; what came in parts cannot be continued by it.
            if (m_request.resume)
                RemovePartInfo(m_request.localPath);
            return std::nullopt;
        }
        // close can report a late write error, and it fails the download like any other write
        // error.
        if (m_fd >= 0 && ::close(m_fd) != 0)
            fail(Kind::LocalFile,
                 QStringLiteral("Cannot write %1: %2")
                     .arg(m_request.localPath, QString::fromLocal8Bit(std::strerror(errno))));
        m_fd = -1;
        if (m_stopped)
            m_failure = failure(Kind::Stopped, QStringLiteral("Stopped on request"));
        // Every missing byte must have arrived: with 400 missing at the start and 350 received,
        // the message reads 950 of 1000.
        if (!m_failure && m_received != m_missingAtStart)
            fail(Kind::Network, QStringLiteral("The transfer ended after %1 of %2 bytes")
                                    .arg(m_total - m_missingAtStart + m_received)
                                    .arg(m_total));
        reportProgress(true);
        // The first recorded failure wins; without one, a default-constructed DownloadResult is
        // used.
        DownloadResult result = m_failure.value_or(DownloadResult{});
        result.httpStatus = m_status;
        result.curlCode = static_cast<int>(m_curlCode);
        result.resumed = m_resumed;
        // A finished download drops its side file; a failed or stopped one records what is still
        // missing, so that a later call can resume.
        if (m_request.resume) {
            if (result.ok())
                RemovePartInfo(m_request.localPath);
            else
                savePartInfo();
        }
        if (!result.ok() && result.kind != Kind::Stopped)
            qCWarning(lcHttp).noquote()
                << "download of" << LoggedAddress(m_request.url) << "failed:" << result.error;
        return result;
    }

    void savePartInfo()
    {
        // inParts is true, so a later resume takes the listed ranges instead of going by the file
        // size.
        DownloadPartInfo info{m_validator, m_total, true, {}};
        std::vector<Range> missing;
        for (const auto& part : m_parts)
            if (part->next < part->end)
                missing.emplace_back(part->next, part->end);
        // Sorting by start puts the ranges in the side file in file order.
        std::sort(missing.begin(), missing.end());
        info.missing = std::move(missing);
        if (m_parts.empty()) // before the parts exist, everything is missing
            info.missing = {{0, m_total}};
        WritePartInfo(m_request.localPath, info);
    }

    void reportProgress(bool force)
    {
        if (!m_opened)
            return;
        // Bytes already on disk at the start count as done.
        const qint64 done = m_total - m_missingAtStart + m_received;
        const auto now = Clock::now();
        if (!force && (done == m_reported || now - m_lastReport < kProgressInterval))
            return;
        m_lastReport = now;
        m_reported = done;
        if (m_progress) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started);
            m_progress({JobPhase::Download, done, m_total, elapsed.count()});
        }
    }

    void fail(Kind kind, const QString& text)
    {
        // Only the first failure is kept; later ones, such as those of parts aborted because of
        // it, are dropped.
        if (!m_failure)
            m_failure = failure(kind, text);
    }

    const DownloadRequest& m_request;
    const JobProgressSink& m_progress;
    const std::stop_token& m_stop;
    QByteArray m_url;
    QByteArray m_userAgent;
    QByteArray m_validator;
    qint64 m_total = 0;
    Clock::time_point m_started;
    int m_fd = -1;
    CURLM* m_multi = nullptr;
    std::vector<std::unique_ptr<Part>> m_parts;
    // The sum of the missing ranges when the file was opened.
    qint64 m_missingAtStart = 0;
    // Bytes written by this run, not counting what a resumed file already held.
    qint64 m_received = 0;
    qint64 m_reported = -1;
    Clock::time_point m_lastReport;
    long m_status = 0;
    CURLcode m_curlCode = CURLE_OK;
    bool m_opened = false;
    bool m_resumed = false;
    bool m_stopped = false;
    bool m_refused = false; // the server did not honour a range
    std::optional<DownloadResult> m_failure;
};

} // namespace

std::optional<DownloadResult> DownloadInParts(const DownloadRequest& request,
                                              const JobProgressSink& progress,
                                              const std::stop_token& stop)
{
    // Fewer than two connections means no parted download, so nothing is returned.
    if (request.connections < 2)
        return std::nullopt;
    const QByteArray url = RequestedAddress(request);
    const QByteArray userAgent = RequestUserAgent(request);
    const Probe p = probe(url, userAgent, request);
    // A host that cannot be reached fails here at once, with the probe's error.
    if (unreachable(p)) {
        DownloadResult result = failure(Kind::Network, p.error);
        result.curlCode = static_cast<int>(p.code);
        qCWarning(lcHttp).noquote()
            << "download of" << LoggedAddress(request.url) << "failed:" << result.error;
        return result;
    }
    const QByteArray validator = p.headers.strongValidator();
    // Parts need a 200 to the HEAD request, accepted ranges, a strong validator for If-Range, and
    // a length of at least partsFromBytes and never under 2 bytes. Anything else returns nothing.
    if (p.code != CURLE_OK || p.status != 200 || !p.headers.acceptsRanges || validator.isEmpty() ||
        p.length < std::max<qint64>(request.partsFromBytes, 2))
        return std::nullopt;
    PartsTransfer transfer(request, progress, stop, url, userAgent, validator, p.length);
    // run returns nothing when the server refused ranges once the parts had started.
    return transfer.run();
}
