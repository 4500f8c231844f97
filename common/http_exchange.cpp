/*
 * Builds the parts of a request that every download shares and reads back the parts of a response.
 * SetSharedCurlOptions prepares each easy handle before it runs. ResponseHeaders::collect serves
 * as that handle's header callback, so its fields are filled in before the body begins.
 */
#include "http_exchange.h"

#include "request_url.h"

#include <QUrl>

#include <ctime>

namespace {
constexpr long kMaxRedirects = 10;
}

QString LoggedAddress(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QByteArray RequestedAddress(const DownloadRequest& request)
{
    // A new number, made by CacheBreakingNumber from the current time, follows the escaped address
    // on every call.
    return RequestUrl(request.url) + '?' +
           QByteArray::number(CacheBreakingNumber(std::time(nullptr)));
}

QByteArray RequestUserAgent(const DownloadRequest& request)
{
    return (request.userAgent.isEmpty() ? ApplicationTitle() : request.userAgent).toUtf8();
}

void SetSharedCurlOptions(CURL* curl, const QByteArray& url, const QByteArray& userAgent,
                          const DownloadRequest& request, char* errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeoutSec));
    // With a limit of one byte a second, a transfer that brings less than that for stallTimeoutSec
    // seconds is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeoutSec));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

QString CurlErrorText(CURLcode code, const char* errorBuffer)
{
    // The buffer's text is used when libcurl filled it, since it is more specific than the general
    // text for the code.
    return *errorBuffer ? QString::fromUtf8(errorBuffer)
                        : QString::fromUtf8(curl_easy_strerror(code));
}

size_t ResponseHeaders::collect(char* data, size_t size, size_t count, void* self)
{
    auto* h = static_cast<ResponseHeaders*>(self);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    // A status line begins a new response, so after a redirect only the fields of the last
    // response remain.
    if (line.startsWith("HTTP/")) {
        *h = ResponseHeaders{};
        h->statusLine = QString::fromLatin1(line);
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    // colon > 0 passes over the blank line that ends the header block and any line without a name.
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "etag")
            h->etag = value;
        else if (name == "last-modified")
            h->lastModified = value;
        else if (name == "content-range")
            h->contentRange = value;
        else if (name == "accept-ranges")
            h->acceptsRanges = value.toLower() == "bytes";
    }
    return size * count;
}

QByteArray ResponseHeaders::strongValidator() const
{
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return lastModified;
}
