/*
 * Checks platform::SupportLog. While an instance lives, messages of any logging category go to its
 * folder's <name>.log as "level category: text" lines. The file rotates by size into numbered
 * older files. A folder that cannot be made leaves path() empty and logging harmless.
 * DefaultDirectory follows XDG_STATE_HOME, or falls back to ~/.local/state, with marovia appended.
 */
#include "platform/support_log.h"

#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A category of the test's own, so the log is shown to take categories besides the program's
// lcRun.
Q_LOGGING_CATEGORY(lcTest, "marovia.test")

TEST(SupportLog, WritesEveryCategoryMessageToTheProgramsFile)
{
    TempDir dir;
    {
        const platform::SupportLog log(dir.file("state/marovia"), QStringLiteral("Quorlin"));
        ASSERT_EQ(log.path(), dir.file("state/marovia/Quorlin.log"));
        qCInfo(lcTest) << "download" << 42 << "bytes";
        qCWarning(lcRun) << "box shown";
    }
    // Logged after the inner scope destroyed the log, so it must not reach the file.
    qCInfo(lcTest) << "after the log is gone";
    const QByteArray text = dir.read("state/marovia/Quorlin.log");
    EXPECT_TRUE(text.contains("info marovia.test: download 42 bytes\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("warning marovia.run: box shown\n"));
    EXPECT_FALSE(text.contains("after the log is gone"));
}

TEST(SupportLog, RotatesBySizeKeepingTwoOlderFiles)
{
    TempDir dir;
    {
        // 2000 bytes is the most a file may hold, as the size check below confirms; 200 lines of
        // over 40 characters each rotate the file many times, and only two numbered files survive.
        const platform::SupportLog log(dir.path(), QStringLiteral("Stellhaven"), 2000, 2);
        for (int i = 0; i < 200; ++i)
            qCInfo(lcTest) << "line" << i << QString(40, QLatin1Char('x'));
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("Stellhaven.1.log"), QStringLiteral("Stellhaven.2.log"),
                           QStringLiteral("Stellhaven.log")}));
    for (const QString& file : files)
        EXPECT_LE(QFileInfo(dir.file(file)).size(), 2000) << file.toStdString();
    // The newest line stays in the unnumbered file, so rotation moves older text into the numbered
    // ones.
    EXPECT_TRUE(dir.read("Stellhaven.log").contains("line 199"));
}

TEST(SupportLog, AFolderThatCannotBeMadeLeavesTheProgramWithoutALog)
{
    TempDir dir;
    // A plain file stands where the folder must go, so creating the log folder fails.
    dir.write("taken", "a file where the folder would be");
    const platform::SupportLog log(dir.file("taken/marovia"), QStringLiteral("Quorlin"));
    EXPECT_TRUE(log.path().isEmpty());
    qCInfo(lcTest) << "still fine";
}

TEST(SupportLog, FolderFollowsTheStateHomeOfTheDesktop)
{
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/home/player/.state");
    EXPECT_EQ(platform::SupportLog::DefaultDirectory(),
              QStringLiteral("/home/player/.state/marovia"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(platform::SupportLog::DefaultDirectory(),
              QDir::homePath() + QStringLiteral("/.local/state/marovia"));
    // Restores the variable only if it had a value; an unset one stays unset after qunsetenv.
    if (!old.isEmpty())
        qputenv("XDG_STATE_HOME", old);
}

} // namespace
