/*
 * Tests CQuorlinDlg, a frameless bootstrap window, against a local HTTP server that serves one
 * temporary directory, with fake services rooted in another. Showing the window starts its flow
 * only once. If Game/Quorlin/Brennick.exe already exists, the window hides, ends as rejected and
 * calls the main-window callback. Otherwise its ClientBootstrap downloads Quorlin_64.zip, unpacks
 * it into the install directory, starts a process and requests quit, or on failure shows boxes
 * owned by the window. Other tests check the layout and painting and the context menu that opens
 * CAboutDlg, and the CAboutDlg tests close it with its button and keys.
 */
#include "launcher/ui/quorlin_dlg.h"

#include "common/http_download.h"
#include "launcher/ui/about_dlg.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Outcome = ClientBootstrap::Outcome;

class BootstrapWindowTest : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};
    FakeServices fakes{install.path(), QStringLiteral("Quorlin")};
    // Set by the main-window callback: how many times it ran and whether the window was already
    // hidden when it did.
    int mainWindowRuns = 0;
    bool hiddenWhenMainWindowRan = false;
    std::unique_ptr<CQuorlinDlg> dlg;

    void SetUp() override
    {
        // The lambda reads dlg when it is called, not when it is created. This works because the
        // window calls it only after show(), by which time dlg has been assigned.
        dlg = std::make_unique<CQuorlinDlg>(fakes.services(), server.baseUrl(), true, [this] {
            ++mainWindowRuns;
            hiddenWhenMainWindowRan = !dlg->isVisible();
        });
    }

    // These lookups return null when no child has the name, which is why the tests assert on them
    // before use.
    QProgressBar* bar() { return dlg->findChild<QProgressBar*>(QStringLiteral("1000")); }
    QLabel* label(const QString& name) { return dlg->findChild<QLabel*>(name); }

    // Builds a zip with one 400000-byte entry whose Unix mode 0100755 marks it as an executable
    // regular file. The zip is saved where the server serves it, and its bytes are returned.
    QByteArray serveClient()
    {
        ZipBuilder zip;
        ZipEntryOptions executable;
        executable.unixMode = 0100755;
        zip.addFile("Quorlin/Brennick.exe", randomBytes(400000, 3), executable);
        zip.save(served.file("Quorlin_64.zip"));
        return served.read("Quorlin_64.zip");
    }

    // Shows the window and waits until the installation has ended.
    Outcome showAndInstall()
    {
        // The spy is attached before show(), so the finished signal cannot be missed.
        QSignalSpy finished(&dlg->bootstrap(), &ClientBootstrap::finished);
        dlg->show();
        // If the wait times out the spy stays empty and UnpackFailed is returned, so any test that
        // expects success fails.
        EXPECT_TRUE(finished.wait(60000));
        return finished.isEmpty() ? Outcome::UnpackFailed
                                  : finished.first().first().value<Outcome>();
    }
};

TEST_F(BootstrapWindowTest, IsAFramelessPictureWithBarAndTwoWhiteLines)
{
    EXPECT_EQ(dlg->size(), QSize(600, 202));
    EXPECT_EQ(dlg->pos(), QPoint(0, 0));
    EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A top-level window of its own, with a taskbar entry, not a transient dialog.
    EXPECT_EQ(dlg->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(dlg->windowIcon().isNull());

    ASSERT_NE(bar(), nullptr);
    QLabel* status = label(QStringLiteral("1001"));
    QLabel* warning = label(QStringLiteral("warningLabel"));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("当前下载进度0%"));
    EXPECT_EQ(warning->text(), QStringLiteral("下载过程中请勿关闭，否则可能进不了游戏"));
    EXPECT_EQ(bar()->value(), 0);

    // The bar runs along the bottom; the texts sit below it, left and right.
    const QRect window = dlg->rect();
    EXPECT_TRUE(window.contains(bar()->geometry()));
    // The bar's top must be below three quarters of the height, which is 202 * 3 / 4 = 151 in
    // integer arithmetic.
    EXPECT_GT(bar()->geometry().top(), 202 * 3 / 4);
    EXPECT_GT(bar()->width(), 500);
    for (QLabel* l : {status, warning}) {
        EXPECT_TRUE(window.contains(l->geometry()));
        EXPECT_GE(l->geometry().top(), bar()->geometry().bottom());
        EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_FALSE(l->autoFillBackground());
    }
    // The status label starts within 30 pixels of the left edge, and the warning ends within 30
    // pixels of the right edge, since 600 − 30 = 570.
    EXPECT_LT(status->geometry().left(), 30);
    EXPECT_GT(warning->geometry().right(), 570);
    EXPECT_TRUE(warning->alignment().testFlag(Qt::AlignRight));
    // Both texts fit their boxes.
    for (QLabel* l : {status, warning})
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width())
            << l->objectName().toStdString();
}

TEST_F(BootstrapWindowTest, TheWarningEndsAtTheWindowsRightSideWhereverItsBoxBegins)
{
    // Right-aligned: the painted text ends at its box's right edge, however much room the
    // box leaves on its left.
    QLabel* warning = label(QStringLiteral("warningLabel"));
    ASSERT_NE(warning, nullptr);
    const int textWidth = warning->fontMetrics().horizontalAdvance(warning->text());
    // The box needs at least 20 spare pixels, otherwise left and right alignment would paint the
    // same columns.
    ASSERT_LT(textWidth + 20, warning->width()) << "the box leaves no room to tell";
    const QImage shot =
        dlg->grab(warning->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    int left = shot.width();
    int right = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Only pixels with a grey level above 200 count as painted text.
            if (qGray(shot.pixel(x, y)) > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text painted";
    EXPECT_GE(right, shot.width() - 4);
    // For example, with a 300-pixel box and 200-pixel text, the leftmost bright pixel must be at
    // column 96 or later.
    EXPECT_GE(left, shot.width() - textWidth - 4);
}

TEST_F(BootstrapWindowTest, PaintsThePictureWithABlackOutline)
{
    // Loads the same resource picture, so painted pixels can be compared with it.
    const QImage picture(QStringLiteral(":/bitmap/130"));
    ASSERT_EQ(picture.size(), QSize(600, 202));
    const QImage shot = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(600, 202));

    // The four corners and the edge midpoints must be black. Since (1, 1) and (598, 150) already
    // match the picture, the outline is one pixel wide.
    for (const QPoint p : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 201), QPoint(599, 201),
                           QPoint(300, 0), QPoint(300, 201), QPoint(0, 100), QPoint(599, 100)})
        EXPECT_EQ(shot.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    // Inside the outline, away from the bar and the texts, the picture itself.
    for (const QPoint p :
         {QPoint(1, 1), QPoint(598, 1), QPoint(300, 60), QPoint(1, 150), QPoint(598, 150)})
        EXPECT_EQ(shot.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
    // Nothing was started by painting alone.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BootstrapWindowTest, WithTheClientPresentItHidesAndRunsTheMainWindow)
{
    // The client counts as present whether that path is a file or a directory. Each pass uses
    // fresh fakes and its own window.
    for (const bool asDirectory : {false, true}) {
        SCOPED_TRACE(asDirectory ? "directory" : "file");
        TempDir dir;
        FakeServices f{dir.path(), QStringLiteral("Quorlin")};
        if (asDirectory)
            QDir().mkpath(dir.file("Game/Quorlin/Brennick.exe"));
        else
            dir.write("Game/Quorlin/Brennick.exe", "MZ");
        std::unique_ptr<CQuorlinDlg> window;
        int runs = 0;
        bool hidden = false;
        window = std::make_unique<CQuorlinDlg>(f.services(), server.baseUrl(), true, [&] {
            ++runs;
            hidden = !window->isVisible();
        });
        QSignalSpy ended(window.get(), &QDialog::finished);

        window->show();
        QCoreApplication::processEvents();

        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(hidden);
        ASSERT_EQ(ended.size(), 1);
        // The window ends with QDialog::Rejected, without a download directory, a started process
        // or a box.
        EXPECT_EQ(ended.first().first().toInt(), QDialog::Rejected);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(dir.exists("download"));
        EXPECT_TRUE(f.processes.started.empty());
        EXPECT_TRUE(f.boxes.shown.empty());
    }
    // Neither pass sent any request to the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BootstrapWindowTest, TheStartFlowRunsOnlyOnTheFirstShowing)
{
    install.write("Game/Quorlin/Brennick.exe", "MZ");
    dlg->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(mainWindowRuns, 1);

    // Further shows, repaints and hides must not start the flow again, so the callback count stays
    // at 1.
    for (int i = 0; i < 3; ++i) {
        dlg->show();
        dlg->repaint();
        QCoreApplication::processEvents();
        dlg->hide();
    }
    EXPECT_EQ(mainWindowRuns, 1);
}

TEST_F(BootstrapWindowTest, AFreshInstallationFillsTheBarAndEndsTheWindow)
{
    // No client exists in the install directory, so showing the window starts a download of this
    // zip.
    serveClient();
    QSignalSpy ended(dlg.get(), &QDialog::finished);

    EXPECT_EQ(showAndInstall(), Outcome::Installed);

    // The status label still holds the downloading text at the end, while the bar shows the
    // unpacking percentage.
    EXPECT_EQ(label(QStringLiteral("1001"))->text(), QStringLiteral("正在下载..."));
    // The unpacking follows the download on the same bar, and ends it full.
    EXPECT_GT(bar()->maximum(), 0);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(bar()->text(), QStringLiteral("正在解压 100%"));
    EXPECT_TRUE(install.exists("Game/Quorlin/Brennick.exe"));
    ASSERT_EQ(fakes.processes.started.size(), 1u);
    EXPECT_EQ(fakes.processes.started[0].program, install.file("Quorlin"));
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(dlg->isVisible());
    // The main-window callback runs only when the client was already installed, never after a
    // fresh installation.
    EXPECT_EQ(mainWindowRuns, 0);
}

TEST_F(BootstrapWindowTest, ItsBoxesAreOwnedByTheWindowAndEscapeCannotCutTheWorkOff)
{
    // Every request for the zip answers 404, so the download fails.
    server.setFault("/Quorlin_64.zip", TestHttpServer::Fault::withStatus(404));
    bool visibleAfterEscape = false;
    // The first box is up while the worker waits for it: the installation is running.
    fakes.boxes.onShow = [&] {
        if (fakes.boxes.shown.size() != 1)
            return;
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        dlg->reject();
        visibleAfterEscape = dlg->isVisible();
    };

    EXPECT_EQ(showAndInstall(), Outcome::DownloadFailed);

    EXPECT_TRUE(visibleAfterEscape);
    // There are three boxes: the first has the application title as its caption, and the other two
    // carry the texts listed below.
    ASSERT_EQ(fakes.boxes.shown.size(), 3u);
    EXPECT_EQ(fakes.boxes.shown[0].caption, ApplicationTitle());
    EXPECT_EQ(fakes.boxes.texts().mid(1), (QStringList{QStringLiteral("客户端资源下载失败"),
                                                       QStringLiteral("初始化资源出错")}));
    for (const auto& box : fakes.boxes.shown)
        EXPECT_EQ(box.owner, dlg.get());
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_FALSE(dlg->isVisible());
}

// Runs `check` on the next modal or pop-up widget that opens, from the event loop.
void onNextWindow(std::function<void()> check)
{
    // A zero-delay timer fires when an event loop next runs, which here is the loop of the menu or
    // dialog that just opened. That is why the check finds it active.
    QTimer::singleShot(0, qApp, std::move(check));
}

TEST_F(BootstrapWindowTest, ItsMenuOpensTheAboutBox)
{
    QString entry;
    QString aboutTitle;
    // The checks are nested. The menu check arms the about-box check, then presses A, the mnemonic
    // of the only entry. The about box is closed with Return.
    onNextWindow([&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        entry = menu->actions().first()->text();
        onNextWindow([&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            aboutTitle = about->windowTitle();
            QTest::keyClick(about, Qt::Key_Return);
        });
        QTest::keyClick(menu, Qt::Key_A);
    });
    // A mouse context-menu event at the middle of the window opens the menu. The results below are
    // read only after sendEvent returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(300, 100), QPoint(300, 100));
    QCoreApplication::sendEvent(dlg.get(), &event);

    EXPECT_EQ(entry, QStringLiteral("关于 Quorlin(&A)..."));
    EXPECT_EQ(aboutTitle, QStringLiteral("关于 Quorlin"));
}

TEST(AboutBox, ShowsNameVersionNoticeAndOk)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Quorlin"));
    auto* version = about.findChild<QLabel*>(QStringLiteral("versionLabel"));
    auto* notice = about.findChild<QLabel*>(QStringLiteral("noticeLabel"));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Quorlin，1.0 版"));
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    // OK is the default button, which is why Enter accepts the dialog.
    EXPECT_TRUE(ok->isDefault());
}

TEST(AboutBox, EndsWithOkEnterOrEscape)
{
    struct Case
    {
        const char* name;
        std::function<void(CAboutDlg&)> act;
        int result;
    };
    const std::vector<Case> cases = {
        {"OK clicked",
         [](CAboutDlg& d) {
             QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("okButton")),
                               Qt::LeftButton);
         },
         QDialog::Accepted},
        {"Enter", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, QDialog::Accepted},
        {"Escape", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAboutDlg about;
        // The action is queued to run inside exec's event loop, because exec does not return until
        // the dialog ends.
        QTimer::singleShot(0, &about, [&] { c.act(about); });
        EXPECT_EQ(about.exec(), c.result);
    }
}

} // namespace
