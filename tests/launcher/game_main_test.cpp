/*
 * Unit tests for CGameMain, the launcher's skinned window, built from FakeServices and a
 * PlatformBase record over a temporary install directory that holds the background picture. SetUp
 * registers the launcher resources and copies the picture to res/main before any test calls
 * open(), so every window sees the picture unless a test deletes it first. The tests cover the
 * fixed layout, the premultiplied background and the key-coloured picture, the window mask derived
 * from that picture, key handling, the link, close and minimise buttons, and dragging. Children
 * are found by object name through findChild, so a renamed child makes button() return null.
 */
#include "launcher/ui/game_main.h"

#include "launcher/skin/window_skin.h"
#include "launcher/ui/launcher_resources.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Relative to the install directory. One test changes the current directory before opening the
// window, which shows the window resolves this path against its program directory and not the
// working one.
const QString kBackground = QStringLiteral("res/main/denglubgnew.png");

PlatformBase::Texts addresses(const QString& suffix)
{
    PlatformBase::Texts texts;
    texts.interUrl = QStringLiteral("http://page.example/") + suffix;
    texts.webSite = QStringLiteral("http://www.example/") + suffix;
    texts.recharge = QStringLiteral("http://pay.example/") + suffix;
    texts.bbs = QStringLiteral("http://bbs.example/") + suffix;
    texts.support = QStringLiteral("http://help.example/") + suffix;
    texts.entryKey = QStringLiteral("startgame");
    return texts;
}

class MainWindowTest : public ::testing::Test
{
protected:
    TempDir install;
    // Declared after install, and members are initialised in declaration order, so the temporary
    // path already exists when this is built.
    FakeServices fakes{install.path(), QStringLiteral("Quorlin")};
    // Reassigning this after open() changes what later clicks open, as
    // LinkButtonsOpenTheAddressesReadAtEachClick shows, so the window reads the record at click
    // time.
    PlatformBase platform{addresses(QStringLiteral("a"))};
    std::unique_ptr<CGameMain> window;

    void SetUp() override
    {
        // Registers the launcher's resources before open() builds a window whose buttons load
        // their pictures from them.
        InitLauncherResources();
        // QFile::copy does not create missing directories, so res/main has to exist before the
        // copy.
        QDir().mkpath(install.file(QStringLiteral("res/main")));
        QFile::copy(QStringLiteral(LAUNCHER_RESOURCES "denglubgnew.png"),
                    install.file(kBackground));
    }

    CGameMain& open()
    {
        // Each call builds a fresh window from the current fakes and platform, and the earlier
        // window is deleted.
        window = std::make_unique<CGameMain>(fakes.services(), platform);
        return *window;
    }
    CGdipButton* button(const char* id)
    {
        // Returns null when no CGdipButton has that object name. click() asserts against that, but
        // some tests dereference the result directly.
        return window->findChild<CGdipButton*>(QLatin1String(id));
    }
    void click(const char* id)
    {
        CGdipButton* b = button(id);
        ASSERT_NE(b, nullptr) << id;
        // The point (5,5) lies inside every button, because the smallest button is 25 wide and 29
        // high.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }
};

TEST_F(MainWindowTest, IsAFixedFramelessWindowAtTheTopLeftWithItsChildrenInPlace)
{
    CGameMain& w = open();
    EXPECT_EQ(w.size(), QSize(1561, 738));
    EXPECT_EQ(w.pos(), QPoint(0, 0));
    // Equal minimum and maximum sizes fix the window at 1561 by 738, so it cannot be resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Masking with WindowType_Mask isolates the window type, which must be a plain top-level
    // Window and not a dialog or tool type.
    EXPECT_EQ(w.windowFlags() & Qt::WindowType_Mask, Qt::Window);

    QWidget* page = w.findChild<QWidget*>(QStringLiteral("1007"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->geometry(), QRect(538, 229, 835, 395));

    struct Place
    {
        const char* id;
        QRect rect;
        bool alpha;
    };
    // The alpha column is whether each picture decodes with an alpha channel: true for the four 85
    // by 29 link buttons, false for the two 25 by 39 buttons on the right.
    const Place places[] = {
        {"1011", QRect(627, 188, 85, 29), true},   {"1012", QRect(752, 188, 85, 29), true},
        {"1013", QRect(1073, 188, 85, 29), true},  {"1014", QRect(1191, 188, 85, 29), true},
        {"1016", QRect(1380, 199, 25, 39), false}, {"1017", QRect(1380, 260, 25, 39), false},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        CGdipButton* b = button(p.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), p.rect);
        // The buttons carry no text; their lettering comes only from their pictures.
        EXPECT_TRUE(b->text().isEmpty());
        // Each button's picture is its own resource, exactly its size.
        ASSERT_NE(b->picture(), nullptr);
        ASSERT_NE(b->picture()->image(), nullptr);
        EXPECT_EQ(b->picture()->size(), p.rect.size());
        EXPECT_EQ(b->picture()->image()->hasAlphaChannel(), p.alpha);
    }
}

TEST_F(MainWindowTest, TheLinkPicturesAreOpaqueAndShowTheirOwnLettering)
{
    open();
    QList<QImage> pictures;
    for (const char* id : {"1011", "1012", "1013", "1014"}) {
        const QImage picture = *button(id)->picture()->image();
        // These images have an alpha channel, yet every pixel must be fully opaque.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << id << " " << x << "," << y;
        pictures << picture;
    }
    // Compares every pair, so four pictures give six comparisons. Two equal images would mean two
    // buttons show the same lettering.
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}

TEST_F(MainWindowTest, TheBackgroundComesFromTheProgramDirectoryPremultiplied)
{
    // Started from elsewhere, as the updater starts it: the picture is still found.
    const QString previous = QDir::currentPath();
    TempDir elsewhere;
    // The current directory is restored straight after open(), before any assertion can return
    // early, so later tests run from the usual directory.
    QDir::setCurrent(elsewhere.path());
    CGameMain& w = open();
    QDir::setCurrent(previous);

    // ASSERT stops the test here if the picture is not 32 bits per pixel, because the per-pixel
    // checks below need its alpha.
    ASSERT_EQ(w.background().GetBPP(), 32);
    EXPECT_TRUE(w.background().HasAlphaChannel());
    EXPECT_EQ(w.background().GetWidth(), 1561);
    EXPECT_EQ(w.background().GetHeight(), 738);

    const QImage file = QImage(install.file(kBackground)).convertToFormat(QImage::Format_ARGB32);
    int transparent = 0, half = 0, opaque = 0;
    // Samples every third pixel in both directions. That keeps the loop short and still crosses
    // the soft edges.
    for (int y = 0; y < file.height(); y += 3) {
        for (int x = 0; x < file.width(); x += 3) {
            const QRgb s = file.pixel(x, y);
            const QRgb p = w.background().pixels().pixel(x, y);
            const int a = qAlpha(s);
            // Each channel is scaled by alpha/255 with integer division. A source pixel
            // rgba(200,100,50,128) must therefore be stored as (100,50,25,128), since 200*128/255
            // = 100.39 truncates to 100.
            ASSERT_EQ(p, qRgba(qRed(s) * a / 255, qGreen(s) * a / 255, qBlue(s) * a / 255, a))
                << x << "," << y;
            // What the window shows there: the key colour where the picture is transparent,
            // the picture where it is opaque.
            const QRgb shown = w.picture().pixel(x, y);
            // Fully transparent pixels must show the key colour, and fully opaque ones the source
            // colour with alpha forced to 255. Partly transparent pixels are only counted; their
            // shown value is not checked.
            if (a == 0) {
                ++transparent;
                ASSERT_EQ(shown, skin::kColorKey) << x << "," << y;
            } else if (a == 255) {
                ++opaque;
                ASSERT_EQ(shown, s | 0xff000000u) << x << "," << y;
            } else {
                ++half;
            }
        }
    }
    // A shaped panel: see-through surroundings, soft edges and an opaque body.
    EXPECT_GT(transparent, 1000);
    // These minimums, with the one above, make sure the sampled grid reached all three alpha
    // branches. A picture with no soft edges would fail the half-transparent count.
    EXPECT_GT(half, 100);
    EXPECT_GT(opaque, 10000);
}

TEST_F(MainWindowTest, KeyColouredPixelsAreLeftOutOfTheWindowButItsChildrenAreKept)
{
    CGameMain& w = open();
    const QRegion mask = w.mask();
    // The mask applied to the window must equal the region the window reports keeping.
    EXPECT_EQ(mask, w.keptRegion());
    // A see-through corner, the opaque panel, the page's place and a button.
    EXPECT_EQ(w.picture().pixel(2, 2), skin::kColorKey);
    EXPECT_FALSE(mask.contains(QPoint(2, 2)));
    EXPECT_NE(w.picture().pixel(300, 600), skin::kColorKey);
    EXPECT_TRUE(mask.contains(QPoint(300, 600)));
    EXPECT_TRUE(mask.contains(QRect(538, 229, 835, 395)));
    EXPECT_TRUE(mask.contains(QRect(1380, 199, 25, 39)));
    // Scans every seventh pixel. Any key-coloured pixel outside the page's rectangle must be cut
    // from the mask. Inside that rectangle the mask is whole, as checked above.
    for (int y = 0; y < 738; y += 7) {
        for (int x = 0; x < 1561; x += 7) {
            if (w.picture().pixel(x, y) == skin::kColorKey &&
                !QRect(538, 229, 835, 395).contains(x, y)) {
                ASSERT_FALSE(mask.contains(QPoint(x, y))) << x << "," << y;
            }
        }
    }
}

TEST_F(MainWindowTest, ANewPictureRecomputesTheMaskAndAMissingOneLeavesOnlyTheChildren)
{
    // Deleting the picture before open() makes the load fail. The picture then holds only the key
    // colour, and the mask keeps only the children's places.
    QFile::remove(install.file(kBackground));
    CGameMain& w = open();
    EXPECT_TRUE(w.background().IsNull());
    EXPECT_EQ(w.picture().pixel(300, 600), skin::kColorKey);
    EXPECT_FALSE(w.mask().contains(QPoint(300, 600)));
    // The page rectangle (538,229) of size 835 by 395 spans x 538 to 1372 and y 229 to 623, so
    // (600,300) falls inside it.
    EXPECT_TRUE(w.mask().contains(QPoint(600, 300))); // the page's place

    // A 24-bit picture is copied opaque; its own key-coloured pixels are see-through too.
    QImage plain(20, 10, QImage::Format_RGB32);
    plain.fill(qRgb(30, 60, 90));
    plain.setPixel(5, 5, skin::kColorKey);
    ASSERT_TRUE(plain.save(install.file(QStringLiteral("plain.png"))));
    // Reloading on an open window rebuilds the picture and the mask from the new file. The 20 by
    // 10 picture is smaller than the window, so (25,5) lies outside it and is cut as well.
    w.LoadBackground(install.file(QStringLiteral("plain.png")));
    // Format_RGB32 has no alpha, so the saved file decodes as a 24-bit picture.
    EXPECT_EQ(w.background().GetBPP(), 24);
    EXPECT_EQ(w.picture().pixel(4, 5), qRgb(30, 60, 90));
    EXPECT_TRUE(w.mask().contains(QPoint(4, 5)));
    EXPECT_FALSE(w.mask().contains(QPoint(5, 5)));
    EXPECT_FALSE(w.mask().contains(QPoint(25, 5)));
}

TEST_F(MainWindowTest, EscapeAndEnterNeverCloseIt)
{
    CGameMain& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // QDialog::done emits finished, so this spy catches any path that ends the dialog.
    QSignalSpy finished(&w, &QDialog::finished);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&w, key);
        // Each key goes to the window, the page and the close button in turn, so no child can
        // close the dialog either.
        QTest::keyClick(w.findChild<QWidget*>(QStringLiteral("1007")), key);
        QTest::keyClick(button("1016"), key);
    }
    // Even a direct accept() must leave the window shown and emit no finished signal.
    w.accept();
    // Processes queued events so that any deferred close would already have happened before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(fakes.quit.requests, 0);
    EXPECT_TRUE(fakes.urls.opened.isEmpty());
}

TEST_F(MainWindowTest, LinkButtonsOpenTheAddressesReadAtEachClick)
{
    open().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char* id : {"1011", "1012", "1013", "1014"})
        click(id);
    EXPECT_EQ(fakes.urls.opened, (QStringList{QStringLiteral("http://www.example/a"),
                                              QStringLiteral("http://pay.example/a"),
                                              QStringLiteral("http://bbs.example/a"),
                                              QStringLiteral("http://help.example/a")}));

    // The record changes: the next clicks use the new values, an empty one as it is.
    PlatformBase::Texts changed = addresses(QStringLiteral("b"));
    // An empty support address is passed on as it is, not skipped, so the second expected entry is
    // QString().
    changed.support.clear();
    platform = PlatformBase(changed);
    fakes.urls.opened.clear();
    click("1011");
    click("1014");
    EXPECT_EQ(fakes.urls.opened, (QStringList{QStringLiteral("http://www.example/b"), QString()}));
    EXPECT_EQ(fakes.quit.requests, 0);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, CloseAsksToQuitAndMinimiseMinimises)
{
    open().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    click("1017");
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(fakes.quit.requests, 0);
    // Restores the window so that the next click reaches a shown button.
    window->showNormal();
    click("1016");
    EXPECT_EQ(fakes.quit.requests, 1);
    EXPECT_TRUE(fakes.urls.opened.isEmpty());
}

TEST_F(MainWindowTest, DraggingTheVisiblePictureMovesTheWindow)
{
    // The offscreen platform cannot move windows itself: this is the plain-move fallback.
    CGameMain& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Sends a press, one move and a release straight to the target, with matching local and global
    // positions. Only a press on the window's own visible picture starts a move.
    const auto drag = [&](QWidget* target, QPoint from, QPoint by) {
        const QPoint global = target->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, global + by, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    };
    // Over the opaque panel.
    drag(&w, QPoint(300, 600), QPoint(40, 25));
    // The window starts at (0,0), so a drag by (40,25) leaves it at (40,25).
    EXPECT_EQ(w.pos(), QPoint(40, 25));
    // Over a see-through pixel, the page's place or a button: no move.
    drag(&w, QPoint(2, 2), QPoint(40, 25));
    drag(w.findChild<QWidget*>(QStringLiteral("1007")), QPoint(100, 100), QPoint(40, 25));
    drag(button("1011"), QPoint(5, 5), QPoint(40, 25));
    // Still at (40,25), where the first drag left it.
    EXPECT_EQ(w.pos(), QPoint(40, 25));
}

} // namespace
