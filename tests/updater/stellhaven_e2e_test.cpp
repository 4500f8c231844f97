#include "support/installed_program.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The real Stellhaven in a fresh installation folder, against a local server.
class StellhavenRun : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};
    InstalledProgram updater{QStringLiteral(STELLHAVEN_PATH), install.path()};

    void SetUp() override
    {
        writeStandIn(install.path(), QStringLiteral("Quorlin"));
        QDir().mkpath(served.file("launcher/patch"));
    }

    void writeInit(int version)
    {
        install.write("init.xml", QStringLiteral("<init><host>%1</host><LauncherVer>%2"
                                                 "</LauncherVer></init>")
                                      .arg(server.baseUrl())
                                      .arg(version)
                                      .toUtf8());
    }
    void serveVersion(int version)
    {
        served.write("launcher/ver.xml",
                     QStringLiteral("<v><LauncherVer>%1</LauncherVer></v>").arg(version).toUtf8());
    }
    bool launcherStarted() const { return install.exists("Quorlin.started"); }
};

TEST_F(StellhavenRun, EqualVersionsStartTheLauncherAndEnd)
{
    writeInit(5);
    serveVersion(5);
    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));
    EXPECT_EQ(updater.process().exitCode(), 0);
    EXPECT_TRUE(launcherStarted());
    EXPECT_EQ(install.read("res/ver.xml"), QByteArray("<v><LauncherVer>5</LauncherVer></v>"));
}

TEST_F(StellhavenRun, MissingVersionFileShowsABoxAndEndsOnReturn)
{
    updater.start();
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    ASSERT_TRUE(updater.waitForEnd(20000));
    EXPECT_FALSE(launcherStarted());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(StellhavenRun, OutdatedInstallationIsBroughtToTheServersVersion)
{
    writeInit(7);
    serveVersion(9);
    install.write("res/old.txt", "old data");
    ZipBuilder patch;
    patch.addFile("init.xml",
                  ("<init><host>" + server.baseUrl() + "</host><LauncherVer>9</LauncherVer></init>")
                      .toUtf8());
    patch.addFile("res/old.txt", "new data");
    patch.addFile("res/added/extra.dat", QByteArray(100000, 'x'));
    patch.save(served.file("launcher/patch/patch9.zip"));

    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));

    EXPECT_EQ(server.requestsFor("/launcher/patch/patch9.zip").size(), 1u);
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>9</LauncherVer>"));
    EXPECT_EQ(install.read("res/old.txt"), QByteArray("new data"));
    EXPECT_EQ(install.read("res/added/extra.dat").size(), 100000);
    EXPECT_FALSE(install.exists("patch/patch9_tmp.zip"));
    EXPECT_TRUE(QFileInfo(install.file("patch")).isDir());
    EXPECT_TRUE(launcherStarted());
}

TEST_F(StellhavenRun, UpdateKilledWhileUnpackingIsCompletedByTheNextRun)
{
    writeInit(7);
    serveVersion(9);
    ZipBuilder patch;
    // Many incompressible files keep the unpacking busy long enough to be caught in it.
    for (int i = 0; i < 40; ++i)
        patch.addFile(QStringLiteral("data/file%1.bin").arg(i).toUtf8(),
                      randomBytes(4 * 1024 * 1024, i));
    patch.addFile("init.xml",
                  ("<init><host>" + server.baseUrl() + "</host><LauncherVer>9</LauncherVer></init>")
                      .toUtf8());
    patch.save(served.file("launcher/patch/patch9.zip"));

    updater.start();
    // Kill it once the unpacking has begun writing files.
    bool caught = false;
    for (int i = 0; i < 6000 && !caught; ++i) {
        QThread::msleep(5);
        caught = QDir(install.file("patch/patch9_staging/data"))
                     .entryList(QDir::Files | QDir::Hidden)
                     .size() > 2;
        if (updater.process().state() == QProcess::NotRunning)
            break;
    }
    ASSERT_TRUE(caught) << "the unpacking was never seen";
    ::kill(static_cast<pid_t>(updater.pid()), SIGKILL);
    updater.waitForEnd(10000);

    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>7</LauncherVer>"));
    EXPECT_FALSE(launcherStarted());

    updater.start();
    ASSERT_TRUE(updater.waitForEnd(120000));
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>9</LauncherVer>"));
    EXPECT_EQ(install.read("data/file39.bin"), randomBytes(4 * 1024 * 1024, 39));
    EXPECT_FALSE(install.exists("patch/patch9_staging"));
    EXPECT_TRUE(launcherStarted());
}

} // namespace
