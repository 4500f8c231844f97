/*
 * Checks the whole release path end to end. The publishing tool makes a key pair, a signed patch
 * from a version-1 tree to a version-2 tree, and two client archives, all written into one served
 * folder. Either nginx or the tool's own server, picked by the test parameter, serves that folder
 * on a local port. The updater is then started in an empty install folder that holds only the
 * version-1 init.xml. The test waits until the installed client script writes its arguments to
 * started.txt, then checks what was installed and that no child process is left running.
 */
#include "common/paths_text.h"
#include "support/child_reaper.h"
#include "support/installed_program.h"
#include "support/served_release.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A file that cannot be opened reads as an empty array, so a missing file shows up as a mismatch
// in a comparison rather than as an error.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Used as a readiness probe: true only if a TCP connection to the port succeeds within 500 ms.
bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return socket.waitForConnected(500);
}

// A static web server for the release's folder, started by the test on a free port.
class ReleaseServer
{
public:
    virtual ~ReleaseServer() = default;
    virtual int port() const = 0;
    virtual QString log() = 0;
};

// Production's server: nginx with a configuration of its own, everything below `work`.
class NginxServer : public ReleaseServer
{
public:
    // Asks nginx to stop, and kills it if it has not ended after 5 s, so no server outlives the
    // test.
    ~NginxServer() override
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const override { return m_port; }
    QString log() override { return QString::fromLocal8Bit(m_process.readAll()); }

    // If all five attempts fail, m_port stays 0, and the test's ASSERT_GT reports the failure
    // along with the merged output from log().
    NginxServer(const QString& root, const TempDir& work)
    {
        // A port that was free a moment ago; taken by someone else meanwhile, nginx fails to
        // start and the next one is tried.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            // Listening on port 0 makes the OS pick a free port. The probe is closed straight away
            // so nginx can bind that port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const int port = probe.serverPort();
            probe.close();
            // nginx runs with work/nginx as its prefix and opens its default log under logs there
            // at start-up, so that folder is created first.
            QDir().mkpath(work.file(QStringLiteral("nginx/logs")));
            // The pid file, temp paths and error log all point under work or to stderr, and the
            // server runs in the foreground as one process, so QProcess owns it and nothing is
            // written outside the test folder.
            work.write(
                QStringLiteral("nginx/nginx.conf"),
                QStringLiteral("daemon off; master_process off; worker_processes 1;\n"
                               "pid %1nginx/nginx.pid; error_log stderr warn;\n"
                               "events { worker_connections 64; }\n"
                               "http { include /etc/nginx/mime.types; access_log off;\n"
                               "  client_body_temp_path %1nginx/b; proxy_temp_path %1nginx/p;\n"
                               "  fastcgi_temp_path %1nginx/f; uwsgi_temp_path %1nginx/u;\n"
                               "  scgi_temp_path %1nginx/s;\n"
                               "  server { listen 127.0.0.1:%2; root %3; } }\n")
                    .arg(work.path())
                    .arg(port)
                    .arg(root)
                    .toUtf8());
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("nginx"),
                            {QStringLiteral("-p"), work.file(QStringLiteral("nginx")),
                             QStringLiteral("-c"), work.file(QStringLiteral("nginx/nginx.conf"))});
            // Polls every 100 ms for up to 10 s. It stops early if nginx exits, for example
            // because the port was taken, or once the port answers.
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning &&
                   !answers(port))
                QThread::msleep(100);
            // Both conditions are checked again because the wait can end on a timeout or an exit.
            // Only a running process that answers sets m_port, which also ends the retry loop.
            if (m_process.state() != QProcess::NotRunning && answers(port))
                m_port = port;
        }
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// The operator's tool, as the README tells to try a release.
class PublishServe : public ReleaseServer
{
public:
    // Port "0" is passed to the tool, so port() reports whatever ServedRelease learns from the
    // running tool.
    explicit PublishServe(const QString& root)
        : m_served(QStringLiteral(PUBLISH_TOOL_PATH), root,
                   {QStringLiteral("--port"), QStringLiteral("0")})
    {
    }
    int port() const override { return m_served.port(); }
    QString log() override { return m_served.log(); }

private:
    ServedRelease m_served;
};

// Output from every call is appended to the same text, so a failed step prints everything the tool
// has said so far. A run longer than 120 s returns -1 and adds nothing to the text.
int publish(const QStringList& arguments, QString* said)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(PUBLISH_TOOL_PATH), arguments);
    if (!tool.waitForFinished(120000))
        return -1;
    *said += QString::fromLocal8Bit(tool.readAll());
    return tool.exitCode();
}

enum class Server { Nginx, PublishServe };

// Each test gets its own TempDir. The reaper is set up before any child starts, and TearDown reaps
// with a zero wait so a failed test does not block.
class PublishedReleaseFirstRun : public ::testing::TestWithParam<Server>
{
protected:
    TempDir work;
    void SetUp() override
    {
        // Lets processes that the updater leaves behind be collected by this test's reapChildren
        // calls.
        child_reaper::adoptOrphans();
        // The environment is inherited by every child started afterwards, so instrumented tools
        // and updaters do not fail on leak reports when they exit.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
    }
    void TearDown() override { child_reaper::reapChildren(0); }
};

// The operator's road and the player's, end to end: a release made with marovia-publish from
// two installation trees and signed with its key, served by a real web server, brings a player
// from launcher version 1 to the game.
TEST_P(PublishedReleaseFirstRun, FromTwoTreesToTheGame)
{
    const QString served = work.file(QStringLiteral("served"));
    // The folder must exist before either server starts, because both serve it as their root.
    QDir().mkpath(served);
    std::unique_ptr<ReleaseServer> server;
    if (GetParam() == Server::Nginx)
        server = std::make_unique<NginxServer>(served, work);
    else
        server = std::make_unique<PublishServe>(served);
    ASSERT_GT(server->port(), 0) << "the server did not start: " << server->log().toStdString();
    const QString host = QStringLiteral("http://127.0.0.1:%1/").arg(server->port());

    // A signed release, as the README advises: the installations name the public key.
    QString said;
    // A key without a password, so the later patch and client commands can sign without a prompt.
    ASSERT_EQ(publish({"keygen", "--no-password", "--public", work.file("k.pub"), "--secret",
                       work.file("k.key")},
                      &said),
              0)
        << said.toStdString();
    // The key's text is the last line of the trimmed public key file. That same element is put
    // into both init.xml and appCfg.xml.
    const QByteArray publicKey =
        "<PublicKey>" + fileBytes(work.file("k.pub")).trimmed().split('\n').last() + "</PublicKey>";
    // The version-1 tree is just an init.xml naming the server and launcher version 1. The install
    // folder later starts from a copy of it.
    work.write(QStringLiteral("v1/init.xml"),
               ("<init><host>" + host + "</host><LauncherVer>1</LauncherVer>").toUtf8() +
                   publicKey + "</init>");
    QDir().mkpath(work.file(QStringLiteral("v2")));
    // The version-2 tree carries the real Quorlin binary, a launcher image and an appCfg.xml whose
    // interUrl points at login.html in the served folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORLIN_PATH), work.file(QStringLiteral("v2/Quorlin"))));
    work.write(QStringLiteral("v2/res/main/denglubgnew.png"),
               fileBytes(QStringLiteral(LAUNCHER_RESOURCES "denglubgnew.png")));
    work.write(QStringLiteral("v2/res/appCfg.xml"),
               ("<appCfg><host>" + host + "</host><platform>marovia</platform><interUrl>" + host +
                "login.html</interUrl><webSite>http://www.example.com/</webSite>"
                "<recharge>http://pay.example.com/</recharge><bbs>http://bbs.example.com/</bbs>"
                "<support>http://help.example.com/</support><entryKey>startgame</entryKey>")
                       .toUtf8() +
                   publicKey + "</appCfg>");
    // The client executable is a shell script that writes each argument on its own line to
    // started.txt in its own folder. That file is how the test knows the game was launched and
    // with what.
    work.write(QStringLiteral("client/Quorlin/Brennick.exe"),
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
    QFile::setPermissions(work.file(QStringLiteral("client/Quorlin/Brennick.exe")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // After 1.5 s the page moves to /play with startgame=1, matching entryKey, and a user name
    // containing a space. That URL is what ends up in the loginData argument.
    work.write(QStringLiteral("served/login.html"),
               "<html><body><h1>Marovia</h1><script>setTimeout(function(){"
               "location.href='/play?startgame=1&user=player one';},1500);</script></body></html>");

    // Publishes the v1-to-v2 patch as version 2, signed with the secret key, into the served
    // folder.
    ASSERT_EQ(publish({"patch", "--from", work.file("v1"), "--to", work.file("v2"), "--version",
                       "2", "--out", served, "--key", work.file("k.key")},
                      &said),
              0)
        << said.toStdString();
    // One signed client archive per architecture, both built from the same client tree.
    for (const char* arch : {"64", "32"}) {
        ASSERT_EQ(publish({"client", "--tree", work.file("client"), "--arch", arch, "--out", served,
                           "--key", work.file("k.key")},
                          &said),
                  0)
            << said.toStdString();
    }

    // The trailing separator matters because later paths are built by plain concatenation, as in
    // install + "init.xml".
    const QString install = work.file(QStringLiteral("player/"));
    QDir().mkpath(install);
    ASSERT_TRUE(QFile::copy(work.file(QStringLiteral("v1/init.xml")), install + "init.xml"));
    InstalledProgram updater(QStringLiteral(STELLHAVEN_PATH), install);
    updater.start();

    // The client tree's Quorlin folder is expected to end up under Game. The wait of up to 150 s
    // covers the update, both downloads and the launcher start.
    const QString started = install + QStringLiteral("Game/Quorlin/started.txt");
    QDeadlineTimer deadline(150000);
    while (!QFileInfo::exists(started) && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(QFileInfo::exists(started))
        << "the game client was not started within 150 s; server said: "
        << server->log().toStdString();
    EXPECT_EQ(fileBytes(started), "loginData=http%3A%2F%2F127%2E0%2E0%2E1%3A" +
                                      QByteArray::number(server->port()) +
                                      "%2Fplay%3Fstartgame%3D1%26user%3Dplayer+one\n");
    // After the update, init.xml carries version 2 and still names the host, and the Quorlin
    // binary from v2 sits at the install root.
    const QByteArray init = fileBytes(install + QStringLiteral("init.xml"));
    EXPECT_TRUE(init.contains("<LauncherVer>2</LauncherVer>")) << init.constData();
    EXPECT_TRUE(init.contains(host.toUtf8())) << init.constData();
    EXPECT_EQ(fileBytes(install + QStringLiteral("Quorlin")),
              fileBytes(QStringLiteral(QUORLIN_PATH)));
    EXPECT_TRUE(updater.waitForEnd(5000));
    server.reset(); // the server is the test's own child too
    // True only if every child has ended within 30 s; a launcher still running fails the test.
    EXPECT_TRUE(child_reaper::reapChildren(30000))
        << "a launcher was still running 30 s after the game start";
}

// Gives each instance a readable name in place of a parameter index.
INSTANTIATE_TEST_SUITE_P(Servers, PublishedReleaseFirstRun,
                         ::testing::Values(Server::Nginx, Server::PublishServe),
                         [](const auto& info) {
                             return info.param == Server::Nginx ? "Nginx" : "PublishServe";
                         });

} // namespace
