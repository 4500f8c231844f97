/*
 * Exercises DownloadFile against a local TestHttpServer that serves files from one temporary
 * directory and can inject faults (error statuses, redirects, connections cut halfway, stalls,
 * responses without a length) and answer with chosen validators. Each test writes a served file,
 * downloads it into a second temporary directory, then checks the stored bytes, the
 * DownloadResult's kind, status and flags, the requests the server recorded (target, query, Range,
 * If-Range, user agent) and the progress events collected by Display. The resume tests leave
 * partial files and a ".part-info" side file beside the target to steer the choice between
 * continuing and starting over. Some tests change process-wide state (the file size limit, the
 * SIGXFSZ handler, the Qt message handler) and put it back afterwards.
 */
#include "common/http_download.h"

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <mutex>
#include <stop_token>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <curl/curl.h>
#include <sys/resource.h>

namespace {

using Behaviour = TestHttpServer::Behaviour;
using Kind = DownloadResult::Kind;

// Builds `size` bytes whose value depends on the position, (i * 7 + i / 251) & 0xFF, so a block
// stored at the wrong offset or twice shows up as a mismatch; for example i = 251 gives (1757 + 1)
// & 255 = 222.
QByteArray patternBytes(int size)
{
    // Qt::Uninitialized skips the zero fill, since the loop sets every byte anyway.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Records every progress event of a transfer as (bytes done, total).
struct Display
{
    // One (done, total) pair per event, in arrival order, for checking the first and last
    // positions of the bar.
    std::vector<std::pair<qint64, qint64>> bar;
    // The whole events, kept for checks on phase, elapsed time and whether any progress came at
    // all.
    std::vector<JobProgress> events;

    // The sink captures `this`, so the Display must outlive the download; resetting it with
    // `display = {}` keeps the same object, so sinks made later still point at it.
    JobProgressSink progress()
    {
        return [this](const JobProgress& event) {
            events.push_back(event);
            bar.emplace_back(event.done, event.total);
        };
    }
};

// Only the URL, the path and the retry list are set; every other field keeps DownloadRequest's
// default.
DownloadRequest requestFor(const QString& url, const QString& localPath)
{
    DownloadRequest request;
    request.url = url;
    request.localPath = localPath;
    request.retryDelaysMs.clear(); // one attempt, unless a test asks for more
    return request;
}

// `served` is declared before `server`, so the directory exists when the server is built on its
// path, and the reverse order of destruction removes the server before its directory.
class DownloadFileTest : public ::testing::Test
{
protected:
    TempDir served;
    TempDir local;
    TestHttpServer server{served.path()};
    Display display;

    // The relative URL is appended to baseUrl() with no separator, so callers pass it without a
    // leading slash.
    DownloadRequest request(const QString& relativeUrl, const QString& localName = "out.bin")
    {
        return requestFor(server.baseUrl() + relativeUrl, local.file(localName));
    }
    // Downloads with the fixture's Display as the sink, so each test can inspect the progress
    // events afterwards.
    DownloadResult fetch(const QString& relativeUrl, const QString& localName = "out.bin")
    {
        return DownloadFile(request(relativeUrl, localName), display.progress());
    }
};

TEST_F(DownloadFileTest, WritesTheBodyAndReportsProgressToTheExactEnd)
{
    // Three MiB plus 17 bytes, so the body is not a round size and the last event has to count an
    // uneven tail.
    const QByteArray body = patternBytes(3 * 1024 * 1024 + 17);
    served.write("patch/p.zip", body);

    const DownloadResult result = fetch("patch/p.zip");

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(local.read("out.bin"), body);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_FALSE(result.resumed);
    ASSERT_FALSE(display.bar.empty());
    // The first event shows nothing done out of the full length, so the total is known before any
    // byte is counted.
    EXPECT_EQ(display.bar.front(), std::make_pair(qint64(0), qint64(body.size())));
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
    // Every event is in the Download phase, and neither the byte count nor the elapsed time ever
    // goes back.
    for (size_t i = 0; i < display.events.size(); ++i) {
        EXPECT_EQ(display.events[i].phase, JobPhase::Download);
        if (i > 0) {
            EXPECT_GE(display.events[i].done, display.events[i - 1].done);
            EXPECT_GE(display.events[i].elapsedMs, display.events[i - 1].elapsedMs);
        }
    }
}

TEST_F(DownloadFileTest, EmptyBodyGivesAnEmptyFile)
{
    // An empty body must still create the file, and its final event is (0, 0) rather than no event
    // at all.
    served.write("empty", "");
    ASSERT_TRUE(fetch("empty").ok());
    EXPECT_TRUE(local.exists("out.bin"));
    EXPECT_EQ(QFileInfo(local.file("out.bin")).size(), 0);
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(0), qint64(0)));
}

TEST_F(DownloadFileTest, ReplacesAnExistingFile)
{
    served.write("v.xml", "new");
    // The old content is longer than the new, so a file that was only overwritten and not
    // truncated would keep a tail and fail the comparison.
    local.write("out.bin", "an older and longer content");
    ASSERT_TRUE(fetch("v.xml").ok());
    EXPECT_EQ(local.read("out.bin"), QByteArray("new"));
}

TEST_F(DownloadFileTest, AppendsTheCacheBreakerAndSendsTheApplicationTitle)
{
    served.write("v.xml", "x");
    ASSERT_TRUE(fetch("v.xml").ok());

    const auto requests = server.requestsFor("/v.xml");
    ASSERT_EQ(requests.size(), 1u);
    // The whole query must be the cache-breaking number; std::stoi throws if it does not start
    // with digits, which fails the test.
    const int n = std::stoi(requests[0].query);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 32767);
    EXPECT_EQ(QString::fromStdString(requests[0].userAgent), ApplicationTitle());
    // In this test binary the application title is the test's own name, so the user agent check
    // compares against a known value.
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("http_download_test"));
}

// The fixture server refuses a second '?', so this one reads the raw request line.
TEST(DownloadFileQuery, UrlWithAQueryGetsASecondQuestionMark)
{
    // A raw loopback listener bound to port 0 lets the kernel choose a free port, which
    // getsockname then reads back into `addr` for the URL.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    std::string requestLine;
    // The peer reads until the blank line that ends the headers, keeps only the request line, and
    // answers with a one-byte body so the download can succeed.
    std::thread peer([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        std::string got;
        char buf[1024];
        while (got.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof(buf));
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        // If no CRLF came, find returns npos and substr keeps everything that was read.
        requestLine = got.substr(0, got.find("\r\n"));
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx";
        (void)!::write(c, reply.data(), reply.size());
        ::close(c);
    });

    TempDir local;
    DownloadRequest oneRequest =
        requestFor(QStringLiteral("http://127.0.0.1:%1/v.xml?lang=zh").arg(ntohs(addr.sin_port)),
                   local.file("v.xml"));
    oneRequest.connections = 1; // the peer answers a single request, so no HEAD comes first
    const DownloadResult result = DownloadFile(oneRequest);
    // Joining before the checks makes sure the peer has finished writing `requestLine`.
    peer.join();
    ::close(listener);

    EXPECT_TRUE(result.ok());
    // The original query must be kept as sent, with the cache-breaking number added after a second
    // '?' and the digits followed directly by the HTTP version.
    EXPECT_TRUE(QString::fromStdString(requestLine)
                    .contains(QRegularExpression(R"(^GET /v\.xml\?lang=zh\?\d{1,5} HTTP)")))
        << requestLine;
}

TEST(CacheBreakingNumber, IsStableWithinASecondAndInRange)
{
    // For each sample time the number is the same on two calls and lies in 0..32767; the last
    // check shows that two adjacent seconds give different numbers.
    for (std::time_t t : {std::time_t(0), std::time_t(1765800000), std::time_t(2147483647)}) {
        EXPECT_EQ(CacheBreakingNumber(t), CacheBreakingNumber(t));
        EXPECT_GE(CacheBreakingNumber(t), 0);
        EXPECT_LE(CacheBreakingNumber(t), 32767);
    }
    EXPECT_NE(CacheBreakingNumber(1765800000), CacheBreakingNumber(1765800001));
}

TEST_F(DownloadFileTest, FollowsRedirects)
{
    served.write("real.zip", "zipdata");
    // The redirect answers for /moved.zip, and the stored file must hold the target's body, not
    // the redirect response.
    server.setFault("/moved.zip", TestHttpServer::Fault::redirect("/real.zip"));
    ASSERT_TRUE(fetch("moved.zip").ok());
    EXPECT_EQ(local.read("out.bin"), QByteArray("zipdata"));
}

// Runs the same test once for each status given to INSTANTIATE_TEST_SUITE_P.
class HttpErrorStatusTest : public DownloadFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HttpErrorStatusTest, IsANetworkErrorNamingTheStatus)
{
    const int status = GetParam();
    server.setFault("/launcher/ver.xml", TestHttpServer::Fault::withStatus(status));

    const DownloadResult result = fetch("launcher/ver.xml");

    // The status must be both reported in httpStatus and named in the error text.
    EXPECT_EQ(result.kind, Kind::Network);
    EXPECT_EQ(result.httpStatus, status);
    EXPECT_TRUE(result.error.contains(QString::number(status))) << result.error.toStdString();
    // The error page is not stored as if it were the file.
    EXPECT_FALSE(local.exists("out.bin"));
    // No progress is reported for an error status, so a display never shows a transfer that did
    // not begin.
    EXPECT_TRUE(display.events.empty());
}

// Covers both client errors (4xx) and server errors (5xx).
INSTANTIATE_TEST_SUITE_P(Statuses, HttpErrorStatusTest, ::testing::Values(400, 403, 404, 500, 503));

TEST_F(DownloadFileTest, MissingFileOnTheServerIsANetworkError)
{
    // No fault is set here: the server simply has no such file.
    EXPECT_EQ(fetch("nothing-here.zip").kind, Kind::Network);
    EXPECT_FALSE(local.exists("out.bin"));
}

TEST_F(DownloadFileTest, CutConnectionKeepsThePartialFile)
{
    const QByteArray body = patternBytes(2 * 1024 * 1024);
    served.write("big.zip", body);
    // The server sends part of the 2 MiB body and then drops the connection.
    server.setFault("/big.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway));

    const DownloadResult result = fetch("big.zip");

    EXPECT_EQ(result.kind, Kind::Network);
    const QByteArray partial = local.read("out.bin");
    EXPECT_GT(partial.size(), 0);
    EXPECT_LT(partial.size(), body.size());
    // What was kept must be exactly the start of the body.
    EXPECT_EQ(partial, body.left(partial.size()));
    // The last event shows every byte that came.
    ASSERT_FALSE(display.bar.empty());
    // The total in the last event is still the full length announced by the server, not the
    // partial size.
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(partial.size()), qint64(body.size())));
}

TEST_F(DownloadFileTest, AnAddressWithASpaceIsSentEscaped)
{
    served.write("launcher/patch/patch 13.zip", "patch");

    const DownloadResult result = fetch("launcher/patch/patch 13.zip");

    // The space must be escaped as %20 in the request target, and the target still ends with the
    // cache-breaking query.
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(local.read("out.bin"), QByteArray("patch"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(requests[0].target)
                    .contains(QRegularExpression(R"(^/launcher/patch/patch%2013\.zip\?\d{1,5}$)")))
        << requests[0].target;
}

TEST_F(DownloadFileTest, EscapesAlreadyInTheAddressAreKept)
{
    served.write("a b.zip", "x");
    // An address that is already escaped is sent as it is: the request succeeds only if the
    // server, decoding %20, finds "a b.zip", and the target still begins with "/a%20b.zip?".
    ASSERT_TRUE(fetch("a%20b.zip").ok());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].target.starts_with("/a%20b.zip?"))
        << server.requests()[0].target;
}

// A write that fails after the transfer has begun is the local file's fault, not the network's:
// the caller learns that the disk was the trouble.
void expectWriteFailure(const DownloadResult& result, const Display& display)
{
    // The error text must not be libcurl's own "Failure writing output" message, and at least one
    // progress event must have come, because the transfer had already begun.
    EXPECT_EQ(result.kind, Kind::LocalFile) << result.error.toStdString();
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(result.error.contains(QStringLiteral("Failure writing output")));
    EXPECT_FALSE(display.events.empty());
}

TEST_F(DownloadFileTest, ABodyThatCannotFitIsAFileErrorBeforeAnythingIsWritten)
{
    TempDir disk;
    // A tmpfs of 1 MiB (1 << 20 bytes); the test is skipped when the mount cannot be made.
    const TmpfsMount small(disk.path(), 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << small.error().toStdString();
    // A 4 MiB body cannot fit into 1 MiB, so DownloadFile must refuse before writing: no progress
    // events and no file left behind.
    served.write("Quorlin_64.zip", patternBytes(4 * 1024 * 1024));

    const DownloadResult result =
        DownloadFile(requestFor(server.baseUrl() + "Quorlin_64.zip", disk.file("Quorlin_64.tmp")),
                     display.progress());

    EXPECT_EQ(result.kind, Kind::LocalFile) << result.error.toStdString();
    EXPECT_TRUE(display.events.empty());
    EXPECT_FALSE(disk.exists("Quorlin_64.tmp"));
}

TEST_F(DownloadFileTest, AReplacedFileCountsAsFreeSpace)
{
    TempDir disk;
    const TmpfsMount small(disk.path(), 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << small.error().toStdString();
    // The old copy fills most of the disk; the new one fits once it is replaced.
    disk.write("ver.bin", QByteArray(700 * 1024, 'o'));
    // The old 700 KiB and the new 600 KiB together (1300 KiB) exceed the 1 MiB disk, while 600 KiB
    // alone fits, so the free-space check has to count the bytes that the replaced file will give
    // back.
    const QByteArray body = patternBytes(600 * 1024);
    served.write("ver.bin", body);

    const DownloadResult result = DownloadFile(
        requestFor(server.baseUrl() + "ver.bin", disk.file("ver.bin")), display.progress());

    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(disk.read("ver.bin"), body);
}

// The disk (here the file size limit of the process) refuses more after several blocks.
TEST_F(DownloadFileTest, AWriteFailureAfterSeveralBlocksIsAFileError)
{
    TempDir disk;
    const QByteArray body = patternBytes(4 * 1024 * 1024);
    served.write("Quorlin_64.zip", body);
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Lowers only the soft limit to 1 MiB, so the process can raise it back to `old` afterwards.
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const DownloadResult result =
        DownloadFile(requestFor(server.baseUrl() + "Quorlin_64.zip", disk.file("Quorlin_64.tmp")),
                     display.progress());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    expectWriteFailure(result, display);
    // Several blocks went to disk before it refused; what is there is the start of the body.
    const QByteArray stored = disk.read("Quorlin_64.tmp");
    // Between half of the 1 MiB limit and the whole body, and exactly its start, so several writes
    // did succeed before the disk refused.
    EXPECT_GE(stored.size(), 512 * 1024);
    EXPECT_LT(stored.size(), body.size());
    EXPECT_EQ(stored, body.left(stored.size()));
}

TEST_F(DownloadFileTest, AWriteFailureAtTheFirstBlockIsAFileError)
{
    // /dev/full takes the file's place: every write fails with "no space left".
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    // Writing into /dev/full itself means the very first write fails.
    served.write("big.zip", patternBytes(3 * 1024 * 1024));

    const DownloadResult result = DownloadFile(
        requestFor(server.baseUrl() + "big.zip", QStringLiteral("/dev/full")), display.progress());

    expectWriteFailure(result, display);
}

TEST_F(DownloadFileTest, AWriteFailureOfTheLastBytesIsAFileError)
{
    // Less than one block: the only write is the one that closes the file.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    // A body of a few dozen bytes, so the failure can only show when the file is finished.
    served.write("v.xml", "<v><LauncherVer>13</LauncherVer></v>");

    const DownloadResult result = DownloadFile(
        requestFor(server.baseUrl() + "v.xml", QStringLiteral("/dev/full")), display.progress());

    expectWriteFailure(result, display);
}

TEST_F(DownloadFileTest, ResponseWithoutLengthIsANetworkError)
{
    served.write("chunked.zip", patternBytes(10000));
    // The server answers without a Content-Length, and DownloadFile treats that as a network error
    // and keeps no file.
    server.setFault("/chunked.zip", TestHttpServer::Fault::of(Behaviour::NoLength));
    EXPECT_EQ(fetch("chunked.zip").kind, Kind::Network);
    EXPECT_FALSE(local.exists("out.bin"));
}

TEST_F(DownloadFileTest, StalledTransferEndsAsANetworkError)
{
    served.write("slow.zip", patternBytes(200000));
    // After a burst the server goes quiet for far longer than the one-second stall timeout set
    // below.
    server.setFault("/slow.zip", TestHttpServer::Fault::stall(10000));
    DownloadRequest slow = request("slow.zip");
    slow.stallTimeoutSec = 1;

    const auto start = std::chrono::steady_clock::now();
    const DownloadResult result = DownloadFile(slow, display.progress());

    EXPECT_EQ(result.kind, Kind::Network);
    EXPECT_EQ(result.curlCode, CURLE_OPERATION_TIMEDOUT);
    // The time bound shows that the stall timeout ended the transfer, which libcurl reports as
    // CURLE_OPERATION_TIMEDOUT, rather than the server giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // A burst followed by silence: the bar must show the burst, not lag behind it.
    ASSERT_FALSE(display.bar.empty());
    // The last event must match the bytes on disk, so the display is not left behind by the burst
    // that came before the silence.
    EXPECT_EQ(display.bar.back().first, QFileInfo(local.file("out.bin")).size());
    EXPECT_GT(display.bar.back().first, 0);
}

TEST(DownloadFileUnreachable, CreatesNoFileAndNamesTheCause)
{
    // A server started and destroyed in this scope leaves a port with no listener, so the
    // connection is refused.
    int port = 0;
    {
        TempDir root;
        TestHttpServer gone(root.path());
        port = gone.port();
    }
    TempDir local;
    Display display;
    const DownloadResult result =
        DownloadFile(requestFor(QStringLiteral("http://127.0.0.1:%1/launcher/ver.xml").arg(port),
                                local.file("ver.xml")),
                     display.progress());

    EXPECT_EQ(result.kind, Kind::Network);
    EXPECT_EQ(result.curlCode, CURLE_COULDNT_CONNECT);
    // No response came, so there is no HTTP status, and no progress or file results.
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(local.exists("ver.xml"));
    EXPECT_TRUE(display.events.empty());
}

TEST_F(DownloadFileTest, MissingLocalDirectoryIsAFileErrorAndReportsNoProgress)
{
    served.write("p.zip", "data");
    // The target's directory does not exist, so the failure is the local file's and no progress is
    // reported.
    const DownloadResult result = fetch("p.zip", "no/such/dir/p.zip");

    EXPECT_EQ(result.kind, Kind::LocalFile);
    EXPECT_TRUE(display.events.empty());
}

TEST_F(DownloadFileTest, RunsWithoutAnyDisplay)
{
    served.write("p.zip", patternBytes(100000));
    // Both a success and an error status must work when no progress sink is given.
    EXPECT_TRUE(DownloadFile(request("p.zip", "p.zip")).ok());
    server.setFault("/p.zip", TestHttpServer::Fault::withStatus(500));
    EXPECT_EQ(DownloadFile(request("p.zip", "p.zip")).kind, Kind::Network);
}

// Resuming: a download that broke off continues where it ended when the server still has the
// same file, and starts over otherwise.
class ResumeTest : public DownloadFileTest
{
protected:
    // Two MiB plus 5 bytes, large enough for a cut halfway to leave a partial file.
    const QByteArray body = patternBytes(2 * 1024 * 1024 + 5);

    // By default the served file has a strong ETag, so a partial download of it may be continued;
    // Validators hold an ETag and then a Last-Modified date.
    void SetUp() override
    {
        served.write("Quorlin_64.zip", body);
        server.setValidators("/Quorlin_64.zip", {"\"v1\"", {}});
    }

    // The same target file for every run, with resume on, so each run finds what the one before
    // left.
    DownloadRequest archive()
    {
        DownloadRequest r = request("Quorlin_64.zip", "Quorlin_64.tmp");
        r.resume = true;
        return r;
    }

    // A first download that the server cuts in the middle, leaving a partial file.
    qint64 cutFirstDownload()
    {
        // The 1 limits the cut to the first request, so later requests get the whole answer;
        // without it, as in ADroppedConnectionIsRetriedAFewTimesThenIsANetworkError, every request
        // is cut.
        server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway, 1));
        const DownloadResult first = DownloadFile(archive(), display.progress());
        EXPECT_EQ(first.kind, Kind::Network);
        const QByteArray partial = local.read("Quorlin_64.tmp");
        EXPECT_GT(partial.size(), 0);
        EXPECT_LT(partial.size(), body.size());
        EXPECT_EQ(partial, body.left(partial.size()));
        return partial.size();
    }

    // Writes a partial file and its side file by hand: the validator, a newline, then the total
    // that was expected.
    void writePart(const QByteArray& bytes, const QByteArray& validator, qint64 total)
    {
        local.write("Quorlin_64.tmp", bytes);
        local.write("Quorlin_64.tmp.part-info", validator + '\n' + QByteArray::number(total));
    }

    // The side file is removed once a download completes, so its presence shows that a partial
    // download is still open.
    bool partInfoLeft() const { return local.exists("Quorlin_64.tmp.part-info"); }
};

// One validator set the server sends, with the If-Range value the resumed request must carry.
struct ValidatorCase
{
    const char* name;
    TestHttpServer::Validators sent;
    std::string expectedIfRange;
};

class ResumeWithValidatorTest : public ResumeTest,
                                public ::testing::WithParamInterface<ValidatorCase>
{
};

TEST_P(ResumeWithValidatorTest, AfterACutConnectionAsksForTheRestAndEndsByteIdentical)
{
    server.setValidators("/Quorlin_64.zip", GetParam().sent);
    const qint64 partial = cutFirstDownload();
    EXPECT_TRUE(partInfoLeft());
    // Clears the first run's events, so the bar checks below see only the resumed run.
    display = {};

    const DownloadResult second = DownloadFile(archive(), display.progress());

    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(second.httpStatus, 206);
    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    EXPECT_FALSE(partInfoLeft());
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].range.empty());
    // The first request asks for the whole file, the second for everything from the partial size
    // onwards.
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(partial) + "-");
    EXPECT_EQ(requests[1].ifRange, GetParam().expectedIfRange);
    // The bar goes on from what was already there, out of the whole file.
    ASSERT_FALSE(display.bar.empty());
    // The resumed bar starts at the bytes already on disk, out of the full length, rather than at
    // zero.
    EXPECT_EQ(display.bar.front(), std::make_pair(partial, qint64(body.size())));
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
}

// The last argument names each instance after its case, so a failure names the validator set
// involved.
INSTANTIATE_TEST_SUITE_P(
    Validators, ResumeWithValidatorTest,
    ::testing::Values(
        ValidatorCase{"ETag", {"\"v1\"", {}}, "\"v1\""},
        ValidatorCase{
            "LastModified", {{}, "Tue, 15 Dec 2026 10:00:00 GMT"}, "Tue, 15 Dec 2026 10:00:00 GMT"},
        ValidatorCase{"ETagBeforeDate", {"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT"}, "\"v1\""},
        // If-Range needs a strong validator: a weak ETag leaves the date.
        ValidatorCase{"WeakETagLeavesTheDate",
                      {"W/\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT"},
                      "Tue, 15 Dec 2026 10:00:00 GMT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResumeTest, AFileChangedOnTheServerStartsOver)
{
    cutFirstDownload();
    // New content with a different length and a new ETag, so the remembered validator no longer
    // matches.
    const QByteArray changed = patternBytes(3 * 1024 * 1024).right(3 * 1024 * 1024 - 3);
    served.write("Quorlin_64.zip", changed);
    server.setValidators("/Quorlin_64.zip", {"\"v2\"", {}});

    const DownloadResult second = DownloadFile(archive(), display.progress());

    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_FALSE(second.resumed);
    EXPECT_EQ(local.read("Quorlin_64.tmp"), changed);
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    // The stale validator is still sent as If-Range; the server answers with the whole new file,
    // which then replaces the partial one.
    EXPECT_EQ(requests[1].ifRange, "\"v1\"");
    EXPECT_FALSE(partInfoLeft());
}

TEST_F(ResumeTest, ARangeTheServerCannotSatisfyStartsOver)
{
    // The partial file is longer than the server's file: 416, then the whole file.
    const QByteArray shorter = body.left(1000);
    served.write("Quorlin_64.zip", shorter);
    // The side file holds a matching validator and a total of 10000, so only the 416 answer to
    // bytes=5000- rejects the partial file.
    writePart(patternBytes(5000), "\"v1\"", 10000);

    const DownloadResult result = DownloadFile(archive(), display.progress());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(local.read("Quorlin_64.tmp"), shorter);
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=5000-");
    EXPECT_TRUE(requests[1].range.empty());
    EXPECT_FALSE(partInfoLeft());
}

TEST_F(ResumeTest, ASizeThatNoLongerMatchesStartsOver)
{
    // Same validator, but the remembered total is not the server's: the range cannot be
    // trusted to continue this file.
    writePart(body.left(1000), "\"v1\"", body.size() + 10);

    const DownloadResult result = DownloadFile(archive(), display.progress());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.resumed);
    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    // The range is still asked for first; only once the answer shows a different total does
    // DownloadFile drop the partial file and make a plain request.
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=1000-");
    EXPECT_TRUE(requests[1].range.empty());
}

TEST_F(ResumeTest, ADamagedSideFileIsNoValidator)
{
    const struct
    {
        const char* name;
        QByteArray info;
    } cases[] = {
        {"empty", ""},
        {"no total", "\"v1\"\n"},
        {"total not a number", "\"v1\"\nmany\n"},
        {"control character", "\"v1\"\rX-Injected: 1\n100\n"},
    };
    // Each case writes both files again, because the case before completed the download and
    // removed the side file.
    for (const auto& c : cases) {
        local.write("Quorlin_64.tmp", body.left(100));
        local.write("Quorlin_64.tmp.part-info", c.info);
        // Counting the requests beforehand lets each case check that it sent exactly one more,
        // with no Range.
        const size_t before = server.requests().size();

        ASSERT_TRUE(DownloadFile(archive(), display.progress()).ok()) << c.name;

        EXPECT_EQ(local.read("Quorlin_64.tmp"), body) << c.name;
        ASSERT_EQ(server.requests().size(), before + 1) << c.name;
        EXPECT_TRUE(server.requests().back().range.empty()) << c.name;
    }
}

TEST_F(ResumeTest, WithoutAValidatorThereIsNoResume)
{
    server.setValidators("/Quorlin_64.zip", {});
    // Without validators the cut leaves no side file, so nothing can prove the partial file
    // belongs to the same version.
    cutFirstDownload();
    EXPECT_FALSE(partInfoLeft());

    ASSERT_TRUE(DownloadFile(archive(), display.progress()).ok());

    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    // The next request carries neither Range nor If-Range.
    EXPECT_TRUE(requests[1].range.empty());
    EXPECT_TRUE(requests[1].ifRange.empty());
}

TEST_F(ResumeTest, AStaleFileWithoutItsValidatorIsReplacedNotWrittenInto)
{
    local.write("Quorlin_64.tmp", "stale half of an old download");
    // A second name for the stale file shows whether it was deleted or written into.
    ASSERT_EQ(::link(QFile::encodeName(local.file("Quorlin_64.tmp")).constData(),
                     QFile::encodeName(local.file("stale-copy")).constData()),
              0);

    ASSERT_TRUE(DownloadFile(archive(), display.progress()).ok());

    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    // The linked copy still holds the stale text, so the old file was replaced by a new one rather
    // than truncated and written into, which would have changed both names.
    EXPECT_EQ(local.read("stale-copy"), QByteArray("stale half of an old download"));
    EXPECT_TRUE(server.requestsFor("/Quorlin_64.zip")[0].range.empty());
}

TEST_F(ResumeTest, WithResumeOffAPartialFileIsNeverContinued)
{
    cutFirstDownload();
    DownloadRequest plain = archive();
    plain.resume = false;

    ASSERT_TRUE(DownloadFile(plain, display.progress()).ok());

    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    // The partial file and its side file are there, but with resume off the request asks for the
    // whole file.
    EXPECT_TRUE(server.requestsFor("/Quorlin_64.zip")[1].range.empty());
}

TEST_F(ResumeTest, AStopRequestMidTransferKeepsThePartialFileForTheNextRun)
{
    // Half the file comes, then the server goes quiet: the stop must end a transfer that
    // receives nothing, long before the server would give up.
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::stall(30000, 1));
    std::stop_source stop;
    // Records events without filling `bar`, and asks to stop once half the body has come.
    const JobProgressSink stopAtHalf = [&](const JobProgress& event) {
        display.events.push_back(event);
        if (event.done >= body.size() / 2)
            stop.request_stop();
    };

    const DownloadResult first = DownloadFile(archive(), stopAtHalf, stop.get_token());

    // A stop ends with Kind::Stopped, and the partial file and side file stay, so the second run
    // can resume from them.
    EXPECT_EQ(first.kind, Kind::Stopped) << first.error.toStdString();
    const QByteArray partial = local.read("Quorlin_64.tmp");
    EXPECT_GE(partial.size(), body.size() / 2);
    EXPECT_LT(partial.size(), body.size());
    EXPECT_EQ(partial, body.left(partial.size()));
    EXPECT_TRUE(partInfoLeft());

    const DownloadResult second = DownloadFile(archive(), display.progress());
    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
}

TEST_F(ResumeTest, AStopRequestedBeforehandSendsNothing)
{
    std::stop_source stop;
    // The token is already stopped when DownloadFile starts.
    stop.request_stop();

    EXPECT_EQ(DownloadFile(archive(), display.progress(), stop.get_token()).kind, Kind::Stopped);
    // No request was sent and no file was created.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(local.exists("Quorlin_64.tmp"));
}

TEST_F(ResumeTest, AStallIsRetriedAndTheRetryResumes)
{
    // Only the first request stalls; the retry is answered in full.
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::stall(30000, 1));
    DownloadRequest r = archive();
    r.stallTimeoutSec = 1;
    // Two retries are allowed, but only one is needed; the resumed retry carries both a Range and
    // the remembered ETag.
    r.retryDelaysMs = {10, 10};

    const DownloadResult result = DownloadFile(r, display.progress());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.resumed);
    EXPECT_EQ(local.read("Quorlin_64.tmp"), body);
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].range.empty());
    EXPECT_EQ(requests[1].ifRange, "\"v1\"");
}

TEST_F(ResumeTest, ADroppedConnectionIsRetriedAFewTimesThenIsANetworkError)
{
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway));
    DownloadRequest r = archive();
    // Three delays give one attempt plus three retries, four requests in all, every one of them
    // cut.
    r.retryDelaysMs = {10, 20, 40};

    const DownloadResult result = DownloadFile(r, display.progress());

    EXPECT_EQ(result.kind, Kind::Network);
    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 4u);
    // Each retry asks for more than the one before: what came stays.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].range.empty());
    const QByteArray partial = local.read("Quorlin_64.tmp");
    EXPECT_EQ(partial, body.left(partial.size()));
    // Each retry kept what came before, so together they stored more than one cut alone leaves.
    EXPECT_GT(partial.size(), body.size() / 2);
}

TEST_F(ResumeTest, AnHttpErrorIsNotRetried)
{
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::withStatus(503));
    DownloadRequest r = archive();
    r.retryDelaysMs = {10, 10};

    // Although two retries are allowed, an HTTP error status is final after one request.
    EXPECT_EQ(DownloadFile(r, display.progress()).httpStatus, 503);
    EXPECT_EQ(server.requestsFor("/Quorlin_64.zip").size(), 1u);
}

TEST_F(ResumeTest, AStopDuringTheWaitBeforeARetryEndsItAtOnce)
{
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway));
    DownloadRequest r = archive();
    // A retry delay of 600000 ms, far longer than the test waits, so only the stop can end it.
    r.retryDelaysMs = {600000};
    std::stop_source stop;
    // Polls every 10 ms, for up to 1000 rounds, until the first request arrives, then waits 200 ms
    // more, by which time the cut download is in its retry wait, and stops it; the jthread joins
    // when the test ends.
    std::jthread stopper([&] {
        for (int i = 0; i < 1000 && server.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });

    const DownloadResult result = DownloadFile(r, display.progress(), stop.get_token());

    EXPECT_EQ(result.kind, Kind::Stopped);
    // Only the first request was made, and the side file is kept for a later run.
    EXPECT_EQ(server.requestsFor("/Quorlin_64.zip").size(), 1u);
    EXPECT_TRUE(partInfoLeft());
}

// Collects the lines of the transfer log while it lives.
class HttpLogCapture
{
public:
    // Clears what an earlier capture left and installs its handler, keeping the one before so the
    // destructor can put it back.
    HttpLogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&HttpLogCapture::handle);
    }
    ~HttpLogCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy taken under the lock, since the handler may add lines from another thread.
    static QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Keeps only messages of the transfer log's category; all others are dropped, not passed on to
    // the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "marovia.http") {
            std::lock_guard lock(s_mutex);
            s_lines << text;
        }
    }
    // The lines and their lock are static, because a Qt message handler is a plain function
    // without an object; only one capture can be in use at a time.
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(ResumeTest, EachRequestIsLoggedWithoutItsQuery)
{
    const qint64 partial = cutFirstDownload();
    // Installed after the cut, so the first line captured belongs to the resumed request.
    HttpLogCapture log;

    ASSERT_TRUE(DownloadFile(archive(), display.progress()).ok());
    // A query may carry login data; the fixture server refuses the second '?', which does
    // not matter here.
    DownloadRequest withQuery = archive();
    withQuery.url += QStringLiteral("?token=secret");
    // Its result is not checked; this download is only there for what it writes to the log.
    DownloadFile(withQuery, display.progress());

    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 2);
    const QString resumed = lines.front();
    EXPECT_TRUE(resumed.contains(server.baseUrl() + "Quorlin_64.zip status 206"))
        << resumed.toStdString();
    // The logged byte count is what the resumed request received, the body minus the partial size,
    // not the whole length.
    EXPECT_TRUE(resumed.contains(QStringLiteral("bytes %1").arg(body.size() - partial)))
        << resumed.toStdString();
    EXPECT_TRUE(resumed.contains(QStringLiteral("resumed yes"))) << resumed.toStdString();
    // The added query value must appear in no captured line.
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("secret")))
        << lines.join('\n').toStdString();
    // The request with the added query is still logged, by its address and status.
    EXPECT_TRUE(lines.join('\n').contains(server.baseUrl() + "Quorlin_64.zip status"));
}

} // namespace
