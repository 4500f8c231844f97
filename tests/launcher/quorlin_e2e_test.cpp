#include "common/paths_text.h"
#include "support/desktop.h"
#include "support/installed_program.h"
#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"
#include "support/zip_builder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The launcher restarts itself as a detached process, which is nobody's child once the first
// instance has ended. As a child subreaper this test inherits it, and so can wait for the
// restarted instance and see how it ended, without any help from the launcher.
class LauncherProcesses
{
public:
    explicit LauncherProcesses(QString installDir) : m_dir(std::move(installDir))
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        m_exe = m_dir + QStringLiteral("Quorlin");
        QFile::remove(m_exe);
        QFile::copy(QStringLiteral(QUORLIN_PATH), m_exe);
    }

    // Starts the launcher in its installation folder, as a player would.
    bool start()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(m_dir).constData());
        const QByteArray exe = QFile::encodeName(m_exe);
        char* argv[] = {const_cast<char*>(exe.constData()), nullptr};
        const int rc = posix_spawn(&m_first, exe.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }

    // Ends whatever instance a failed test left running, so that its boxes do not stay on the
    // display for the next test.
    ~LauncherProcesses()
    {
        if (m_first > 0)
            stop(m_first);
        for (pid_t pid = orphanedLauncher(); pid > 0; pid = orphanedLauncher())
            stop(pid);
    }

    // Waits for the started instance; its exit code, or -1 when it did not exit normally.
    int waitForFirst()
    {
        if (m_first <= 0) {
            ADD_FAILURE() << "the launcher was not started, or was already waited for";
            return -1;
        }
        const int code = waitFor(m_first, "the launcher that the test started");
        m_first = 0;
        return code;
    }

    // Sends the started instance a signal, as the system does to end it.
    void signalFirst(int signal) const { ::kill(m_first, signal); }

    // Kills the started instance, as a crash or a player's kill would end it.
    void killFirst()
    {
        if (m_first > 0)
            stop(m_first);
        m_first = 0;
    }

    // Exit codes of the launcher instances that the first one left behind, each waited for:
    // the restarted launcher, and whatever that one restarted in turn. A launcher that keeps
    // restarting itself is stopped after a few rounds.
    std::vector<int> waitForRestarted()
    {
        constexpr size_t kMostRestarts = 5;
        std::vector<int> codes;
        for (pid_t pid = orphanedLauncher(); pid > 0; pid = orphanedLauncher()) {
            if (codes.size() == kMostRestarts) {
                ADD_FAILURE() << "the launcher restarted itself more than " << kMostRestarts
                              << " times";
                stop(pid);
                continue;
            }
            codes.push_back(waitFor(pid, "a launcher that an earlier one restarted"));
        }
        return codes;
    }

private:
    static constexpr int kEndWithinMs = 60000;

    // Waits at most kEndWithinMs for `pid` to end; a process that has not ended by then is
    // killed and the test fails, naming `what` it was waiting for.
    static int waitFor(pid_t pid, const char* what)
    {
        QDeadlineTimer deadline(kEndWithinMs);
        int status = 0;
        for (;;) {
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (ended < 0 && errno != EINTR) {
                ADD_FAILURE() << "cannot wait for " << what << " (pid " << pid
                              << "): " << strerror(errno);
                return -1;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(20);
        }
        ADD_FAILURE() << what << " (pid " << pid << ") had not ended " << kEndWithinMs
                      << " ms later; killed";
        stop(pid);
        return -1;
    }

    static void stop(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // A child of this test, running or ended, that is a launcher.
    static pid_t orphanedLauncher()
    {
        const QString self = QString::number(getpid());
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            entry.toInt(&numeric);
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...; comm may hold spaces, so read from the last ')'.
            const QByteArray line = stat.readAll();
            const qsizetype open = line.indexOf('(');
            const qsizetype close = line.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            const QList<QByteArray> rest = line.mid(close + 2).split(' ');
            if (line.mid(open + 1, close - open - 1) == "Quorlin" && rest.size() > 1 &&
                rest[1] == self.toLatin1())
                return static_cast<pid_t>(entry.toInt());
        }
        return 0;
    }

    QString m_dir;
    QString m_exe;
    pid_t m_first = 0;
};

class QuorlinRun : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};
    const QString archiveName = Is64BitWindows() ? "Quorlin_64.zip" : "Quorlin_32.zip";

    // The launchers inherit this; libdbus, loaded by Qt's X11 platform, leaves a block behind
    // that a sanitizer build would otherwise report as the program's failure.
    void SetUp() override { qputenv("ASAN_OPTIONS", "detect_leaks=0"); }

    void writeConfig(const QString& host)
    {
        install.write("res/appCfg.xml",
                      ("<appCfg><host>" + host +
                       "</host><platform>test</platform><webSite>w</webSite><recharge>r"
                       "</recharge><support>s</support><bbs>b</bbs><interUrl>i</interUrl>"
                       "<entryKey>startgame</entryKey></appCfg>")
                          .toUtf8());
    }
};

TEST_F(QuorlinRun, AFreshInstallationGetsTheClientRestartsOnceAndTheNewInstanceFindsIt)
{
    writeConfig(server.baseUrl());
    const QByteArray client = randomBytes(3 * 1024 * 1024, 11);
    ZipEntryOptions executable;
    executable.unixMode = 0100755;
    ZipBuilder zip;
    zip.addFile("Quorlin/Brennick.exe", client, executable);
    zip.addFile("Quorlin/res/readme.txt", "client data");
    ASSERT_TRUE(zip.save(served.file(archiveName)));

    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    EXPECT_EQ(launcher.waitForFirst(), 0);
    // The restarted launcher found the client and shows its main window; its close button
    // ends it. Exactly one restart, without fetching anything (a missing client would have
    // been fetched again and restarted again).
    const QString mainWindow = desktop::waitForWindow(QStringLiteral("Quorlin"), QSize(1561, 738));
    ASSERT_FALSE(mainWindow.isEmpty()) << "no main window";
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("1392"), QStringLiteral("218"),
                      QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_EQ(launcher.waitForRestarted(), std::vector<int>{0});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + archiveName.toStdString());
    EXPECT_EQ(requests[0].userAgent, "Quorlin");

    const QFileInfo exe(install.file("Game/Quorlin/Brennick.exe"));
    EXPECT_EQ(install.read("Game/Quorlin/Brennick.exe"), client);
    EXPECT_TRUE(exe.permissions().testFlag(QFileDevice::ExeOwner));
    EXPECT_TRUE(exe.isExecutable());
    EXPECT_EQ(install.read("Game/Quorlin/res/readme.txt"), QByteArray("client data"));
    EXPECT_TRUE(QDir(install.file("download")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(QuorlinRun, ALauncherKilledHalfWayThroughTheDownloadResumesItNextTime)
{
    writeConfig(server.baseUrl());
    const QByteArray client = randomBytes(6 * 1024 * 1024, 21);
    ZipEntryOptions executable;
    executable.unixMode = 0100755;
    executable.stored = true;
    ZipBuilder zip;
    zip.addFile("Quorlin/Brennick.exe", client, executable);
    ASSERT_TRUE(zip.save(served.file(archiveName)));
    const std::string path = "/" + archiveName.toStdString();
    // A server that names the archive's version, as nginx does; the first request gets half
    // the archive, then nothing.
    server.setValidators(path, {"\"client-1\"", "Wed, 16 Dec 2026 00:00:00 GMT"});
    server.setFault(path, TestHttpServer::Fault::stall(60000, 1));

    const QString partial =
        install.file("download/" + QString(archiveName).replace(".zip", ".tmp"));
    {
        LauncherProcesses first(install.path());
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(
            desktop::waitUntil([&] { return QFileInfo(partial).size() >= 1024 * 1024; }, 30000))
            << "the download never got under way";
        QThread::msleep(300);
        first.killFirst();
    }
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);

    LauncherProcesses second(install.path());
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForFirst(), 0);
    const QString mainWindow = desktop::waitForWindow(QStringLiteral("Quorlin"), QSize(1561, 738));
    ASSERT_FALSE(mainWindow.isEmpty()) << "no main window";
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("1392"), QStringLiteral("218"),
                      QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_EQ(second.waitForRestarted(), std::vector<int>{0});

    // The second launcher asked only for what the first had not stored.
    const auto requests = server.requestsFor(path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].range.empty());
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_FALSE(requests[1].ifRange.empty());
    EXPECT_EQ(install.read("Game/Quorlin/Brennick.exe"), client);
}

TEST_F(QuorlinRun, ASystemRequestToEndStopsTheDownloadAndKeepsItsPart)
{
    writeConfig(server.baseUrl());
    ZipEntryOptions stored;
    stored.stored = true;
    ZipBuilder zip;
    zip.addFile("Quorlin/Brennick.exe", randomBytes(6 * 1024 * 1024, 22), stored);
    ASSERT_TRUE(zip.save(served.file(archiveName)));
    const std::string path = "/" + archiveName.toStdString();
    server.setValidators(path, {"\"client-2\"", {}});
    server.setFault(path, TestHttpServer::Fault::stall(60000));

    const QString partial =
        install.file("download/" + QString(archiveName).replace(".zip", ".tmp"));
    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(desktop::waitUntil([&] { return QFileInfo(partial).size() >= 1024 * 1024; }, 30000))
        << "the download never got under way";
    launcher.signalFirst(SIGTERM);
    // Ends by itself, quietly: no box would let it end without a player.
    EXPECT_EQ(launcher.waitForFirst(), 0);
    EXPECT_TRUE(launcher.waitForRestarted().empty());
    EXPECT_GE(QFileInfo(partial).size(), 1024 * 1024); // kept for the next run
    EXPECT_FALSE(install.exists("Game"));
}

TEST_F(QuorlinRun, AServerErrorShowsItsBoxesAndEndsWithoutRestart)
{
    writeConfig(server.baseUrl());
    server.setFault("/" + archiveName.toStdString(), TestHttpServer::Fault::withStatus(404));

    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    // The transfer's own box, captioned with the program's title, then the launcher's two.
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Quorlin")));
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    EXPECT_EQ(launcher.waitForFirst(), 0);
    EXPECT_TRUE(launcher.waitForRestarted().empty());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(install.exists("Game"));
}

TEST_F(QuorlinRun, ADownloadFolderOnAFullDiskShowsOneBoxAndEnds)
{
    writeConfig(server.baseUrl());
    const TmpfsMount fullDisk(install.file("download"), 1 << 20);
    if (!fullDisk.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << fullDisk.error().toStdString();
    ZipEntryOptions executable;
    executable.unixMode = 0100755;
    ZipBuilder zip;
    zip.addFile("Quorlin/Brennick.exe", randomBytes(4 * 1024 * 1024, 12), executable);
    ASSERT_TRUE(zip.save(served.file(archiveName)));

    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    // The launcher's box is the first one: a network error box, captioned with the program's
    // title, would stand before it and keep it from showing.
    EXPECT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    // And the only one: a second box would hold the program open.
    EXPECT_EQ(launcher.waitForFirst(), 0);
    EXPECT_TRUE(launcher.waitForRestarted().empty());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(install.exists("Game"));
    EXPECT_FALSE(install.exists("download/" + archiveName));
}

TEST_F(QuorlinRun, AMissingConfigurationShowsABoxAndEndsOnReturn)
{
    InstalledProgram launcher(QStringLiteral(QUORLIN_PATH), install.path());
    launcher.start();
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    ASSERT_TRUE(launcher.waitForEnd(20000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(install.exists("download"));
}

// A launcher whose appCfg.xml names the release key, against a server whose client archive is
// signed with it.
class SignedQuorlinRun : public QuorlinRun
{
protected:
    ReleaseKey key;
    TempDir logs;
    QString archive = served.file(archiveName);
    const QByteArray client = randomBytes(2 * 1024 * 1024, 21);
    QByteArray savedStateHome = qgetenv("XDG_STATE_HOME");

    void SetUp() override
    {
        QuorlinRun::SetUp();
        // The launchers inherit this, so that their support log is this test's own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(logs.path()));
        install.write("res/appCfg.xml",
                      ("<appCfg><host>" + server.baseUrl() +
                       "</host><platform>test</platform><webSite>w</webSite><recharge>r"
                       "</recharge><support>s</support><bbs>b</bbs><interUrl>i</interUrl>"
                       "<entryKey>startgame</entryKey><PublicKey>" +
                       key.publicKeyLine() + "</PublicKey></appCfg>")
                          .toUtf8());
        ZipEntryOptions executable;
        executable.unixMode = 0100755;
        ZipBuilder zip;
        zip.addFile("Quorlin/Brennick.exe", client, executable);
        ASSERT_TRUE(zip.save(archive));
        key.sign(archive);
    }
    void TearDown() override { qputenv("XDG_STATE_HOME", savedStateHome); }

    QByteArray log() const { return logs.read("marovia/Quorlin.log"); }
};

TEST_F(SignedQuorlinRun, ASignedClientIsInstalledAndStarted)
{
    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    EXPECT_EQ(launcher.waitForFirst(), 0);
    const QString mainWindow = desktop::waitForWindow(QStringLiteral("Quorlin"), QSize(1561, 738));
    ASSERT_FALSE(mainWindow.isEmpty()) << "no main window";
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("1392"), QStringLiteral("218"),
                      QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_EQ(launcher.waitForRestarted(), std::vector<int>{0});

    EXPECT_EQ(server.requestsFor("/" + archiveName.toStdString() + ".minisig").size(), 1u);
    EXPECT_EQ(install.read("Game/Quorlin/Brennick.exe"), client);
    EXPECT_TRUE(QDir(install.file("download")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_TRUE(log().contains("signature of " + archiveName.toUtf8() + " verified"))
        << log().toStdString();
}

TEST_F(SignedQuorlinRun, AByteFlippedInTheServedClientShowsTheDownloadErrorAndInstallsNothing)
{
    QFile served(archive);
    ASSERT_TRUE(served.open(QIODevice::ReadWrite));
    served.seek(served.size() / 3);
    char byte = 0;
    served.getChar(&byte);
    served.seek(served.size() / 3);
    served.putChar(static_cast<char>(byte ^ 0x01));
    served.close();

    LauncherProcesses launcher(install.path());
    ASSERT_TRUE(launcher.start());
    // The launcher's two boxes of a failed download, and no network error before them.
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    EXPECT_EQ(launcher.waitForFirst(), 0);
    EXPECT_TRUE(launcher.waitForRestarted().empty());

    EXPECT_FALSE(install.exists("Game"));
    EXPECT_TRUE(QDir(install.file("download")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("rejected")) << text.toStdString();
    EXPECT_LT(text.indexOf("客户端资源下载失败"), text.indexOf("初始化资源出错"));
    EXPECT_GE(text.indexOf("客户端资源下载失败"), 0);
}

} // namespace
