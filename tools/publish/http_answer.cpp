/*
 * Decides a static file server's answer from a parsed request head: the method is checked, the
 * target is resolved to a real file under the root, and a Range header, when If-Range allows it,
 * narrows the bytes sent. Error answers carry a short generated HTML page in `body`, while file
 * answers carry only the path, offset and length and leave the reading to the caller. A folder
 * named without a trailing slash is redirected, and a folder's index.html is served in its place.
 */
#include "http_answer.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QLocale>

#include <optional>

namespace {

QByteArray httpDate(const QDateTime& when)
{
    // The C locale gives English day and month names whatever the system's locale, as HTTP dates
    // need; the time is converted to UTC before formatting.
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray contentType(const QString& path)
{
    // Only the last suffix counts and case is ignored, so 'a.tar.ZIP' is application/zip; unknown
    // suffixes are sent as raw bytes.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("xml"))
        return "text/xml";
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("minisig") ||
        suffix == QLatin1String("pub"))
        return "text/plain";
    if (suffix == QLatin1String("css"))
        return "text/css";
    if (suffix == QLatin1String("js"))
        return "application/javascript";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("zip"))
        return "application/zip";
    return "application/octet-stream";
}

} // namespace

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Not Allowed";
    case 416:
        return "Requested Range Not Satisfiable";
    default:
        return "Error";
    }
}

namespace {

HttpAnswer page(int status)
{
    const QByteArray reason = ReasonPhrase(status);
    HttpAnswer a;
    a.status = status;
    // Status and reason appear in both title and heading, e.g. '404 Not Found'.
    a.body = "<html><head><title>" + QByteArray::number(status) + ' ' + reason +
             "</title></head><body><h1>" + QByteArray::number(status) + ' ' + reason +
             "</h1></body></html>\n";
    // The length matches the page, so the caller can send Content-Length without touching a file.
    a.length = a.body.size();
    a.headers = "Content-Type: text/html; charset=utf-8\r\n";
    return a;
}

struct ByteRange
{
    qint64 first = 0;
    qint64 last = 0;
};

// nullopt: no usable single range (absent, malformed, or several ranges): the whole file.
// A range that starts past the end is `first > last`.
std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size)
{
    const QByteArray h = header.trimmed();
    // A request for several ranges gets the whole file rather than a multipart answer.
    if (!h.startsWith("bytes=") || h.contains(','))
        return std::nullopt;
    const QByteArray rangeSet = h.mid(6).trimmed();
    const qsizetype dash = rangeSet.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray from = rangeSet.left(dash).trimmed();
    const QByteArray to = rangeSet.mid(dash + 1).trimmed();
    bool ok = false;
    // The suffix form 'bytes=-N' asks for the last N bytes: size 1000 and N 300 give 700..999, and
    // an N above the size starts at 0.
    if (from.isEmpty()) {
        const qint64 suffix = to.toLongLong(&ok);
        if (!ok || suffix < 0)
            return std::nullopt;
        // Zero bytes asked for, or an empty file, cannot be served; {1, 0} is the marker that
        // becomes 416.
        if (suffix == 0 || size == 0)
            return ByteRange{1, 0};
        return ByteRange{std::max<qint64>(0, size - suffix), size - 1};
    }
    const qint64 first = from.toLongLong(&ok);
    if (!ok || first < 0)
        return std::nullopt;
    // An open range runs to the end: 'bytes=500-' on 1000 bytes gives 500..999.
    qint64 last = size - 1;
    if (!to.isEmpty()) {
        last = to.toLongLong(&ok);
        if (!ok || last < first)
            return std::nullopt;
        // An end past the file is cut to the last byte: 'bytes=0-5000' on 1000 bytes gives 0..999.
        last = std::min(last, size - 1);
    }
    // A start at or past the end cannot be served: 'bytes=1000-' on 1000 bytes gives the 416
    // marker, and so does 'bytes=0-' on an empty file.
    if (first >= size)
        return ByteRange{1, 0};
    return ByteRange{first, last};
}

// The file a request path names below the root, or empty when it names none there.
QString resolve(const QString& root, const QByteArray& target, bool* wantsSlash)
{
    *wantsSlash = false;
    QByteArray path = target;
    // The query is dropped before decoding, so an encoded '?' (%3F) stays part of the file name.
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    if (!path.startsWith('/'))
        return {};
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    // Checked after decoding, so %00 and %5C are refused as well as raw bytes.
    if (decoded.contains('\0') || decoded.contains('\\'))
        return {};
    const QString text = QString::fromUtf8(decoded);
    for (const QString& segment : text.split(QLatin1Char('/'))) {
        // Any '..' segment is refused, even one that would stay inside the root.
        if (segment == QLatin1String(".."))
            return {};
    }
    // Resolving links in the root itself lets it be compared with the file's canonical path below.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString candidate = canonicalRoot + text;
    QFileInfo info(candidate);
    if (info.isDir()) {
        // '/docs' naming a folder makes the caller redirect to '/docs/'; '/docs/' serves its
        // index.html.
        if (!text.endsWith(QLatin1Char('/'))) {
            *wantsSlash = true;
            return {};
        }
        info.setFile(candidate + QStringLiteral("index.html"));
    }
    const QString real = info.canonicalFilePath();
    // canonicalFilePath follows links and is empty for a missing file; requiring the root plus '/'
    // as prefix rejects a link out of the root and a sibling such as '/srv/www2' for root
    // '/srv/www'.
    if (real.isEmpty() || !info.isFile() || !real.startsWith(canonicalRoot + QLatin1Char('/')))
        return {};
    return real;
}

} // namespace

HttpAnswer ErrorAnswer(int status)
{
    return page(status);
}

QByteArray EntityTag(const QDateTime& modified, qint64 size)
{
    // Both numbers are in hex: a file modified at 4096 s with 255 bytes gets "1000-ff".
    return '"' + QByteArray::number(modified.toSecsSinceEpoch(), 16) + '-' +
           QByteArray::number(size, 16) + '"';
}

bool ParseRequestHead(const QByteArray& head, HttpRequestHead* request, bool* keepAlive)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    // The request line must have exactly three parts split on single spaces, with an HTTP/1.x
    // version; a doubled space makes it malformed.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return false;
    request->method = requestLine[0];
    request->target = requestLine[1];
    *keepAlive = requestLine[2] == "HTTP/1.1";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines are split on '\n' and trimmed, so CRLF endings and the closing empty line pass.
        if (line.isEmpty())
            continue;
        // A non-empty line with no name before a colon makes the whole head malformed.
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "range")
            request->range = value;
        else if (name == "if-range")
            request->ifRange = value;
        else if (name == "connection")
            *keepAlive =
                value.toLower() == "keep-alive" || (*keepAlive && value.toLower() != "close");
    }
    return true;
}

HttpAnswer AnswerRequest(const QString& root, const HttpRequestHead& request)
{
    const bool head = request.method == "HEAD";
    // Any other method gets 405 with its page and an Allow header naming the two accepted.
    if (request.method != "GET" && !head) {
        HttpAnswer a = page(405);
        a.headers += "Allow: GET, HEAD\r\n";
        return a;
    }
    bool wantsSlash = false;
    const QString path = resolve(root, request.target, &wantsSlash);
    if (wantsSlash) {
        HttpAnswer a = page(301);
        // The query is left out of Location, so '/docs?x' redirects to '/docs/'.
        QByteArray location = request.target;
        if (const qsizetype q = location.indexOf('?'); q >= 0)
            location.truncate(q);
        a.headers += "Location: " + location + "/\r\n";
        a.sendBody = !head;
        return a;
    }
    if (path.isEmpty()) {
        HttpAnswer a = page(404);
        a.sendBody = !head;
        return a;
    }

    const QFileInfo info(path);
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    const QByteArray etag = EntityTag(modified, size);
    const QByteArray lastModified = httpDate(modified);

    HttpAnswer a;
    a.filePath = path;
    a.sendBody = !head;
    a.headers = "Content-Type: " + contentType(path) + "\r\nLast-Modified: " + lastModified +
                "\r\nETag: " + etag + "\r\nAccept-Ranges: bytes\r\n";
    a.offset = 0;
    a.length = size;

    // A range of another version of the file would mix two versions: If-Range that names
    // neither validator gets the whole file.
    const bool rangeAllowed =
        request.ifRange.isEmpty() || request.ifRange == etag || request.ifRange == lastModified;
    // A header parseRange cannot use falls through to the whole file with status 200, like a
    // missing one.
    if (!request.range.isEmpty() && rangeAllowed) {
        if (const auto range = parseRange(request.range, size)) {
            if (range->first > range->last) {
                HttpAnswer refused = page(416);
                refused.headers += "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
                refused.sendBody = !head;
                return refused;
            }
            a.status = 206;
            a.offset = range->first;
            // Both ends are inclusive: bytes 0-99 give a length of 100.
            a.length = range->last - range->first + 1;
            a.headers += "Content-Range: bytes " + QByteArray::number(range->first) + '-' +
                         QByteArray::number(range->last) + '/' + QByteArray::number(size) + "\r\n";
        }
    }
    return a;
}
