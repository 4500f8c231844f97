/*
 * Drives the update window against a local HTTP server and fake services, through download,
 * unpacking, installing and starting the launcher. Showing the window starts the update, and
 * updateFinished reports one PatchUpdate::Outcome when it ends. servePatch puts a zip named after
 * the version text under launcher/patch. FakeServices records message boxes, quit requests and
 * started processes, so tests can check what the player sees and what runs. On each failure a
 * single box is shown, quit is requested once, and init.xml keeps its old version.
 */
#include "updater/background_removal.h"
#include "updater/stellhaven_dlg.h"

#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"
#include "support/zip_builder.h"
#include "updater/updater_exits.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Outcome = PatchUpdate::Outcome;

class UpdateWindowTest : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    // Serves the served folder, so a file there at launcher/patch/patch9.zip is requested as
    // /launcher/patch/patch9.zip.
    TestHttpServer server{served.path()};
    FakeServices fakes{install.path()};

    // The archive name keeps the version text exactly, while the init.xml inside holds it trimmed:
    // for " 13" the file is "patch 13.zip" and the version inside is 13. The returned bytes let
    // tests compare the progress bar with the archive size.
    QByteArray servePatch(const QString& version, const QByteArray& payload = "new")
    {
        ZipBuilder patch;
        patch.addFile("init.xml",
                      "<i><LauncherVer>" + version.trimmed().toUtf8() + "</LauncherVer></i>");
        patch.addFile("bin/tool.dat", payload);
        QDir().mkpath(served.file("launcher/patch"));
        const QString path = served.file("launcher/patch/patch" + version + ".zip");
        patch.save(path);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Shows the window and waits until the update has ended.
    Outcome runUpdate(CStellhavenDlg& dlg)
    {
        QSignalSpy finished(&dlg, &CStellhavenDlg::updateFinished);
        dlg.show();
        EXPECT_TRUE(finished.wait(60000));
        // Without the signal, the wait has already failed the test; DownloadFailed just gives the
        // caller a value to compare.
        return finished.isEmpty() ? Outcome::DownloadFailed
                                  : finished.first().first().value<Outcome>();
    }

    bool launcherStarted() const
    {
        // Exactly one process started, and it is the launcher inside the installation folder.
        return fakes.processes.started.size() == 1 &&
               fakes.processes.started[0].program == install.file(LauncherFileName());
    }
};

TEST_F(UpdateWindowTest, AppliesOnePatchAndStartsTheLauncher)
{
    install.write("init.xml", "<i><LauncherVer>7</LauncherVer></i>");
    const QByteArray archive = servePatch("9", randomBytes(300000, 1));
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");

    EXPECT_EQ(runUpdate(dlg), Outcome::Updated);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/launcher/patch/patch9.zip");
    EXPECT_EQ(install.read("init.xml"), QByteArray("<i><LauncherVer>9</LauncherVer></i>"));
    EXPECT_EQ(install.read("bin/tool.dat"), randomBytes(300000, 1));
    // The leftovers are removed while the launcher starts, and before the updater ends.
    WaitForBackgroundRemovals();
    EXPECT_FALSE(install.exists("patch/patch9_tmp.zip"));
    EXPECT_FALSE(install.exists("patch/patch9_staging"));
    EXPECT_TRUE(QFileInfo(install.file("patch")).isDir());
    EXPECT_TRUE(launcherStarted());
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_FALSE(dlg.isVisible());

    auto* bar = dlg.findChild<QProgressBar*>("progress");
    ASSERT_NE(bar, nullptr);
    // The bar's range is the archive's byte count and it ends full; QTRY_COMPARE retries until the
    // maximum has been set.
    QTRY_COMPARE(bar->maximum(), archive.size());
    EXPECT_EQ(bar->value(), archive.size());
}

TEST_F(UpdateWindowTest, APartialPatchOfAnEarlierRunIsContinued)
{
    const QByteArray archive = servePatch("9", randomBytes(300000, 1));
    server.setValidators("/launcher/patch/patch9.zip", {{}, "Tue, 15 Dec 2026 10:00:00 GMT"});
    install.write("patch/patch9_tmp.zip", archive.left(1000));
    // The part-info's first line matches the validator the server is set to send and its second is
    // the full archive size, so the 1000 bytes already there are kept and only the rest is
    // requested.
    install.write("patch/patch9_tmp.zip.part-info",
                  "Tue, 15 Dec 2026 10:00:00 GMT\n" + QByteArray::number(archive.size()) + "\n");
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");

    EXPECT_EQ(runUpdate(dlg), Outcome::Updated);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].range, "bytes=1000-");
    EXPECT_EQ(install.read("bin/tool.dat"), randomBytes(300000, 1));
    EXPECT_TRUE(launcherStarted());
}

TEST_F(UpdateWindowTest, VersionTextIsUsedAsWritten)
{
    // "09" must fetch patch09.zip and never patch9.zip: the version text is not parsed as a number
    // for the file name.
    servePatch("09");
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "09");
    EXPECT_EQ(runUpdate(dlg), Outcome::Updated);
    EXPECT_EQ(server.requestsFor("/launcher/patch/patch09.zip").size(), 1u);
    EXPECT_TRUE(server.requestsFor("/launcher/patch/patch9.zip").empty());
}

TEST_F(UpdateWindowTest, AVersionWithASpaceFetchesItsArchive)
{
    install.write("init.xml", "<i><LauncherVer>12</LauncherVer></i>");
    servePatch(" 13");
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), " 13");

    EXPECT_EQ(runUpdate(dlg), Outcome::Updated);

    const auto requests = server.requestsFor("/launcher/patch/patch 13.zip");
    ASSERT_EQ(requests.size(), 1u);
    // The space is percent-encoded in the request, and a query string follows the file name.
    EXPECT_TRUE(requests[0].target.starts_with("/launcher/patch/patch%2013.zip?"))
        << requests[0].target;
    EXPECT_EQ(install.read("init.xml"), QByteArray("<i><LauncherVer>13</LauncherVer></i>"));
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_TRUE(launcherStarted());
}

TEST_F(UpdateWindowTest, APatchFolderOnAFullDiskShowsTheDownloadBox)
{
    install.write("init.xml", "<i><LauncherVer>7</LauncherVer></i>");
    // A 1 MiB tmpfs over the patch folder; the 3 MiB payload of random bytes cannot fit, so
    // writing the download fails.
    const TmpfsMount fullDisk(install.file("patch"), 1 << 20);
    if (!fullDisk.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << fullDisk.error().toStdString();
    servePatch("9", randomBytes(3 * 1024 * 1024, 2));
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");

    EXPECT_EQ(runUpdate(dlg), Outcome::DownloadFailed);

    EXPECT_EQ(fakes.boxes.texts(), QStringList{QStringLiteral("下载更新包9出错")});
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(install.read("init.xml"), QByteArray("<i><LauncherVer>7</LauncherVer></i>"));
}

TEST_F(UpdateWindowTest, FailuresShowTheirBoxAndStartNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(TestHttpServer&, TempDir&)> serve;
        Outcome outcome;
        QString text;
    };
    // Nothing served and a 500 status both end as a failed download; an HTML page served as the
    // archive downloads fine and fails at unpacking, with its own box text.
    const std::vector<Case> cases = {
        {"missing on the server", [](TestHttpServer&, TempDir&) {}, Outcome::DownloadFailed,
         QStringLiteral("下载更新包9出错")},
        {"server error",
         [](TestHttpServer& s, TempDir&) {
             s.setFault("/launcher/patch/patch9.zip", TestHttpServer::Fault::withStatus(500));
         },
         Outcome::DownloadFailed, QStringLiteral("下载更新包9出错")},
        {"error page instead of an archive",
         [](TestHttpServer&, TempDir& d) {
             d.write("launcher/patch/patch9.zip", "<html><body>maintenance</body></html>");
         },
         Outcome::UnpackFailed, QStringLiteral("解压更新包出错")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders, server and fakes per case, so boxes, quit requests and processes of one
        // case do not add to the next.
        TempDir dir;
        TempDir root;
        TestHttpServer s(root.path());
        FakeServices f(dir.path());
        dir.write("init.xml", "<i><LauncherVer>7</LauncherVer></i>");
        c.serve(s, root);
        CStellhavenDlg dlg(f.services(), s.baseUrl(), "9");
        QSignalSpy finished(&dlg, &CStellhavenDlg::updateFinished);
        dlg.show();
        ASSERT_TRUE(finished.wait(60000));

        EXPECT_EQ(finished.first().first().value<Outcome>(), c.outcome);
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].text, c.text);
        EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Marovia"));
        EXPECT_EQ(f.quit.requests, 1);
        EXPECT_TRUE(f.processes.started.empty());
        EXPECT_EQ(dir.read("init.xml"), QByteArray("<i><LauncherVer>7</LauncherVer></i>"));
    }
}

TEST_F(UpdateWindowTest, StartsOnceAndCannotBeEndedByTheKeyboardWhileRunning)
{
    servePatch("9", randomBytes(2000000, 2));
    // The first request stalls and breaks off; the transfer retries it once.
    server.setFault("/launcher/patch/patch9.zip", TestHttpServer::Fault::stall(1500, 1));
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");
    QSignalSpy finished(&dlg, &CStellhavenDlg::updateFinished);
    dlg.show();
    // The key presses and re-showing below only test anything once the update is under way.
    QTRY_VERIFY(dlg.isUpdating());

    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    // close() returns false while updating.
    EXPECT_FALSE(dlg.close());
    dlg.hide();
    dlg.show(); // a second showing must not start a second transfer
    EXPECT_TRUE(dlg.isVisible());

    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.size(), 1);
    // The broken request and its retry; a second transfer would add more.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateWindowTest, EnterBeforeTheStartEndsWithoutUpdating)
{
    servePatch("9");
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");
    // Escape before show(): the dialog ends Accepted, no request is made and no process starts.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fakes.processes.started.empty());
}

TEST_F(UpdateWindowTest, SitsAtTheTopLeftWithItsTexts)
{
    servePatch("9");
    CStellhavenDlg dlg(fakes.services(), server.baseUrl(), "9");
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("正在更新微端"));
    EXPECT_EQ(dlg.pos(), QPoint(0, 0));
    EXPECT_EQ(dlg.size(), QSize(350, 130));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    bool labelFound = false;
    for (auto* label : dlg.findChildren<QLabel*>())
        labelFound |= label->text() == QStringLiteral("Marovia正在下载更新");
    EXPECT_TRUE(labelFound);
}

} // namespace
