#include "support/desktop.h"
#include "support/installed_program.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

const QColor kRoot(0x30, 0x70, 0xc0);

// The real Quorlin in an installation with the game client present, started from another
// directory (as the updater starts it), with a stand-in default browser on its PATH.
class MainWindowRun : public ::testing::Test
{
protected:
    TempDir install;
    TempDir elsewhere;
    TempDir bin;
    std::unique_ptr<InstalledProgram> launcher;
    QImage background;

    void SetUp() override
    {
        install.write(
            QStringLiteral("res/appCfg.xml"),
            "<appCfg><host>http://127.0.0.1:9/</host><platform>p</platform>"
            "<webSite>http://www.example.com/site?a=1</webSite>"
            "<recharge>http://pay.example.com/</recharge><bbs>http://bbs.example.com/</bbs>"
            "<support>http://help.example.com/</support><interUrl>i</interUrl>"
            "<entryKey>startgame</entryKey></appCfg>");
        install.write(QStringLiteral("Game/Quorlin/Brennick.exe"), "MZ");
        QDir().mkpath(install.file(QStringLiteral("res/main")));
        const QString picture = QStringLiteral(LAUNCHER_RESOURCES "denglubgnew.png");
        QFile::copy(picture, install.file(QStringLiteral("res/main/denglubgnew.png")));
        background = QImage(picture).convertToFormat(QImage::Format_ARGB32);
        writeStandIn(bin.path(), QStringLiteral("xdg-open"));
        desktop::setRootColour(kRoot);
    }

    void start(const QString& scale)
    {
        launcher = std::make_unique<InstalledProgram>(QStringLiteral(QUORLIN_PATH), install.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value("PATH"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        launcher->process().setProcessEnvironment(env);
        launcher->process().setWorkingDirectory(elsewhere.path());
        launcher->start();
    }

    // Waits (bounded) until the window has painted the opaque picture point `p`, at `scale`
    // screen pixels per picture pixel: the first paint comes late on a busy machine.
    void shownAt(const QPoint& p, int scale) const
    {
        const QRgb expected = background.pixel(p) | 0xff000000u;
        EXPECT_TRUE(desktop::waitUntil(
            [&] { return desktop::screenshot().pixel(p * scale) == expected; }, 20000))
            << "the picture never showed at " << p.x() << "," << p.y();
    }

    // The first x of row `y` where the background is not fully transparent.
    int panelEdge(int y) const
    {
        for (int x = 0; x < background.width(); ++x)
            if (qAlpha(background.pixel(x, y)) != 0)
                return x;
        return -1;
    }
};

TEST_F(MainWindowRun, ShowsThePanelOverTheDesktopOpensLinksDragsAndCloses)
{
    start(QStringLiteral("1"));
    const QString id = desktop::waitForWindow(QStringLiteral("Quorlin"), QSize(1561, 738));
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    EXPECT_EQ(desktop::windowGeometry(id).topLeft(), QPoint(0, 0));
    shownAt(QPoint(300, 600), 1);

    // The desktop shows through the transparent surroundings; the panel shows the picture.
    const QImage shot = desktop::screenshot();
    const int edge = panelEdge(400);
    ASSERT_GT(edge, 3);
    EXPECT_EQ(shot.pixel(2, 2), kRoot.rgb());
    EXPECT_EQ(shot.pixel(edge - 3, 400), kRoot.rgb());
    EXPECT_EQ(shot.pixel(1500, 400), kRoot.rgb());
    for (const QPoint p : {QPoint(edge + 8, 400), QPoint(300, 600), QPoint(1420, 650)}) {
        ASSERT_EQ(qAlpha(background.pixel(p)), 255) << p.x() << "," << p.y();
        EXPECT_EQ(shot.pixel(p), background.pixel(p) | 0xff000000u) << p.x() << "," << p.y();
    }

    // The web-site button asks the default browser for the configured address.
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("669"), QStringLiteral("202"),
                      QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(desktop::waitUntil([&] { return bin.exists(QStringLiteral("xdg-open.started")); }));
    EXPECT_EQ(bin.read(QStringLiteral("xdg-open.started")).trimmed(),
              QByteArray("http://www.example.com/site?a=1"));

    const auto drag = [](int x, int y) {
        desktop::xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                          QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(60);
            desktop::xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                              QStringLiteral("20"), QStringLiteral("10")});
        }
        QThread::msleep(100);
        desktop::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    // A see-through pixel is click-through: dragging there leaves the window alone.
    drag(1500, 400);
    QThread::msleep(300);
    EXPECT_EQ(desktop::windowGeometry(id).topLeft(), QPoint(0, 0));
    // Dragging the picture moves the window along with the pointer. A busy machine may merge
    // the first steps of the pointer into the press, so the move may fall one step short.
    drag(300, 600);
    const auto followed = [&] {
        const QPoint at = desktop::windowGeometry(id).topLeft();
        return at.x() >= 60 && at.x() <= 100 && at.y() * 2 == at.x();
    };
    EXPECT_TRUE(desktop::waitUntil(followed, 5000))
        << "window at " << desktop::windowGeometry(id).x() << ","
        << desktop::windowGeometry(id).y();
    const QPoint origin = desktop::windowGeometry(id).topLeft();

    // The close button ends the launcher at once.
    const QPoint close = origin + QPoint(1392, 218);
    desktop::xdotool({QStringLiteral("mousemove"), QString::number(close.x()),
                      QString::number(close.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(launcher->waitForEnd(20000));
    EXPECT_EQ(launcher->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->process().exitCode(), 0);
}

TEST_F(MainWindowRun, AtDoubleScaleTheSeeThroughPartsStillMatchThePicture)
{
    start(QStringLiteral("2"));
    // Logical pixels: the window covers twice the screen pixels, as its picture does.
    const QString id = desktop::waitForWindow(QStringLiteral("Quorlin"), QSize(3122, 1476));
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    shownAt(QPoint(panelEdge(400) + 8, 400), 2); // within the screen at twice the size

    const QImage shot = desktop::screenshot();
    for (const int y : {300, 400, 500}) {
        SCOPED_TRACE(y);
        const int edge = panelEdge(y);
        ASSERT_GT(edge, 3);
        // Just outside the panel: the desktop; just inside: the picture, both at 2x.
        EXPECT_EQ(shot.pixel(2 * (edge - 3), 2 * y), kRoot.rgb());
        EXPECT_EQ(shot.pixel(2 * (edge - 3) + 1, 2 * y + 1), kRoot.rgb());
        const QPoint inside(edge + 8, y);
        ASSERT_EQ(qAlpha(background.pixel(inside)), 255);
        EXPECT_EQ(shot.pixel(2 * inside), background.pixel(inside) | 0xff000000u);
    }
    EXPECT_EQ(shot.pixel(4, 4), kRoot.rgb());

    // The close button lies beyond the screen's edge; the window manager's close ends the
    // window's run, and with it the launcher.
    desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                      QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(launcher->waitForEnd(20000));
    EXPECT_EQ(launcher->process().exitCode(), 0);
}

} // namespace
