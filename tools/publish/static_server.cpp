/*
 * Serves files over HTTP on the local machine, one Connection object per accepted socket. Each
 * Connection buffers incoming bytes, cuts off one request head at a time, asks AnswerRequest what
 * to send, writes the status line and headers, then sends the body from memory or streams it from
 * a file. File bodies are read in chunks driven by the socket's bytesWritten signal and, when a
 * rate cap is set, by a timer that refills a byte allowance. A new head is parsed only after the
 * previous answer is fully queued, so pipelined requests are answered in order. Each answer is
 * reported through the server's answered signal.
 */
#include "static_server.h"

#include "http_answer.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Buffered bytes without a blank line beyond this count get a 400 and a closed connection.
constexpr qsizetype kMaxHead = 16 * 1024;
// Most bytes read from the file per step; also the write-queue level below which more is read.
constexpr qint64 kChunk = 256 * 1024;
// Refill period of the rate allowance when bytesPerSecond is set.
constexpr int kTickMs = 50;

// One client connection: reads a request head, answers it, then the next, one at a time.
class Connection : public QObject
{
public:
    // The Connection is a child of its socket, and the socket is deleted after it disconnects, so
    // each Connection lives exactly as long as its socket.
    Connection(QTcpSocket* socket, const StaticServer::Options& options, StaticServer* server)
        : QObject(socket), m_socket(socket), m_options(options), m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readRequests);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::sendMore);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_options.bytesPerSecond > 0) {
            m_tick.setInterval(kTickMs);
            connect(&m_tick, &QTimer::timeout, this, [this] {
                // Each tick adds a twentieth of the rate, capped at one second's worth: with
                // 100000 bytes per second a tick adds 5000, and an idle connection holds at most
                // 100000. The allowance starts at 0, so a capped body waits for the first tick.
                m_allowance = std::min(m_allowance + m_options.bytesPerSecond * kTickMs / 1000,
                                       m_options.bytesPerSecond);
                sendMore();
            });
            m_tick.start();
        }
    }

private:
    void readRequests()
    {
        m_pending += m_socket->readAll();
        answerNext();
    }

    void answerNext()
    {
        // While a file body is still going out, or the connection is closing, further requests
        // stay in m_pending; sendMore and finishAnswer lead back here.
        if (m_file || m_closing)
            return;
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        // No complete head yet: wait for more bytes, unless the buffer has grown past kMaxHead.
        if (end < 0) {
            if (m_pending.size() > kMaxHead)
                refuse();
            return;
        }
        const QByteArray head = m_pending.left(end);
        // Drops the head and its four-byte blank line; whatever follows stays for the next
        // request.
        m_pending.remove(0, end + 4);
        HttpRequestHead request;
        // Parsing also sets m_keepAlive from the request, which decides what finishAnswer does.
        if (!ParseRequestHead(head, &request, &m_keepAlive)) {
            refuse();
            return;
        }
        HttpAnswer answer = AnswerRequest(m_options.root, request);
        std::unique_ptr<QFile> file;
        // A file is opened only when a body will be sent, so HEAD answers keep their file length
        // without reading. If the file cannot be opened or sought to the range start, the answer
        // becomes a 404.
        if (!answer.filePath.isEmpty() && answer.sendBody) {
            file = std::make_unique<QFile>(answer.filePath);
            if (!file->open(QIODevice::ReadOnly) || !file->seek(answer.offset)) {
                answer = ErrorAnswer(404);
                file.reset();
            }
        }
        // Joined, not formatted: a request target may hold "%1".
        emit m_server->answered(QString::fromLatin1(request.method) + QLatin1Char(' ') +
                                QString::fromUtf8(request.target) + QLatin1Char(' ') +
                                QString::number(answer.status) + QLatin1Char(' ') +
                                QString::number(answer.sendBody ? answer.length : 0));
        // Content-Length is the answer's length even for HEAD, where no body follows.
        m_socket->write(statusAndHeaders(answer));
        if (!answer.sendBody) {
            finishAnswer();
            return;
        }
        // Without a file, the body is already in memory, such as an error page.
        if (!file) {
            m_socket->write(answer.body);
            finishAnswer();
            return;
        }
        m_file = std::move(file);
        // m_left counts the body bytes still owed to the client.
        m_left = answer.length;
        sendMore();
    }

    QByteArray statusAndHeaders(const HttpAnswer& answer) const
    {
        // The C locale keeps day and month names in English whatever the system locale is.
        return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + ReasonPhrase(answer.status) +
               "\r\nServer: marovia-publish\r\nDate: " +
               QLocale::c()
                   .toString(QDateTime::currentDateTimeUtc(),
                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                   .toLatin1() +
               "\r\nContent-Length: " + QByteArray::number(answer.length) + "\r\n" +
               answer.headers + "Connection: " + (m_keepAlive ? "keep-alive" : "close") +
               "\r\n\r\n";
    }

    void sendMore()
    {
        if (!m_file)
            return;
        // Only a little ahead of the socket, so that a large file never sits in memory.
        while (m_left > 0 && m_socket->bytesToWrite() < kChunk) {
            qint64 want = std::min(kChunk, m_left);
            if (m_options.bytesPerSecond > 0) {
                // Under a cap, no more than the allowance is read; at zero the timer's next tick
                // resumes sending.
                want = std::min(want, m_allowance);
                if (want <= 0)
                    return;
            }
            const QByteArray bytes = m_file->read(want);
            if (bytes.isEmpty()) {
                // The file shrank under us: the stated length cannot be kept.
                m_closing = true;
                m_socket->disconnectFromHost();
                return;
            }
            // The allowance and m_left go down by what was actually read, which may be less than
            // asked.
            m_allowance -= bytes.size();
            m_left -= bytes.size();
            m_socket->write(bytes);
        }
        // Once every owed byte is queued, the file is closed and the next request may start.
        if (m_left == 0) {
            m_file.reset();
            finishAnswer();
        }
    }

    void finishAnswer()
    {
        if (!m_keepAlive) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // The next request is taken up from the event loop rather than by a nested call, so a long
        // run of pipelined requests does not deepen the call stack. QPointer covers the Connection
        // being deleted with its socket before the call runs.
        QTimer::singleShot(0, this, [self = QPointer<Connection>(this)] {
            if (self)
                self->answerNext();
        });
    }

    void refuse()
    {
        const HttpAnswer answer = ErrorAnswer(400);
        // A refused request always ends the connection, so the header says close.
        m_keepAlive = false;
        m_socket->write(statusAndHeaders(answer) + answer.body);
        m_closing = true;
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    StaticServer::Options m_options;
    StaticServer* m_server;
    // Received bytes not yet parsed into a request head.
    QByteArray m_pending;
    bool m_keepAlive = true;
    // Set once a disconnect is under way; answerNext then parses nothing more.
    bool m_closing = false;
    // Non-null only while a file body is being streamed.
    std::unique_ptr<QFile> m_file;
    qint64 m_left = 0;
    // Bytes that may still be sent under the rate cap; unused when no cap is set.
    qint64 m_allowance = 0;
    QTimer m_tick;
};

} // namespace

StaticServer::StaticServer(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    connect(&m_server, &QTcpServer::newConnection, this, &StaticServer::accept);
}

bool StaticServer::listen()
{
    // Bound to the loopback address only; port 0 lets the system choose a free port.
    return m_server.listen(QHostAddress::LocalHost, m_options.port);
}

void StaticServer::accept()
{
    // Takes every pending connection, because one newConnection signal may stand for several.
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        new Connection(socket, m_options, this);
}
