#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// How a static server answers one request for a file below its root, decided from the request
// line and headers alone: the status, the headers, and which bytes of which file follow.
struct HttpAnswer
{
    int status = 200;
    QByteArray headers;   // every header line, each ended by CRLF, without the status line
    QString filePath;     // empty: the body is `body`
    QByteArray body;      // a short page for errors
    qint64 offset = 0;    // of the file's bytes sent
    qint64 length = 0;    // bytes of the body (the file's part, or body.size())
    bool sendBody = true; // false for HEAD
};

struct HttpRequestHead
{
    QByteArray method;
    QByteArray target;
    QByteArray range;   // the Range header, empty without one
    QByteArray ifRange; // the If-Range header, empty without one
};

// Parses a request head (the lines up to the empty one); false for anything malformed.
bool ParseRequestHead(const QByteArray& head, HttpRequestHead* request, bool* keepAlive);

// The answer for a request to the files below `root`. A path that leaves the root, by "..",
// by an encoded separator or by a link, is not found.
HttpAnswer AnswerRequest(const QString& root, const HttpRequestHead& request);

// The status line's text for the statuses the server gives.
QByteArray ReasonPhrase(int status);

// A short page for an error status (400, 404, 405, 416).
HttpAnswer ErrorAnswer(int status);

// nginx's strong validator of a file: "<mtime in hex>-<size in hex>", quotes included.
QByteArray EntityTag(const QDateTime& modified, qint64 size);
