/*
 * Runs the real updater in a fresh installation folder against a local HTTP server and checks the
 * installation afterwards. init.xml names the server as host and the installed LauncherVer; the
 * server's launcher/ver.xml gives the current version, and an older installation fetches
 * launcher/patch/patch<version>.zip. Tests judge the program from outside: its exit, the requests
 * the server saw, the files left and whether Quorlin.started appeared. Further cases kill or
 * signal the process mid-update, start a second copy, apply archives from real packing tools and
 * check signed patches through the log.
 */
#include "support/installed_program.h"
#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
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
        // Puts the launcher Quorlin into the installation; launcherStarted counts it as run once
        // Quorlin.started exists.
        writeStandIn(install.path(), QStringLiteral("Quorlin"));
        QDir().mkpath(served.file("launcher/patch"));
    }

    void writeInit(int version)
    {
        // The host element tells the updater which server to ask.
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
    // With equal versions the served ver.xml is saved as res/ver.xml.
    EXPECT_EQ(install.read("res/ver.xml"), QByteArray("<v><LauncherVer>5</LauncherVer></v>"));
}

TEST_F(StellhavenRun, MissingVersionFileShowsABoxAndEndsOnReturn)
{
    updater.start();
    // Without init.xml the updater sends no request and shows a box that waits for Return.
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

    // One request for the patch; an existing file is changed, a nested one added, and the
    // temporary archive removed while the patch folder stays.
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
    // Polls every 5 ms, up to 6000 times, for more than two files in the staging data folder,
    // hidden ones included; it also stops if the updater has already ended, which the assertion
    // then reports.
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

    // Nothing was installed yet, so the old version stays and the launcher was not started.
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>7</LauncherVer>"));
    EXPECT_FALSE(launcherStarted());

    updater.start();
    // The next run completes the update: new version, the last data file whole, no staging folder
    // left.
    ASSERT_TRUE(updater.waitForEnd(120000));
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>9</LauncherVer>"));
    EXPECT_EQ(install.read("data/file39.bin"), randomBytes(4 * 1024 * 1024, 39));
    EXPECT_FALSE(install.exists("patch/patch9_staging"));
    EXPECT_TRUE(launcherStarted());
}

TEST_F(StellhavenRun, ASecondUpdaterEndsQuietlyWhileTheFirstDownloads)
{
    writeInit(7);
    serveVersion(9);
    ZipBuilder patch;
    patch.addFile("res/a.dat", randomBytes(1024 * 1024, 3));
    patch.save(served.file("launcher/patch/patch9.zip"));
    // The stall holds the first updater in its download while the second starts and ends.
    server.setFault("/launcher/patch/patch9.zip", TestHttpServer::Fault::stall(8000));

    updater.start();
    QDeadlineTimer deadline(30000);
    while (server.requestsFor("/launcher/patch/patch9.zip").empty() && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(server.requestsFor("/launcher/patch/patch9.zip").size(), 1u);

    // The same installation's updater, started again by an impatient player.
    QProcess second;
    second.setWorkingDirectory(install.path());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started from the installation folder, as a player would start it again.
    second.start(install.file("Stellhaven"), {});
    const bool ended = second.waitForFinished(20000);
    if (!ended)
        second.kill();
    ASSERT_TRUE(ended) << "the second updater did not end by itself";
    EXPECT_EQ(second.exitCode(), 0);
    // ver.xml was requested once, by the first updater, so the second ended before asking
    // anything.
    EXPECT_EQ(server.requestsFor("/launcher/ver.xml").size(), 1u); // it asked nothing
    EXPECT_EQ(server.requestsFor("/launcher/patch/patch9.zip").size(), 1u);
}

TEST_F(StellhavenRun, ASystemRequestToEndStopsTheUpdateQuietly)
{
    writeInit(7);
    serveVersion(9);
    ZipBuilder patch;
    ZipEntryOptions stored;
    stored.stored = true;
    // Stored without compression, so the archive is about 4 MiB and the partial file grows with
    // the bytes transferred.
    patch.addFile("res/a.dat", randomBytes(4 * 1024 * 1024, 4), stored);
    patch.save(served.file("launcher/patch/patch9.zip"));
    // An entity tag lets the partial download be continued; the stall keeps the transfer open far
    // past the wait below.
    server.setValidators("/launcher/patch/patch9.zip", {"\"p9\"", {}});
    server.setFault("/launcher/patch/patch9.zip", TestHttpServer::Fault::stall(60000));

    updater.start();
    const QString partial = install.file("patch/patch9_tmp.zip");
    QDeadlineTimer deadline(30000);
    while (QFileInfo(partial).size() < 1024 * 1024 && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_GE(QFileInfo(partial).size(), 1024 * 1024) << "the download never got under way";
    ::kill(static_cast<pid_t>(updater.pid()), SIGTERM);
    // Ends by itself: a box would keep it waiting for a player.
    ASSERT_TRUE(updater.waitForEnd(20000));
    EXPECT_EQ(updater.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.process().exitCode(), 0);
    EXPECT_FALSE(launcherStarted());
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>7</LauncherVer>"));
    // At least 1 MiB had arrived before SIGTERM, and it is still there.
    EXPECT_GE(QFileInfo(partial).size(), 1024 * 1024); // kept for the next run
}

// Patches as operators pack them: the folder entries of Java's jar carry no attribute bits,
// and Info-ZIP's -fz writes zip64 records.
struct PackerCase
{
    const char* name;
    // Lets gtest print a case by its name.
    friend void PrintTo(const PackerCase& c, std::ostream* os) { *os << c.name; }
    QString program;
    QStringList options; // run in the patch tree, followed by the archive's path and "."
};

class StellhavenPackedPatch : public StellhavenRun, public ::testing::WithParamInterface<PackerCase>
{
};

TEST_P(StellhavenPackedPatch, Applies)
{
    writeInit(7);
    serveVersion(9);
    TempDir tree;
    tree.write("init.xml",
               ("<init><host>" + server.baseUrl() + "</host><LauncherVer>9</LauncherVer></init>")
                   .toUtf8());
    tree.write("res/main/new.dat", "new data");
    QDir().mkpath(tree.file("res/empty"));
    QProcess packer;
    packer.setWorkingDirectory(tree.path());
    packer.setProcessChannelMode(QProcess::MergedChannels);
    // The packer runs inside the tree with the archive path and "." after its options, so entry
    // names are relative to the tree.
    packer.start(GetParam().program,
                 GetParam().options +
                     QStringList{served.file("launcher/patch/patch9.zip"), QStringLiteral(".")});
    ASSERT_TRUE(packer.waitForFinished(60000));
    ASSERT_EQ(packer.exitCode(), 0) << packer.readAll().toStdString();

    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>9</LauncherVer>"));
    EXPECT_EQ(install.read("res/main/new.dat"), QByteArray("new data"));
    EXPECT_TRUE(QFileInfo(install.file("res/empty")).isDir());
    EXPECT_TRUE(launcherStarted());
}

// For jar, cfM creates the named archive without a manifest; for zip, -qr packs quietly and
// recursively. The last argument names each case after PackerCase::name, as in
// Packers/StellhavenPackedPatch.Applies/Jar.
INSTANTIATE_TEST_SUITE_P(
    Packers, StellhavenPackedPatch,
    ::testing::Values(PackerCase{"Jar", QStringLiteral("jar"), {QStringLiteral("cfM")}},
                      PackerCase{"InfoZipZip64",
                                 QStringLiteral("zip"),
                                 {QStringLiteral("-qr"), QStringLiteral("-fz")}}),
    [](const ::testing::TestParamInfo<PackerCase>& info) { return std::string(info.param.name); });

TEST_F(StellhavenRun, PatchAfterOneThatBroughtAReadOnlyFileStillApplies)
{
    // Builds patch N with client.dll carrying the readOnly attributes, a .pak for N and an
    // init.xml for N, and returns whether the archive was saved.
    const auto patchTo = [this](int version, const QByteArray& dll) {
        ZipEntryOptions readOnly;
        readOnly.dosAttributes = 0x21;
        ZipBuilder patch;
        patch.addFile("client.dll", dll, readOnly);
        patch.addFile("data/v" + QByteArray::number(version) + ".pak", "data");
        patch.addFile("init.xml", QStringLiteral("<init><host>%1</host><LauncherVer>%2"
                                                 "</LauncherVer></init>")
                                      .arg(server.baseUrl())
                                      .arg(version)
                                      .toUtf8());
        return patch.save(served.file(QStringLiteral("launcher/patch/patch%1.zip").arg(version)));
    };
    writeInit(7);
    serveVersion(8);
    ASSERT_TRUE(patchTo(8, "dll 8"));
    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>8</LauncherVer>"));
    // After the first run client.dll lacks owner write permission, so the second run meets a file
    // it cannot replace.
    EXPECT_EQ(QFileInfo(install.file("client.dll")).permissions() & QFile::WriteOwner, 0);

    serveVersion(9);
    ASSERT_TRUE(patchTo(9, "dll 9"));
    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));
    // The second patch still installs its new .pak and moves the version on.
    EXPECT_TRUE(install.read("init.xml").contains("<LauncherVer>9</LauncherVer>"));
    EXPECT_EQ(install.read("data/v9.pak"), QByteArray("data"));
    // The read-only file is the player's to keep.
    EXPECT_EQ(install.read("client.dll"), QByteArray("dll 8"));
}

// The updater of an installation whose init.xml names the release key, against a server whose
// patch 9 is signed with it.
class SignedStellhavenRun : public StellhavenRun
{
protected:
    ReleaseKey key;
    TempDir logs;
    // The tests expect the signature beside it as patch9.zip.minisig.
    QString patch = served.file("launcher/patch/patch9.zip");

    void SetUp() override
    {
        StellhavenRun::SetUp();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Sends the updater's log into logs, where log() reads marovia/Stellhaven.log.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), logs.path());
        updater.process().setProcessEnvironment(environment);
        serveVersion(9);
        install.write("res/old.txt", "old data");
        ZipBuilder zip;
        zip.addFile("init.xml", initXml(9));
        zip.addFile("res/old.txt", "new data");
        zip.addFile("res/added/extra.dat", randomBytes(300000, 5));
        ASSERT_TRUE(zip.save(patch));
        // Signed after saving, so any later change to the archive breaks the signature.
        key.sign(patch);
    }

    QByteArray initXml(int version, bool withKey = true) const
    {
        // With withKey false init.xml holds only host and version, and no signature is fetched.
        return QStringLiteral("<init><host>%1</host><LauncherVer>%2</LauncherVer>%3</init>")
            .arg(server.baseUrl())
            .arg(version)
            .arg(withKey ? "<PublicKey>" + key.publicKeyLine() + "</PublicKey>" : QString())
            .toUtf8();
    }
    QByteArray log() const { return logs.read("marovia/Stellhaven.log"); }
};

TEST_F(SignedStellhavenRun, ASignedPatchUpdatesTheInstallation)
{
    install.write("init.xml", initXml(7));
    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));

    EXPECT_EQ(server.requestsFor("/launcher/patch/patch9.zip.minisig").size(), 1u);
    EXPECT_EQ(install.read("init.xml"), initXml(9));
    EXPECT_EQ(install.read("res/old.txt"), QByteArray("new data"));
    EXPECT_EQ(install.read("res/added/extra.dat"), randomBytes(300000, 5));
    EXPECT_TRUE(launcherStarted());
    EXPECT_TRUE(log().contains("verified with key " + KeyIdText(key.publicKey().keyId).toUtf8()))
        << log().toStdString();
}

TEST_F(SignedStellhavenRun, AByteFlippedInTheServedPatchShowsTheDownloadErrorAndChangesNothing)
{
    install.write("init.xml", initXml(7));
    QFile served(patch);
    ASSERT_TRUE(served.open(QIODevice::ReadWrite));
    // Reads the middle byte, seeks back because getChar moved past it, and writes it with its
    // lowest bit flipped.
    served.seek(served.size() / 2);
    char byte = 0;
    served.getChar(&byte);
    served.seek(served.size() / 2);
    served.putChar(static_cast<char>(byte ^ 0x01));
    served.close();

    updater.start();
    // The box of a failed download; Return ends the updater without starting the launcher.
    ASSERT_TRUE(pressReturnInWindow(QStringLiteral("Marovia")));
    ASSERT_TRUE(updater.waitForEnd(20000));

    // The rejected patch installs nothing: old init.xml and data, no added folder, and an empty
    // patch folder.
    EXPECT_EQ(install.read("init.xml"), initXml(7));
    EXPECT_EQ(install.read("res/old.txt"), QByteArray("old data"));
    EXPECT_FALSE(install.exists("res/added"));
    EXPECT_TRUE(QDir(install.file("patch")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_FALSE(launcherStarted());
    // The log holds the same text as a failed download's box, plus the reason for the rejection.
    EXPECT_TRUE(log().contains("下载更新包9出错")) << log().toStdString();
    EXPECT_TRUE(log().contains("signature of patch9.zip rejected")) << log().toStdString();
}

TEST_F(SignedStellhavenRun, WithoutAKeyThePatchIsAppliedUncheckedAndTheLogSaysSo)
{
    install.write("init.xml", initXml(7, false));
    QFile::remove(patch + ".minisig");
    updater.start();
    ASSERT_TRUE(updater.waitForEnd(60000));

    EXPECT_TRUE(server.requestsFor("/launcher/patch/patch9.zip.minisig").empty());
    EXPECT_EQ(install.read("init.xml"), initXml(9));
    EXPECT_TRUE(launcherStarted());
    EXPECT_TRUE(log().contains("is not verified")) << log().toStdString();
}

} // namespace
