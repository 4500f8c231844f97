/*
 * Exercises ClientBootstrap, which puts the game client under the installation folder. It derives
 * paths from the root, the host and the word size. It then reuses an archive already in download/
 * or fetches one, unpacks it into Game/, restarts the launcher and asks once to quit. The fixture
 * joins a temporary installation, a local HTTP server over a second folder, and fake services that
 * record boxes, started processes and quit requests. Each run calls InstallClient and waits for
 * finished. The Outcome of that signal decides which boxes appear and whether a restart happens,
 * and BoxesFor is also checked outcome by outcome.
 */
#include "launcher/core/client_bootstrap.h"

#include "common/http_download.h"
#include "platform/widget_progress.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"
#include "support/zip_builder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Outcome = ClientBootstrap::Outcome;
using Behaviour = TestHttpServer::Behaviour;

TEST(ClientPaths, NamesFollowTheSystemAndTheHostIsJoinedAsItIs)
{
    struct Case
    {
        QString host;
        bool is64Bit;
        QString url;
        QString archive;
        QString temp;
    };
    const std::vector<Case> cases = {
        {"http://cdn/", true, "http://cdn/Quorlin_64.zip", "Quorlin_64.zip", "Quorlin_64.tmp"},
        {"http://cdn/", false, "http://cdn/Quorlin_32.zip", "Quorlin_32.zip", "Quorlin_32.tmp"},
        {"http://cdn/files", true, "http://cdn/filesQuorlin_64.zip", "Quorlin_64.zip",
         "Quorlin_64.tmp"},
        {"", false, "Quorlin_32.zip", "Quorlin_32.zip", "Quorlin_32.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const ClientPaths p = MakeClientPaths(QStringLiteral("/opt/q/"), c.host, c.is64Bit);
        EXPECT_EQ(p.downloadUrl, c.url);
        EXPECT_EQ(p.archivePath, "/opt/q/download/" + c.archive);
        EXPECT_EQ(p.tempPath, "/opt/q/download/" + c.temp);
        EXPECT_EQ(p.downloadDir, QStringLiteral("/opt/q/download/"));
        EXPECT_EQ(p.gameDir, QStringLiteral("/opt/q/Game/"));
        EXPECT_EQ(p.clientExecutable, QStringLiteral("/opt/q/Game/Quorlin/Brennick.exe"));
    }
}

// An installation folder, a server folder, and one bootstrap between them.
class ClientBootstrapTest : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    // Serves files from the served folder and records every request, which tests read through
    // requests() and requestsFor().
    TestHttpServer server{served.path()};
    // Services rooted at the installation folder; the second argument is the program name that
    // restartedOnce expects to be started.
    FakeServices fakes{install.path(), QStringLiteral("Quorlin")};
    QWidget owner; // stands for the bootstrap window
    // The same arguments give the same bytes, so clientInstalled can compare the unpacked
    // executable with this value.
    const QByteArray client = randomBytes(200000, 7);

    // A client archive: the entry executable with its mode, and a data file.
    void writeArchive(const QString& path, bool withClient = true)
    {
        ZipBuilder zip;
        if (withClient) {
            ZipEntryOptions executable;
            // Octal regular-file mode rwxr-xr-x, so the tests can check that unpacking keeps the
            // executable bit.
            executable.unixMode = 0100755;
            zip.addFile("Quorlin/Brennick.exe", client, executable);
        }
        zip.addFile("Quorlin/data/level1.pak", randomBytes(50000, 8));
        // The target may be the installation's download folder, which does not exist yet.
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(zip.save(path));
    }

    Outcome run(bool is64Bit = true, const QString& host = {})
    {
        // A null host means the local server's base URL, while an explicit empty string is passed
        // through unchanged.
        return runIn(fakes, is64Bit, host.isNull() ? server.baseUrl() : host);
    }

    // Installs the client into the program directory of `f` and waits for the end.
    Outcome runIn(FakeServices& f, bool is64Bit, const QString& host)
    {
        ClientBootstrap bootstrap(f.services(), host, is64Bit);
        // The network error box goes through the same seam as the other boxes, on the UI thread.
        const DownloadProgress display = platform::BindProgressToWidgets(
            nullptr, nullptr, nullptr, [this, &f](const QString& caption, const QString& text) {
                // Recording the network error box in f.boxes puts it in the same ordered list as
                // the bootstrap's own boxes, which the HTTP-error tests count as three.
                f.boxes.show(&owner, caption, text);
            });
        // The spy is attached before InstallClient, so even a finish that comes at once is caught.
        QSignalSpy finished(&bootstrap, &ClientBootstrap::finished);
        bootstrap.InstallClient(display, &owner);
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_FALSE(bootstrap.isRunning());
        // If finished never fired, a failure outcome is returned, so a test that expects Installed
        // fails as well as the wait.
        return finished.isEmpty() ? Outcome::UnpackFailed
                                  : finished.first().first().value<Outcome>();
    }

    // The executable's bytes, its executable bit and the data file must all match, so an unpack
    // that is partial or drops the mode counts as missing.
    bool clientInstalled() const
    {
        const QFileInfo exe(install.file("Game/Quorlin/Brennick.exe"));
        return install.read("Game/Quorlin/Brennick.exe") == client && exe.isExecutable() &&
               install.read("Game/Quorlin/data/level1.pak") == randomBytes(50000, 8);
    }
    // Exactly one start: the launcher's own program at the installation root, with no arguments
    // and no wait.
    bool restartedOnce() const
    {
        return fakes.processes.started.size() == 1 &&
               fakes.processes.started[0].program == install.file("Quorlin") &&
               fakes.processes.started[0].arguments.isEmpty() &&
               fakes.processes.started[0].waitMs == 0;
    }
    // Everything in download/ except . and ..; after a finished install it is empty.
    QStringList downloadFolder() const
    {
        return QDir(install.file("download")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

// A directory at the executable's path also counts, so only the path's existence matters; the
// second bootstrap checks a two-byte file in a separate folder.
TEST_F(ClientBootstrapTest, TheClientCountsAsPresentAsFileOrDirectory)
{
    ClientBootstrap bootstrap(fakes.services(), server.baseUrl(), true);
    EXPECT_FALSE(bootstrap.ClientPresent());
    QDir().mkpath(install.file("Game/Quorlin/Brennick.exe"));
    EXPECT_TRUE(bootstrap.ClientPresent());

    TempDir other;
    FakeServices f{other.path()};
    other.write("Game/Quorlin/Brennick.exe", "MZ");
    EXPECT_TRUE(ClientBootstrap(f.services(), server.baseUrl(), true).ClientPresent());
}

TEST_F(ClientBootstrapTest, AFreshInstallationDownloadsUnpacksAndRestartsOnce)
{
    for (const bool is64Bit : {true, false}) {
        SCOPED_TRACE(is64Bit ? "64-bit" : "32-bit");
        // Each word size gets its own folder and services, because the fixture's fakes are bound
        // to the shared installation.
        TempDir dir;
        FakeServices f{dir.path(), QStringLiteral("Quorlin")};
        const QString name = is64Bit ? "Quorlin_64" : "Quorlin_32";
        writeArchive(served.file(name + ".zip"));
        // Counting from here lets the test require exactly one new request, although both
        // iterations share the server.
        const size_t before = server.requests().size();

        EXPECT_EQ(runIn(f, is64Bit, server.baseUrl()), Outcome::Installed);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path, "/" + name.toStdString() + ".zip");
        // Each archive request carries a query of one to five decimal digits and nothing more.
        EXPECT_TRUE(QRegularExpression("^\\d{1,5}$")
                        .match(QString::fromStdString(requests.back().query))
                        .hasMatch());
        EXPECT_EQ(dir.read("Game/Quorlin/Brennick.exe"), client);
        EXPECT_TRUE(QFileInfo(dir.file("Game/Quorlin/Brennick.exe")).isExecutable());
        // Renamed, unpacked and deleted: nothing is left behind.
        EXPECT_TRUE(QFileInfo(dir.file("download")).isDir());
        EXPECT_TRUE(QDir(dir.file("download")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        ASSERT_EQ(f.processes.started.size(), 1u);
        EXPECT_EQ(f.processes.started[0].program, dir.file("Quorlin"));
        EXPECT_TRUE(f.boxes.shown.empty());
        // The quit is requested once, after a success as well as after the failures below.
        EXPECT_EQ(f.quit.requests, 1);
    }
}

TEST_F(ClientBootstrapTest, TheRestartIsTheLaunchersOwnExecutableWithNoArguments)
{
    writeArchive(served.file("Quorlin_64.zip"));
    EXPECT_EQ(run(), Outcome::Installed);
    EXPECT_TRUE(clientInstalled());
    EXPECT_TRUE(restartedOnce());
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(ClientBootstrapTest, AnArchiveAlreadyWaitingIsUnpackedWithoutADownload)
{
    // A complete archive already in download/ is unpacked and removed, and the server sees no
    // request.
    writeArchive(install.file("download/Quorlin_64.zip"));
    EXPECT_EQ(run(), Outcome::Installed);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(clientInstalled());
    EXPECT_TRUE(downloadFolder().isEmpty());
    EXPECT_TRUE(restartedOnce());
}

TEST_F(ClientBootstrapTest, AStaleTemporaryFileIsRemovedNotOverwritten)
{
    writeArchive(served.file("Quorlin_64.zip"));
    install.write("download/Quorlin_64.tmp", "stale half of an old download");
    // A second name for the stale file shows whether it was deleted or written into.
    ASSERT_EQ(::link(QFile::encodeName(install.file("download/Quorlin_64.tmp")).constData(),
                     QFile::encodeName(install.file("stale-copy")).constData()),
              0);

    EXPECT_EQ(run(), Outcome::Installed);

    // The hard link shares the stale file's data, so if the download had written into that file,
    // stale-copy would show new bytes; the unchanged text shows the name was removed first.
    EXPECT_EQ(install.read("stale-copy"), QByteArray("stale half of an old download"));
    EXPECT_TRUE(clientInstalled());
    EXPECT_TRUE(downloadFolder().isEmpty());
}

TEST_F(ClientBootstrapTest, APartialArchiveOfAnEarlierRunIsContinued)
{
    writeArchive(served.file("Quorlin_64.zip"));
    const QByteArray archive = served.read("Quorlin_64.zip");
    // The archive gets the ETag "c1" and an empty second validator, which a resumed request can
    // send back.
    server.setValidators("/Quorlin_64.zip", {"\"c1\"", {}});
    const qsizetype kept = archive.size() / 3;
    install.write("download/Quorlin_64.tmp", archive.left(kept));
    // The part-info file beside the partial download holds the ETag and the full archive size, one
    // per line.
    install.write("download/Quorlin_64.tmp.part-info",
                  "\"c1\"\n" + QByteArray::number(archive.size()) + "\n");

    EXPECT_EQ(run(), Outcome::Installed);

    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 1u);
    // The range starts at the kept byte count and runs to the end, and If-Range carries the stored
    // ETag, so under HTTP a changed file would be sent whole.
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(requests[0].ifRange, "\"c1\"");
    EXPECT_TRUE(clientInstalled());
    EXPECT_TRUE(restartedOnce());
    EXPECT_TRUE(downloadFolder().isEmpty());
}

TEST_F(ClientBootstrapTest, AConnectionThatDropsOnceIsRetriedFromWhereItBroke)
{
    writeArchive(served.file("Quorlin_64.zip"));
    server.setValidators("/Quorlin_64.zip", {"\"c1\"", {}});
    // Only the first response is cut halfway; the retry must ask for a range, and no box may
    // appear.
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::of(Behaviour::CutHalfway, 1));

    EXPECT_EQ(run(), Outcome::Installed);

    const auto requests = server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].range.empty());
    EXPECT_TRUE(clientInstalled());
    EXPECT_TRUE(fakes.boxes.shown.empty());
}

TEST_F(ClientBootstrapTest, AHostWithoutTrailingSlashIsJoinedAsItIs)
{
    writeArchive(served.file("mirrorQuorlin_64.zip"));
    // The base URL ends in a slash, so the host ends in "mirror" and the request lands on
    // /mirrorQuorlin_64.zip.
    EXPECT_EQ(run(true, server.baseUrl() + "mirror"), Outcome::Installed);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/mirrorQuorlin_64.zip");
    EXPECT_TRUE(clientInstalled());
}

TEST_F(ClientBootstrapTest, AnHttpErrorShowsThreeBoxesInOrderAndDoesNotRestart)
{
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::withStatus(404));

    EXPECT_EQ(run(), Outcome::DownloadFailed);

    // The network error comes first under the application title, followed by the two bootstrap
    // boxes under the fixed caption, all owned by the window; nothing starts and no Game folder is
    // made.
    ASSERT_EQ(fakes.boxes.shown.size(), 3u);
    EXPECT_EQ(fakes.boxes.shown[0].caption, ApplicationTitle());
    EXPECT_EQ(fakes.boxes.shown[0].text, QStringLiteral("服务器返回错误 404"));
    EXPECT_EQ(fakes.boxes.shown[1].caption, QStringLiteral("Marovia"));
    EXPECT_EQ(fakes.boxes.shown[1].text, QStringLiteral("客户端资源下载失败"));
    EXPECT_EQ(fakes.boxes.shown[2].caption, QStringLiteral("Marovia"));
    EXPECT_EQ(fakes.boxes.shown[2].text, QStringLiteral("初始化资源出错"));
    for (const auto& box : fakes.boxes.shown)
        EXPECT_EQ(box.owner, &owner);
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_FALSE(install.exists("Game"));
}

TEST_F(ClientBootstrapTest, AnUnreachableServerEndsLikeAnHttpError)
{
    int port = 0;
    {
        TempDir root;
        // The server is destroyed when the block ends, so the port no longer has this server
        // behind it.
        port = TestHttpServer(root.path()).port();
    }
    EXPECT_EQ(run(true, QStringLiteral("http://127.0.0.1:%1/").arg(port)), Outcome::DownloadFailed);
    ASSERT_EQ(fakes.boxes.shown.size(), 3u);
    EXPECT_EQ(fakes.boxes.shown[0].caption, ApplicationTitle());
    EXPECT_EQ(fakes.boxes.shown[0].text, QStringLiteral("无法连接到服务器"));
    EXPECT_EQ(fakes.boxes.texts().mid(1), (QStringList{QStringLiteral("客户端资源下载失败"),
                                                       QStringLiteral("初始化资源出错")}));
    EXPECT_TRUE(fakes.processes.started.empty());
    // A transfer that never connected leaves no temporary file.
    EXPECT_FALSE(install.exists("download/Quorlin_64.tmp"));
}

TEST_F(ClientBootstrapTest, ABodyThatIsNoArchiveFailsTheUnpackingWithoutRestart)
{
    // The download itself succeeds; only the unpacking fails, so just one box appears.
    served.write("Quorlin_64.zip", "<html><body>Service unavailable</body></html>");

    EXPECT_EQ(run(), Outcome::UnpackFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("初始化资源出错")});
    EXPECT_EQ(fakes.boxes.shown[0].caption, QStringLiteral("Marovia"));
    EXPECT_EQ(fakes.boxes.shown[0].owner, &owner);
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_FALSE(install.exists("Game/Quorlin/Brennick.exe"));
}

TEST_F(ClientBootstrapTest, AnArchiveWithoutTheClientDoesNotRestart)
{
    // The archive holds the data file but no client executable.
    writeArchive(served.file("Quorlin_64.zip"), false);

    EXPECT_EQ(run(), Outcome::UnpackFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("初始化资源出错")});
    EXPECT_TRUE(fakes.processes.started.empty());
    // The data file is still extracted; the missing executable ends the run with UnpackFailed and
    // no restart.
    EXPECT_EQ(install.read("Game/Quorlin/data/level1.pak"), randomBytes(50000, 8));
}

TEST_F(ClientBootstrapTest, ADamagedArchiveFailsTheUnpacking)
{
    const QString path = served.file("Quorlin_64.zip");
    writeArchive(path);
    ASSERT_TRUE(ZipBuilder::damageData(path, 0, 100)); // the client executable

    EXPECT_EQ(run(), Outcome::UnpackFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("初始化资源出错")});
    EXPECT_TRUE(fakes.processes.started.empty());
}

TEST_F(ClientBootstrapTest, ADownloadThatCannotBeStoredShowsOneBoxAndEnds)
{
    // A file where the download folder should be: the archive has nowhere to go.
    install.write("download", "not a folder");
    // Storing fails before any unpacking, so FileFailed shows a single box and no Game folder
    // appears.
    writeArchive(served.file("Quorlin_64.zip"));

    EXPECT_EQ(run(), Outcome::FileFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("客户端资源下载失败")});
    EXPECT_EQ(fakes.boxes.shown[0].caption, QStringLiteral("Marovia"));
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(ClientBootstrapTest, ADownloadFolderOnAFullDiskShowsOneBoxAndEnds)
{
    // A 1 MiB tmpfs over download/ cannot hold a 4 MiB archive of random bytes, which deflate
    // cannot shrink; the test is skipped when the mount is not possible.
    const TmpfsMount fullDisk(install.file("download"), 1 << 20);
    if (!fullDisk.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << fullDisk.error().toStdString();
    ZipBuilder zip;
    zip.addFile("Quorlin/Brennick.exe", randomBytes(4 * 1024 * 1024, 9));
    ASSERT_TRUE(zip.save(served.file("Quorlin_64.zip")));

    EXPECT_EQ(run(), Outcome::FileFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("客户端资源下载失败")});
    EXPECT_EQ(fakes.boxes.shown[0].caption, QStringLiteral("Marovia"));
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
    // Neither the archive nor an unpacked Game folder is left when the disk fills.
    EXPECT_FALSE(install.exists("download/Quorlin_64.zip"));
    EXPECT_FALSE(install.exists("Game"));
}

} // namespace

namespace {

TEST_F(ClientBootstrapTest, AStopRequestEndsTheTransferKeepsThePartAndShowsNothing)
{
    // Large enough that the half sent before the stall reaches the disk.
    ZipEntryOptions stored;
    // Stored entries keep the archive at its full 3 MiB instead of letting deflate shrink it.
    stored.stored = true;
    ASSERT_TRUE(ZipBuilder()
                    .addFile("Quorlin/Brennick.exe", randomBytes(3 * 1024 * 1024, 9), stored)
                    .save(served.file("Quorlin_64.zip")));
    server.setValidators("/Quorlin_64.zip", {"\"v1\"", {}});
    // The stall outlasts the 10 s allowed for the stop, so only requestStop can end this run in
    // time.
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::stall(30000));
    ClientBootstrap bootstrap(fakes.services(), server.baseUrl(), true);
    QSignalSpy finished(&bootstrap, &ClientBootstrap::finished);
    // An empty progress binding, so no widgets and no error callback are used.
    bootstrap.InstallClient({}, &owner);
    const QString partial = install.file("download/Quorlin_64.tmp");
    QDeadlineTimer started(20000);
    // Polls the event loop every 20 ms until bytes reach the temporary file, so the stop arrives
    // during the transfer.
    while (QFileInfo(partial).size() == 0 && !started.hasExpired())
        QTest::qWait(20);
    ASSERT_GT(QFileInfo(partial).size(), 0) << "the transfer never began";

    bootstrap.requestStop();
    ASSERT_TRUE(finished.wait(10000)) << "the stop request was not heeded";
    // A stop ends with Stopped, shows no box and restarts nothing, but still asks once to quit.
    EXPECT_EQ(finished.first().first().value<Outcome>(), Outcome::Stopped);
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_GT(QFileInfo(partial).size(), 0); // kept for the next run
    EXPECT_FALSE(install.exists("Game"));
}

using Box = ClientBootstrap::Box;

// Pairs a bootstrap Result (an Outcome and a DownloadResult) with the boxes expected in order; the
// name labels both the generated test and its printed parameter.
struct BoxesCase
{
    const char* name;
    friend void PrintTo(const BoxesCase& c, std::ostream* os) { *os << c.name; }
    ClientBootstrap::Result result;
    std::vector<Box> boxes;
};

class ClientBootstrapBoxes : public ::testing::TestWithParam<BoxesCase>
{
};

// Stands for the program's title, which is known only once the application runs.
const QString kTitle = QStringLiteral("<title>");

TEST_P(ClientBootstrapBoxes, FollowTheOutcomeInTheirOrder)
{
    std::vector<Box> expected = GetParam().boxes;
    // The placeholder caption is swapped for the real title here, at test time, once the
    // application exists.
    for (Box& box : expected) {
        if (box.caption == kTitle)
            box.caption = ApplicationTitle();
    }
    EXPECT_EQ(ClientBootstrap::BoxesFor(GetParam().result), expected);
}

// A network failure that carries an HTTP status; DownloadFailed's first box shows that status in
// its text.
DownloadResult httpError(int status)
{
    DownloadResult r;
    r.kind = DownloadResult::Kind::Network;
    r.httpStatus = status;
    return r;
}

const QString kMarovia = QStringLiteral("Marovia");

// Installed and Stopped show no box; NotSigned shows the FileFailed box and then the UnpackFailed
// box, but not the network box.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientBootstrapBoxes,
    ::testing::Values(BoxesCase{"Installed", {ClientBootstrap::Outcome::Installed, {}}, {}},
                      BoxesCase{"Stopped", {ClientBootstrap::Outcome::Stopped, {}}, {}},
                      BoxesCase{"DownloadFailed",
                                {ClientBootstrap::Outcome::DownloadFailed, httpError(404)},
                                {{kTitle, QStringLiteral("服务器返回错误 404")},
                                 {kMarovia, QStringLiteral("客户端资源下载失败")},
                                 {kMarovia, QStringLiteral("初始化资源出错")}}},
                      BoxesCase{"FileFailed",
                                {ClientBootstrap::Outcome::FileFailed, {}},
                                {{kMarovia, QStringLiteral("客户端资源下载失败")}}},
                      BoxesCase{"UnpackFailed",
                                {ClientBootstrap::Outcome::UnpackFailed, {}},
                                {{kMarovia, QStringLiteral("初始化资源出错")}}},
                      BoxesCase{"NotSigned",
                                {ClientBootstrap::Outcome::NotSigned, {}},
                                {{kMarovia, QStringLiteral("客户端资源下载失败")},
                                 {kMarovia, QStringLiteral("初始化资源出错")}}}),
    [](const ::testing::TestParamInfo<BoxesCase>& info) { return std::string(info.param.name); });

} // namespace
