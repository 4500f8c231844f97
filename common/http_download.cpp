#include "http_download.h"

#include "async_file_writer.h"
#include "platform/file_system.h"
#include "request_url.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <mutex>
#include <random>

#include <curl/curl.h>

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(33);
// A large receive buffer lets one read drain most of what the socket holds, so a fast
// transfer needs fewer wake-ups; that matters most when other work competes for the CPU.
// Measured on loopback: 4 MiB clearly beats 1 MiB and 2 MiB; the library allows 10 MiB.
constexpr long kReceiveBufferSize = 4 << 20;
constexpr long kMaxRedirects = 10;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer: decides at the first byte of the body (or at the end of an empty one)
// whether the response is usable, then streams it into the file.
class Transfer
{
public:
    Transfer(CURL* curl, const QString& localPath, const DownloadProgress& progress)
        : m_curl(curl), m_localPath(localPath), m_progress(progress)
    {
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/"))
            t->m_statusLine = QString::fromLatin1(line);
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        if (!t->begin())
            return 0; // ends the transfer; the stored failure tells why
        if (!t->m_writer.append(data, bytes)) {
            // Without this the library would report its own write error as a network one.
            t->fail(DownloadResult::Kind::FileError, t->m_writer.errorString());
            return 0;
        }
        t->m_received += static_cast<qint64>(bytes);
        t->reportProgress(false);
        return bytes;
    }

    // libcurl calls this about once a second even while no byte comes, so a report held back by
    // the throttle still reaches the display when the transfer goes quiet.
    static int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->m_begun && !t->m_failure && t->m_reported != t->m_received)
            t->reportProgress(false);
        return 0;
    }

    // True when the disk can take `length` bytes, counting the space of a file that the
    // download replaces. A body that cannot fit fails at once instead of filling the disk
    // to the last byte first.
    bool fits(quint64 length) const
    {
        const std::optional<quint64> available = platform::availableSpace(m_localPath);
        const QFileInfo existing(m_localPath);
        const quint64 freed = existing.isFile() ? static_cast<quint64>(existing.size()) : 0;
        return !available || length <= *available + freed;
    }

    // Checks the response and opens the file; false when the transfer must end.
    bool begin()
    {
        if (m_begun)
            return !m_failure;
        m_begun = true;
        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            fail(DownloadResult::Kind::NetworkError,
                 m_statusLine.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : m_statusLine);
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0) {
            fail(DownloadResult::Kind::NetworkError,
                 QStringLiteral("The server did not state the length of the file"));
            return false;
        }
        m_total = length;
        if (!fits(static_cast<quint64>(length))) {
            fail(DownloadResult::Kind::FileError,
                 QStringLiteral("Not enough disk space for %1 bytes").arg(length));
            return false;
        }
        if (!m_writer.open(m_localPath)) {
            fail(DownloadResult::Kind::FileError, m_writer.errorString());
            return false;
        }
        m_showing = true;
        if (m_progress.statusLabel)
            m_progress.statusLabel(QStringLiteral("正在下载..."));
        reportProgress(true);
        return true;
    }

    void reportProgress(bool force)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_lastReport < kProgressInterval)
            return;
        m_lastReport = now;
        m_reported = m_received;
        if (m_progress.progressBar)
            m_progress.progressBar(m_received, m_total);
        if (m_progress.repaintWindow)
            m_progress.repaintWindow();
    }

    DownloadResult finish(CURLcode code, const char* curlError)
    {
        if (code == CURLE_OK && !m_failure)
            begin(); // an empty body never reached onBody
        // A local file error wins over a network error that came with it: the file is
        // unusable either way, and the player has a disk to look at, not a server.
        if (!m_writer.finish())
            fail(DownloadResult::Kind::FileError, m_writer.errorString());
        if (code != CURLE_OK) {
            const QString text = *curlError ? QString::fromUtf8(curlError)
                                            : QString::fromUtf8(curl_easy_strerror(code));
            fail(DownloadResult::Kind::NetworkError, text);
        }
        if (m_received != m_total)
            fail(DownloadResult::Kind::NetworkError,
                 QStringLiteral("The transfer ended after %1 of %2 bytes")
                     .arg(m_received)
                     .arg(m_total));
        // The display ends where the transfer ended, before any error box is shown over it.
        if (m_showing && (!m_failure || m_reported != m_received))
            reportProgress(true);
        return m_failure.value_or(DownloadResult{});
    }

private:
    void fail(DownloadResult::Kind kind, const QString& text)
    {
        if (!m_failure)
            m_failure = DownloadResult{kind, text};
    }

    CURL* m_curl;
    QString m_localPath;
    const DownloadProgress& m_progress;
    AsyncFileWriter m_writer;
    QString m_statusLine;
    bool m_begun = false;
    bool m_showing = false; // the file is open and the display shows this transfer
    std::optional<DownloadResult> m_failure;
    qint64 m_total = 0;
    qint64 m_received = 0;
    qint64 m_reported = -1;
    std::chrono::steady_clock::time_point m_lastReport;
};

struct CurlHandle
{
    CURL* curl = curl_easy_init();
    ~CurlHandle() { curl_easy_cleanup(curl); }
};

} // namespace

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

DownloadResult DownloadFile(const QString& url, const QString& localPath,
                            const DownloadProgress& progress, const DownloadOptions& options)
{
    initCurlOnce();
    CurlHandle handle;
    if (!handle.curl) {
        DownloadResult result{DownloadResult::Kind::NetworkError,
                              QStringLiteral("The network library could not be started")};
        if (progress.errorOwner)
            progress.errorOwner(ApplicationTitle(), result.error);
        return result;
    }
    CURL* curl = handle.curl;

    const QByteArray fullUrl =
        RequestUrl(url) + '?' + QByteArray::number(CacheBreakingNumber(std::time(nullptr)));
    const QByteArray userAgent =
        (options.userAgent.isEmpty() ? ApplicationTitle() : options.userAgent).toUtf8();
    char curlError[CURL_ERROR_SIZE] = {};
    Transfer transfer(curl, localPath, progress);

    curl_easy_setopt(curl, CURLOPT_URL, fullUrl.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutSec));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeoutSec));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    DownloadResult result = transfer.finish(code, curlError);
    if (result.kind == DownloadResult::Kind::NetworkError && progress.errorOwner)
        progress.errorOwner(ApplicationTitle(), result.error);
    return result;
}
