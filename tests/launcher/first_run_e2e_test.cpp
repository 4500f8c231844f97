#include "common/paths_text.h"
#include "support/child_reaper.h"
#include "support/installed_program.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole road a player takes the first time, with the real programs and a real local
// server: the updater brings the launcher, the launcher brings the game client and restarts,
// the main window shows the operator's page, and the page hands the player to the game.
class FirstRun : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};

    void SetUp() override { child_reaper::adoptOrphans(); }
    void TearDown() override { child_reaper::reapChildren(0); }

    QByteArray config() const
    {
        return ("<appCfg><host>" + server.baseUrl() +
                "</host><platform>marovia</platform>"
                "<interUrl>" +
                server.baseUrl() +
                "login.html</interUrl>"
                "<webSite>http://www.example.com/</webSite><recharge>http://pay.example.com/"
                "</recharge><bbs>http://bbs.example.com/</bbs><support>http://help.example.com/"
                "</support><entryKey>startgame</entryKey></appCfg>")
            .toUtf8();
    }
};

TEST_F(FirstRun, FromTheUpdatersFirstStartToTheGame)
{
    install.write("init.xml",
                  ("<init><host>" + server.baseUrl() + "</host><LauncherVer>1</LauncherVer></init>")
                      .toUtf8());
    served.write("launcher/ver.xml", "<v><LauncherVer>2</LauncherVer></v>");

    // Version 2 brings the launcher itself, its configuration and its background.
    ZipEntryOptions program;
    program.unixMode = 0100755;
    program.stored = true; // a large program; deflating it would only slow the test
    ZipBuilder patch;
    patch.addFile("Quorlin", fileBytes(QStringLiteral(QUORLIN_PATH)), program);
    patch.addFile("res/appCfg.xml", config());
    patch.addFile("res/main/denglubgnew.png",
                  fileBytes(QStringLiteral(LAUNCHER_RESOURCES "denglubgnew.png")));
    patch.addFile("init.xml",
                  ("<init><host>" + server.baseUrl() + "</host><LauncherVer>2</LauncherVer></init>")
                      .toUtf8());
    QDir().mkpath(served.file("launcher/patch"));
    ASSERT_TRUE(patch.save(served.file("launcher/patch/patch2.zip")));

    // The game client: a stand-in that records how it was started.
    ZipBuilder client;
    client.addFile("Quorlin/Brennick.exe",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.txt\"\n",
                   program);
    ASSERT_TRUE(client.save(served.file(Is64BitWindows() ? "Quorlin_64.zip" : "Quorlin_32.zip")));

    // The page logs the player in and moves on to the address that carries the entry key.
    served.write("login.html", "<html><body><h1>Marovia</h1><script>setTimeout(function(){"
                               "location.href='/play?startgame=1&user=player one';},1500);"
                               "</script></body></html>");

    qputenv("ASAN_OPTIONS", "detect_leaks=0");
    InstalledProgram updater(QStringLiteral(STELLHAVEN_PATH), install.path());
    updater.start();

    const QString started = install.file("Game/Quorlin/started.txt");
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(started) && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(QFileInfo::exists(started)) << "the game client was not started within 120 s";
    EXPECT_EQ(fileBytes(started), "loginData=http%3A%2F%2F127%2E0%2E0%2E1%3A" +
                                      QByteArray::number(server.port()) +
                                      "%2Fplay%3Fstartgame%3D1%26user%3Dplayer+one\n");
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>2</LauncherVer>"));
    // The launcher ends once the game is started: nothing is left running.
    EXPECT_TRUE(updater.waitForEnd(5000));
    EXPECT_TRUE(child_reaper::reapChildren(30000))
        << "a launcher was still running 30 s after the game start";
    EXPECT_TRUE(server.requestsFor("/play").empty()); // the navigation itself was cancelled
    EXPECT_EQ(server.requestsFor("/login.html").size(), 1u);
}

} // namespace
