#include "common/http_download.h"

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using Behaviour = TestHttpServer::Behaviour;
using Kind = DownloadResult::Kind;

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Records everything a transfer shows.
struct Display
{
    std::vector<std::pair<qint64, qint64>> bar;
    QStringList labels;
    int repaints = 0;
    QStringList errors;
    QStringList captions;
    size_t barReportsBeforeError = 0;

    DownloadProgress progress()
    {
        DownloadProgress p;
        p.progressBar = [this](qint64 received, qint64 total) {
            bar.emplace_back(received, total);
        };
        p.statusLabel = [this](const QString& text) { labels << text; };
        p.repaintWindow = [this] { ++repaints; };
        p.errorOwner = [this](const QString& caption, const QString& text) {
            captions << caption;
            errors << text;
            barReportsBeforeError = bar.size();
        };
        return p;
    }
};

class DownloadFileTest : public ::testing::Test
{
protected:
    TempDir served;
    TempDir local;
    TestHttpServer server{served.path()};
    Display display;

    DownloadResult fetch(const QString& relativeUrl, const QString& localName = "out.bin",
                         DownloadOptions options = {})
    {
        return DownloadFile(server.baseUrl() + relativeUrl, local.file(localName),
                            display.progress(), options);
    }
};

TEST_F(DownloadFileTest, WritesTheBodyAndReportsProgressToTheExactEnd)
{
    const QByteArray body = patternBytes(3 * 1024 * 1024 + 17);
    served.write("patch/p.zip", body);

    const DownloadResult result = fetch("patch/p.zip");

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(local.read("out.bin"), body);
    EXPECT_EQ(display.labels, QStringList{QStringLiteral("正在下载...")});
    ASSERT_FALSE(display.bar.empty());
    EXPECT_EQ(display.bar.front(), std::make_pair(qint64(0), qint64(body.size())));
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
    EXPECT_EQ(display.repaints, static_cast<int>(display.bar.size()));
    EXPECT_TRUE(display.errors.isEmpty());
}

TEST_F(DownloadFileTest, EmptyBodyGivesAnEmptyFile)
{
    served.write("empty", "");
    ASSERT_TRUE(fetch("empty").ok());
    EXPECT_TRUE(local.exists("out.bin"));
    EXPECT_EQ(QFileInfo(local.file("out.bin")).size(), 0);
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(0), qint64(0)));
}

TEST_F(DownloadFileTest, ReplacesAnExistingFile)
{
    served.write("v.xml", "new");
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
    const int n = std::stoi(requests[0].query);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 32767);
    EXPECT_EQ(QString::fromStdString(requests[0].userAgent), ApplicationTitle());
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("http_download_test"));
}

// The fixture server refuses a second '?', so this one reads the raw request line.
TEST(DownloadFileQuery, UrlWithAQueryGetsASecondQuestionMark)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    std::string requestLine;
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
        requestLine = got.substr(0, got.find("\r\n"));
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx";
        (void)!::write(c, reply.data(), reply.size());
        ::close(c);
    });

    TempDir local;
    const DownloadResult result =
        DownloadFile(QStringLiteral("http://127.0.0.1:%1/v.xml?lang=zh").arg(ntohs(addr.sin_port)),
                     local.file("v.xml"), {});
    peer.join();
    ::close(listener);

    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(QString::fromStdString(requestLine)
                    .contains(QRegularExpression(R"(^GET /v\.xml\?lang=zh\?\d{1,5} HTTP)")))
        << requestLine;
}

TEST(CacheBreakingNumber, IsStableWithinASecondAndInRange)
{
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
    server.setFault("/moved.zip", TestHttpServer::Fault::redirect("/real.zip"));
    ASSERT_TRUE(fetch("moved.zip").ok());
    EXPECT_EQ(local.read("out.bin"), QByteArray("zipdata"));
}

class HttpErrorStatusTest : public DownloadFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HttpErrorStatusTest, IsANetworkErrorNamingTheStatus)
{
    const int status = GetParam();
    server.setFault("/launcher/ver.xml", TestHttpServer::Fault::withStatus(status));

    const DownloadResult result = fetch("launcher/ver.xml");

    EXPECT_EQ(result.kind, Kind::NetworkError);
    EXPECT_TRUE(result.error.contains(QString::number(status))) << result.error.toStdString();
    EXPECT_EQ(display.errors, QStringList{result.error});
    EXPECT_EQ(display.captions, QStringList{ApplicationTitle()});
    // The error page is not stored as if it were the file.
    EXPECT_FALSE(local.exists("out.bin"));
    EXPECT_TRUE(display.labels.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpErrorStatusTest, ::testing::Values(400, 403, 404, 500, 503));

TEST_F(DownloadFileTest, MissingFileOnTheServerIsANetworkError)
{
    EXPECT_EQ(fetch("nothing-here.zip").kind, Kind::NetworkError);
    EXPECT_FALSE(local.exists("out.bin"));
}

TEST_F(DownloadFileTest, CutConnectionKeepsThePartialFile)
{
    const QByteArray body = patternBytes(2 * 1024 * 1024);
    served.write("big.zip", body);
    server.setFault("/big.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway));

    const DownloadResult result = fetch("big.zip");

    EXPECT_EQ(result.kind, Kind::NetworkError);
    EXPECT_EQ(display.errors.size(), 1);
    const QByteArray partial = local.read("out.bin");
    EXPECT_GT(partial.size(), 0);
    EXPECT_LT(partial.size(), body.size());
    EXPECT_EQ(partial, body.left(partial.size()));
    // The bar shows every byte that came, and shows it before the error does.
    ASSERT_FALSE(display.bar.empty());
    EXPECT_EQ(display.bar.back(), std::make_pair(qint64(partial.size()), qint64(body.size())));
    EXPECT_EQ(display.barReportsBeforeError, display.bar.size());
}

TEST_F(DownloadFileTest, AnAddressWithASpaceIsSentEscaped)
{
    served.write("launcher/patch/patch 13.zip", "patch");

    const DownloadResult result = fetch("launcher/patch/patch 13.zip");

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
    ASSERT_TRUE(fetch("a%20b.zip").ok());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].target.starts_with("/a%20b.zip?"))
        << server.requests()[0].target;
}

// A write that fails after the transfer has begun is the local file's fault, not the network's:
// nothing is shown, and the caller learns that the disk was the trouble.
void expectWriteFailure(const DownloadResult& result, const Display& display)
{
    EXPECT_EQ(result.kind, Kind::FileError) << result.error.toStdString();
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(result.error.contains(QStringLiteral("Failure writing output")));
    EXPECT_TRUE(display.errors.isEmpty());
    EXPECT_EQ(display.labels, QStringList{QStringLiteral("正在下载...")});
}

TEST_F(DownloadFileTest, ABodyThatCannotFitIsAFileErrorBeforeAnythingIsWritten)
{
    TempDir disk;
    const TmpfsMount small(disk.path(), 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << small.error().toStdString();
    served.write("Quorlin_64.zip", patternBytes(4 * 1024 * 1024));

    const DownloadResult result = DownloadFile(server.baseUrl() + "Quorlin_64.zip",
                                               disk.file("Quorlin_64.tmp"), display.progress());

    EXPECT_EQ(result.kind, Kind::FileError) << result.error.toStdString();
    EXPECT_TRUE(display.errors.isEmpty());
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
    const QByteArray body = patternBytes(600 * 1024);
    served.write("ver.bin", body);

    const DownloadResult result =
        DownloadFile(server.baseUrl() + "ver.bin", disk.file("ver.bin"), display.progress());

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
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const DownloadResult result = DownloadFile(server.baseUrl() + "Quorlin_64.zip",
                                               disk.file("Quorlin_64.tmp"), display.progress());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    expectWriteFailure(result, display);
    // Several blocks went to disk before it refused; what is there is the start of the body.
    const QByteArray stored = disk.read("Quorlin_64.tmp");
    EXPECT_GE(stored.size(), 512 * 1024);
    EXPECT_LT(stored.size(), body.size());
    EXPECT_EQ(stored, body.left(stored.size()));
}

TEST_F(DownloadFileTest, AWriteFailureAtTheFirstBlockIsAFileError)
{
    // /dev/full takes the file's place: every write fails with "no space left".
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    served.write("big.zip", patternBytes(3 * 1024 * 1024));

    const DownloadResult result =
        DownloadFile(server.baseUrl() + "big.zip", QStringLiteral("/dev/full"), display.progress());

    expectWriteFailure(result, display);
}

TEST_F(DownloadFileTest, AWriteFailureOfTheLastBytesIsAFileError)
{
    // Less than one block: the only write is the one that closes the file.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    served.write("v.xml", "<v><LauncherVer>13</LauncherVer></v>");

    const DownloadResult result =
        DownloadFile(server.baseUrl() + "v.xml", QStringLiteral("/dev/full"), display.progress());

    expectWriteFailure(result, display);
}

TEST_F(DownloadFileTest, ResponseWithoutLengthIsANetworkError)
{
    served.write("chunked.zip", patternBytes(10000));
    server.setFault("/chunked.zip", TestHttpServer::Fault::of(Behaviour::NoLength));
    EXPECT_EQ(fetch("chunked.zip").kind, Kind::NetworkError);
    EXPECT_FALSE(local.exists("out.bin"));
}

TEST_F(DownloadFileTest, StalledTransferEndsAsANetworkError)
{
    served.write("slow.zip", patternBytes(200000));
    server.setFault("/slow.zip", TestHttpServer::Fault::stall(10000));
    DownloadOptions options;
    options.stallTimeoutSec = 1;

    const auto start = std::chrono::steady_clock::now();
    const DownloadResult result = fetch("slow.zip", "out.bin", options);

    EXPECT_EQ(result.kind, Kind::NetworkError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // A burst followed by silence: the bar must show the burst, not lag behind it.
    ASSERT_FALSE(display.bar.empty());
    EXPECT_EQ(display.bar.back().first, QFileInfo(local.file("out.bin")).size());
    EXPECT_GT(display.bar.back().first, 0);
}

TEST(DownloadFileUnreachable, CreatesNoFileAndShowsOneError)
{
    int port = 0;
    {
        TempDir root;
        TestHttpServer gone(root.path());
        port = gone.port();
    }
    TempDir local;
    Display display;
    const DownloadResult result =
        DownloadFile(QStringLiteral("http://127.0.0.1:%1/launcher/ver.xml").arg(port),
                     local.file("ver.xml"), display.progress());

    EXPECT_EQ(result.kind, Kind::NetworkError);
    EXPECT_FALSE(local.exists("ver.xml"));
    EXPECT_EQ(display.errors.size(), 1);
    EXPECT_FALSE(display.errors.front().isEmpty());
}

TEST_F(DownloadFileTest, MissingLocalDirectoryIsAFileErrorAndShowsNothing)
{
    served.write("p.zip", "data");
    const DownloadResult result = fetch("p.zip", "no/such/dir/p.zip");

    EXPECT_EQ(result.kind, Kind::FileError);
    EXPECT_TRUE(display.labels.isEmpty());
    EXPECT_TRUE(display.bar.empty());
    EXPECT_TRUE(display.errors.isEmpty());
}

TEST_F(DownloadFileTest, RunsWithoutAnyDisplay)
{
    served.write("p.zip", patternBytes(100000));
    EXPECT_TRUE(DownloadFile(server.baseUrl() + "p.zip", local.file("p.zip"), {}).ok());
    server.setFault("/p.zip", TestHttpServer::Fault::withStatus(500));
    EXPECT_EQ(DownloadFile(server.baseUrl() + "p.zip", local.file("p.zip"), {}).kind,
              Kind::NetworkError);
}

} // namespace
