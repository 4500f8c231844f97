/*
 * Starts the publish tool's serve command on a temporary folder and talks raw HTTP/1.1 to it over
 * local sockets. The tests check whole and ranged file replies, refusal of names that leave the
 * root, HEAD, other methods and pipelined requests. The download code also runs against the server
 * to show that a stopped transfer resumes. readReply() parses one reply out of a buffer that the
 * caller keeps, so several replies can be read from one connection in order. The last test runs
 * the tool with wrong command lines and checks exit codes and messages.
 */
#include "common/http_download.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kTool = QStringLiteral(PUBLISH_TOOL_PATH);

struct Reply
{
    int status = 0;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        // An absent header reads as an empty array, which tests compare directly, as with
        // content-range on a 200 reply.
        const auto found = headers.find(name);
        return found == headers.end() ? QByteArray() : found->second;
    }
};

// Reads one reply from a socket: the head, then exactly Content-Length bytes (none for HEAD).
Reply readReply(QTcpSocket& socket, bool head, QByteArray& data)
{
    // All waiting shares one 10-second deadline. On timeout the status stays 0 or the body is cut
    // short, so the caller's checks fail rather than hang.
    Reply reply;
    QDeadlineTimer deadline(10000);
    qsizetype end = -1;
    while ((end = data.indexOf("\r\n\r\n")) < 0 && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    if (end < 0)
        return reply;
    // Lines split on '\n' keep a trailing '\r', which trimmed() removes from names and values. The
    // first line's second word gives the status: 'HTTP/1.1 206 Partial Content' gives 206.
    const QList<QByteArray> lines = data.left(end).split('\n');
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        reply.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    // A HEAD reply announces the length a GET would send but sends no body, so reading must not
    // wait for one.
    const qint64 length = head ? 0 : reply.header("content-length").toLongLong();
    data.remove(0, end + 4);
    while (data.size() < length && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    // What follows belongs to the next reply on the connection.
    reply.body = data.left(length);
    data.remove(0, length);
    return reply;
}

Reply exchange(int port, const QByteArray& request, bool head = false)
{
    // Opens a fresh connection per call; a connect that gets no answer gives a default Reply with
    // status 0.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray buffer;
    return readReply(socket, head, buffer);
}

QByteArray get(const QByteArray& target, const QByteArray& headers = {})
{
    // Each extra header must end in \r\n itself; the last \r\n closes the head.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

class ServeTest : public ::testing::Test
{
protected:
    TempDir root;
    // Four thousand bytes of four-digit counters ('0000', '0001' and so on), so any range can be
    // checked by offset: bytes 4 to 11 read '00010002'.
    QByteArray data = [] {
        QByteArray d;
        for (int i = 0; i < 1000; ++i)
            d += QByteArray::number(i).rightJustified(4, '0');
        return d;
    }();

    void SetUp() override
    {
        // Inherited by the tool process the test starts, turning off its leak check.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        root.write(QStringLiteral("srv/launcher/patch/patch2.zip"), data);
        root.write(QStringLiteral("srv/index.html"), "<html>home</html>");
        // Lies beside srv, the folder served, not inside it, so any reply showing its text means
        // the root was escaped.
        root.write(QStringLiteral("secret.txt"), "outside the root");
    }
};

TEST_F(ServeTest, AnswersFilesAndRangesAsNginxDoes)
{
    ServedRelease served(kTool, root.file(QStringLiteral("srv")));
    ASSERT_GT(served.port(), 0) << "serve printed no address";
    const QFileInfo file(root.file(QStringLiteral("srv/launcher/patch/patch2.zip")));
    // The expected tag is the modification time in seconds in hex, a dash, then the size in hex;
    // the size 4000 is fa0.
    const QByteArray etag = '"' + QByteArray::number(file.lastModified().toSecsSinceEpoch(), 16) +
                            "-" + QByteArray::number(file.size(), 16) + '"';
    const QByteArray path = "/launcher/patch/patch2.zip?1234";

    struct Case
    {
        const char* what;
        QByteArray headers;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // A range that reaches past the end is cut at byte 3999, and one starting at 4000 gets 416.
    // The If-Range tag "0-fa0" has the right size but time 0, so it names another version and the
    // whole file comes back.
    const Case cases[] = {
        {"whole", {}, 200, data, {}},
        {"from..to", "Range: bytes=4-11\r\n", 206, data.mid(4, 8), "bytes 4-11/4000"},
        {"from..", "Range: bytes=3990-\r\n", 206, data.mid(3990), "bytes 3990-3999/4000"},
        {"last n", "Range: bytes=-6\r\n", 206, data.right(6), "bytes 3994-3999/4000"},
        {"to past the end", "Range: bytes=3998-9999\r\n", 206, data.right(2),
         "bytes 3998-3999/4000"},
        {"past the end", "Range: bytes=4000-\r\n", 416, {}, "bytes */4000"},
        {"if-range matching", "Range: bytes=10-\r\nIf-Range: " + etag + "\r\n", 206, data.mid(10),
         "bytes 10-3999/4000"},
        {"if-range of another version",
         "Range: bytes=10-\r\nIf-Range: \"0-fa0\"\r\n",
         200,
         data,
         {}},
        {"malformed range", "Range: lines=1-2\r\n", 200, data, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = exchange(served.port(), get(path, c.headers));
        EXPECT_EQ(reply.status, c.status);
        // A 416 body is not fixed, so only its declared length is checked against what arrived.
        if (c.status != 416) {
            EXPECT_EQ(reply.body, c.body);
        }
        EXPECT_EQ(reply.header("content-length").toLongLong(),
                  c.status == 416 ? reply.body.size() : c.body.size());
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(reply.header("etag"), etag);
            EXPECT_EQ(reply.header("accept-ranges"), "bytes");
            EXPECT_FALSE(reply.header("last-modified").isEmpty());
        }
    }
}

TEST_F(ServeTest, NamesOutsideTheRootOrNotThereAreNotFound)
{
    // A link inside the root that leads to a file outside it must be refused like a path with
    // '..'.
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("secret.txt")),
                            root.file(QStringLiteral("srv/link-out.txt"))));
    ServedRelease served(kTool, root.file(QStringLiteral("srv")));
    ASSERT_GT(served.port(), 0);
    struct Case
    {
        QByteArray target;
        int status;
    };
    // Encoded dots and slashes, an encoded NUL before a harmless extension, and a target not
    // starting with '/' must all end as 404.
    const Case cases[] = {
        {"/nothing.zip", 404},
        {"/../secret.txt", 404},
        {"/launcher/%2e%2e/%2E%2E/secret.txt", 404},
        {"/launcher/..%2f..%2fsecret.txt", 404},
        {"/link-out.txt", 404},
        {"/launcher/patch/patch2.zip%00.txt", 404},
        {"/", 200},
        {"/launcher", 301},
        {"no-slash", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.constData());
        const Reply reply = exchange(served.port(), get(c.target));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.body.contains("outside the root"));
    }
    // A folder named without its slash redirects to the same name with one.
    EXPECT_EQ(exchange(served.port(), get("/launcher")).header("location"), "/launcher/");
}

TEST_F(ServeTest, HeadOtherMethodsAndOneConnectionForSeveralRequests)
{
    ServedRelease served(kTool, root.file(QStringLiteral("srv")));
    ASSERT_GT(served.port(), 0);
    // head=true keeps readReply from waiting for the 4000 bytes that Content-Length announces.
    const Reply head = exchange(
        served.port(), "HEAD /launcher/patch/patch2.zip HTTP/1.1\r\nHost: x\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "4000");
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(exchange(served.port(), "POST / HTTP/1.1\r\nHost: x\r\n\r\n").status, 405);
    EXPECT_EQ(exchange(served.port(), "nonsense\r\n\r\n").status, 400);

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(served.port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Both requests go out in one write. The shared buffer carries whatever the first readReply
    // read past its reply into the second call.
    socket.write(get("/launcher/patch/patch2.zip", "Range: bytes=0-3\r\n") + get("/index.html"));
    QByteArray buffer;
    const Reply first = readReply(socket, false, buffer);
    const Reply second = readReply(socket, false, buffer);
    EXPECT_EQ(first.body, "0000");
    EXPECT_EQ(second.body, "<html>home</html>");
}

TEST_F(ServeTest, OurDownloadResumesAgainstIt)
{
    // 3 << 20 bytes, which the final comparison checks byte by byte against the resumed file.
    QByteArray big(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 3);
    root.write(QStringLiteral("srv/Quorlin_64.zip"), big);
    ServedRelease served(kTool, root.file(QStringLiteral("srv")),
                         {QStringLiteral("--rate"), QStringLiteral("8M")});
    ASSERT_GT(served.port(), 0);

    // A partial file of an earlier, stopped transfer.
    DownloadRequest request;
    request.url = served.url(QStringLiteral("/Quorlin_64.zip"));
    request.localPath = root.file(QStringLiteral("client.zip"));
    request.resume = true;
    std::stop_source stop;
    // Asks to stop once more than half has been reported done, that is over 1572864 of 3145728
    // bytes, leaving a partial client.zip.
    JobProgressSink halfway = [&](const JobProgress& p) {
        if (p.done > big.size() / 2)
            stop.request_stop();
    };
    const DownloadResult stopped = DownloadFile(request, halfway, stop.get_token());
    ASSERT_EQ(stopped.kind, DownloadResult::Kind::Stopped) << stopped.error.toStdString();

    // The same request again, with resume set, must report that it continued and must end with the
    // whole file.
    const DownloadResult resumed = DownloadFile(request);
    ASSERT_TRUE(resumed.ok()) << resumed.error.toStdString();
    EXPECT_TRUE(resumed.resumed);
    EXPECT_EQ(root.read(QStringLiteral("client.zip")), big);
}

TEST(PublishCommandLine, ExitCodesSayWhatWentWrong)
{
    qputenv("ASAN_OPTIONS", "detect_leaks=0");
    TempDir dir;
    dir.write(QStringLiteral("file"), "x");
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char* saying;
    };
    // Usage errors exit 2, failures on the given files or folders exit 1, and help exits 0.
    // `saying` is looked for in both output streams together.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"unpack"}, 2, "unknown command"},
        {{"--help"}, 0, "Usage: marovia-publish"},
        {{"patch", "--help"}, 0, "--version"},
        {{"patch", "--from", dir.path()}, 2, "missing --to, --version, --out"},
        {{"patch", "--bogus"}, 2, "Unknown option"},
        {{"patch", "--from", dir.file("none"), "--to", dir.path(), "--version", "2", "--out",
          dir.file("srv")},
         1,
         "not a folder"},
        {{"client", "--tree", dir.path(), "--arch", "64", "--out", dir.file("srv")},
         1,
         "Brennick.exe"},
        {{"serve"}, 2, "one SERVER_ROOT"},
        {{"serve", dir.file("file")}, 1, "is not a folder"},
        {{"serve", dir.path(), "--rate", "fast"}, 2, "--rate"},
        {{"serve", dir.path(), "--port", "70000"}, 2, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess tool;
        tool.start(kTool, c.arguments);
        ASSERT_TRUE(tool.waitForFinished(20000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
        EXPECT_TRUE(said.contains(c.saying)) << said.constData();
    }
}

} // namespace
