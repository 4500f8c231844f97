#pragma once

#include "http_download.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

// What every request of a download shares, whether the file comes whole or in parts.

// The address as the log shows it: never a query, which may carry login data.
QString LoggedAddress(const QString& url);

// The address sent: escaped as a browser would, with the cache-breaking "?n".
QByteArray RequestedAddress(const DownloadRequest& request);

// The User-Agent sent: the request's, or the application title.
QByteArray RequestUserAgent(const DownloadRequest& request);

// Protocols, redirects, User-Agent, connect and stall limits, and the error buffer.
void SetSharedCurlOptions(CURL* curl, const QByteArray& url, const QByteArray& userAgent,
                          const DownloadRequest& request, char* errorBuffer);

// The library's text for a failed request: its error buffer, or the code's general text.
QString CurlErrorText(CURLcode code, const char* errorBuffer);

// The header fields that decide how a response may be used. Each response of a redirect
// chain brings its own.
struct ResponseHeaders
{
    QString statusLine;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentRange;
    bool acceptsRanges = false;

    // A CURLOPT_HEADERFUNCTION for a ResponseHeaders given as its data.
    static size_t collect(char* data, size_t size, size_t count, void* self);

    // Only a strong ETag may be matched by If-Range; a weak one leaves the date.
    QByteArray strongValidator() const;
};
