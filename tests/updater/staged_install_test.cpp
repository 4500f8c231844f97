/*
 * Tests the step that moves an unpacked patch tree from a staging folder into an installation.
 * InstallStagedTree answers only success or failure. InstallStaged also reports progress, honours
 * a stop token and names the files it could not place. The version file is passed by name and
 * handled apart from the rest: a failure or a stop leaves the installed one as it was.
 */
#include "updater/staged_install.h"

#include "support/temp_dir.h"

#include <QFile>

#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

namespace {

class StagedInstallTest : public ::testing::Test
{
protected:
    TempDir staging;
    TempDir target;

    // Staging and target overlap in init.xml and Quorlin only, so one run shows replaced, added
    // and untouched files together; res/empty checks that empty folders travel too.
    void stagePatch()
    {
        staging.write("init.xml", "<i><LauncherVer>9</LauncherVer></i>");
        staging.write("Quorlin", "new launcher");
        staging.write("res/main/bg.png", "new picture");
        QDir().mkpath(staging.file("res/empty"));
        target.write("init.xml", "<i><LauncherVer>7</LauncherVer></i>");
        target.write("Quorlin", "old launcher");
        target.write("keep.txt", "untouched");
    }
};

TEST_F(StagedInstallTest, MovesEveryFileIntoPlace)
{
    stagePatch();
    ASSERT_TRUE(InstallStagedTree(staging.path(), target.path(), "init.xml"));

    EXPECT_EQ(target.read("init.xml"), QByteArray("<i><LauncherVer>9</LauncherVer></i>"));
    EXPECT_EQ(target.read("Quorlin"), QByteArray("new launcher"));
    EXPECT_EQ(target.read("res/main/bg.png"), QByteArray("new picture"));
    EXPECT_TRUE(QFileInfo(target.file("res/empty")).isDir());
    EXPECT_EQ(target.read("keep.txt"), QByteArray("untouched"));
    // Files are moved out of staging rather than copied.
    EXPECT_FALSE(staging.exists("Quorlin"));
}

TEST_F(StagedInstallTest, KeepsAReadOnlyTargetAndStillCompletes)
{
    stagePatch();
    target.write("res/main/bg.png", "read-only picture");
    // Only read permission is left, so the installer cannot overwrite this file in place.
    QFile::setPermissions(target.file("res/main/bg.png"), QFile::ReadOwner | QFile::ReadGroup);

    // A read-only file is left alone and is no failure: the version moves on, or every
    // later update would stop at the same file for ever.
    EXPECT_TRUE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    EXPECT_EQ(target.read("init.xml"), QByteArray("<i><LauncherVer>9</LauncherVer></i>"));
    EXPECT_EQ(target.read("res/main/bg.png"), QByteArray("read-only picture"));
    EXPECT_EQ(target.read("Quorlin"), QByteArray("new launcher"));
}

TEST_F(StagedInstallTest, ReadOnlyVersionFileIsKeptToo)
{
    stagePatch();
    QFile::setPermissions(target.file("init.xml"), QFile::ReadOwner | QFile::ReadGroup);
    // A read-only version file is skipped without failing the run: the number stays at 7 while the
    // other files are still installed.
    EXPECT_TRUE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    EXPECT_EQ(target.read("init.xml"), QByteArray("<i><LauncherVer>7</LauncherVer></i>"));
    EXPECT_EQ(target.read("Quorlin"), QByteArray("new launcher"));
}

TEST_F(StagedInstallTest, DirectoryInTheWayFailsWithoutTouchingTheVersion)
{
    stagePatch();
    QDir().mkpath(target.file("Quorlin.d"));
    staging.write("Quorlin.d", "a file where a folder is");
    // A file cannot replace a folder of the same name, and unlike a read-only file this fails the
    // run before the version file is moved.
    EXPECT_FALSE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    EXPECT_EQ(target.read("init.xml"), QByteArray("<i><LauncherVer>7</LauncherVer></i>"));
}

// Links in the installation: one to a file is replaced like a file; one to a folder stands
// for a folder, which a file must not replace.
TEST_F(StagedInstallTest, ALinkIsReplacedUnlessItLeadsToAFolder)
{
    stagePatch();
    TempDir elsewhere;
    elsewhere.write("real.txt", "kept");
    QDir().mkpath(elsewhere.file("folder"));
    ASSERT_TRUE(QFile::link(elsewhere.file("real.txt"), target.file("linked.txt")));
    ASSERT_TRUE(QFile::link(elsewhere.file("folder"), target.file("linked.d")));
    staging.write("linked.txt", "new");

    EXPECT_TRUE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    // The link itself is replaced by a regular file, so the file it pointed to keeps its content.
    EXPECT_FALSE(QFileInfo(target.file("linked.txt")).isSymLink());
    EXPECT_EQ(target.read("linked.txt"), QByteArray("new"));
    EXPECT_EQ(elsewhere.read("real.txt"), QByteArray("kept"));

    // The first run has already moved everything else out of staging, so this run installs only
    // linked.d and no version file.
    staging.write("linked.d", "a file where a folder is");
    EXPECT_FALSE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    EXPECT_TRUE(QFileInfo(target.file("linked.d")).isSymLink());
}

TEST_F(StagedInstallTest, FilesAtTheTopOfAMissingTargetAreMoved)
{
    staging.write("init.xml", "v9");
    staging.write("top.txt", "top");
    // The trailing slash and three missing levels check that the target is created and that files
    // at the staging root land directly in it.
    const QString missing = target.file("not/yet/there/");

    EXPECT_TRUE(InstallStagedTree(staging.path(), missing, "init.xml"));
    EXPECT_EQ(target.read("not/yet/there/top.txt"), QByteArray("top"));
    EXPECT_EQ(target.read("not/yet/there/init.xml"), QByteArray("v9"));
}

TEST_F(StagedInstallTest, PatchWithoutVersionFileInstallsTheRest)
{
    staging.write("a/b.txt", "x");
    EXPECT_TRUE(InstallStagedTree(staging.path(), target.path(), "init.xml"));
    EXPECT_EQ(target.read("a/b.txt"), QByteArray("x"));
    // A patch without a version file creates none in the target.
    EXPECT_FALSE(target.exists("init.xml"));
}

TEST_F(StagedInstallTest, CountsTheFilesMovedWithTheVersionFileLast)
{
    stagePatch();
    std::vector<JobProgress> events;
    const InstallResult result =
        InstallStaged(staging.path(), target.path(), "init.xml", {},
                      [&events](const JobProgress& p) { events.push_back(p); });
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    // stagePatch stages three files and an empty folder; the folder is not counted, so done runs
    // 0, 1, 2, 3 against a total of 3.
    ASSERT_EQ(events.size(), 4u); // the start, then one per file
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].phase, JobPhase::Install);
        EXPECT_EQ(events[i].done, qint64(i));
        EXPECT_EQ(events[i].total, 3);
    }
}

// A stop request after each number of files moved, the version file's own turn included:
// the old version stays until every other file is in place and is never half-way.
TEST_F(StagedInstallTest, StoppedInstallKeepsTheOldVersion)
{
    // With three files, stopping after 0, 1 or 2 covers every point before the last move. At 2
    // only init.xml is left, so the stop must act before the version file moves.
    for (qint64 stopAfter : {0, 1, 2}) {
        SCOPED_TRACE(stopAfter);
        TempDir from;
        TempDir to;
        from.write("init.xml", "new version");
        from.write("Quorlin", "new launcher");
        from.write("res/bg.png", "new picture");
        to.write("init.xml", "old version");
        std::stop_source stop;
        const InstallResult result = InstallStaged(from.path(), to.path(), "init.xml",
                                                   stop.get_token(), [&](const JobProgress& p) {
                                                       if (p.done == stopAfter)
                                                           stop.request_stop();
                                                   });
        EXPECT_EQ(result.kind, InstallResult::Kind::Stopped);
        EXPECT_EQ(to.read("init.xml"), QByteArray("old version"));
        // The unmoved version file stays in staging.
        EXPECT_EQ(from.read("init.xml"), QByteArray("new version"));
    }
}

TEST_F(StagedInstallTest, FailureNamesTheFileAndKeepsTheVersion)
{
    stagePatch();
    QDir().mkpath(target.file("Quorlin.d"));
    staging.write("Quorlin.d", "a file where a folder is");
    const InstallResult result = InstallStaged(staging.path(), target.path(), "init.xml");
    EXPECT_EQ(result.kind, InstallResult::Kind::Failed);
    // Failed files are named by their path relative to the staging root.
    EXPECT_EQ(result.failedFiles, QStringList{"Quorlin.d"});
    EXPECT_EQ(target.read("init.xml"), QByteArray("<i><LauncherVer>7</LauncherVer></i>"));
}

} // namespace
