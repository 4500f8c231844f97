/*
 * Tests for CGdipButton, an image button that renders three looks, normal, hot and pressed, from
 * its picture over what its parent has painted behind it. PaintedParent fills itself with one
 * colour, so the parent's pixels can be recognised in each look. The looks are cached once the
 * button is first painted. That is why tests show the parent and wait for exposure before reading
 * looks(), and why later changes behind the button do not reach the looks. Other tests check which
 * look is drawn for hover and down states, for keyboard and double-click presses, and for a
 * missing picture.
 */
#include "launcher/skin/gdip_button.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Uses the test's "PNG" resource 902: 3 x 2, opaque rgb(10,20,30) but for a transparent (1,0).

namespace {

// A window that paints itself in one colour, as the skinned window paints its picture.
class PaintedParent : public QWidget
{
public:
    // Public so that a test can change what the parent paints and then check the button's looks
    // ignore the change.
    QRgb colour = qRgb(200, 40, 90);

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(colour)); }
};

class ImageButtonTest : public ::testing::Test
{
protected:
    PaintedParent parent;
    // parent is declared first, so it exists when the button is created. Qt's parent-child
    // ownership deletes the button when the parent is destroyed with the fixture.
    CGdipButton* button = new CGdipButton(&parent);

    void SetUp() override
    {
        parent.resize(40, 30);
        // The geometry matches the 3 by 2 picture, so each button pixel covers exactly one picture
        // pixel.
        button->setGeometry(10, 10, 3, 2);
    }

    void showAndPaint()
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QCoreApplication::processEvents();
    }

    // What the button shows now, as plain RGB.
    QImage shown()
    {
        // Scaling to 3 by 2 removes any device pixel ratio from the grab, so the result compares
        // pixel for pixel with a look.
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(3, 2);
    }
    static QImage rgb(const QImage& look) { return look.convertToFormat(QImage::Format_RGB32); }
};

TEST_F(ImageButtonTest, RendersItsLooksOnceBeforeTheFirstDrawOverTheParentsPixels)
{
    button->LoadStandardImage(902);
    EXPECT_FALSE(button->cacheReady());
    showAndPaint();
    ASSERT_TRUE(button->cacheReady());
    const skin::ButtonLooks* looks = button->looks();
    EXPECT_EQ(looks->normal.pixel(0, 0), qRgb(10, 20, 30));
    // The transparent picture pixel shows the parent's colour in both the normal and the hot look.
    EXPECT_EQ(looks->normal.pixel(1, 0), parent.colour);
    EXPECT_EQ(looks->hot.pixel(1, 0), parent.colour);
    EXPECT_EQ(looks->pressed.pixel(0, 0), parent.colour);
    EXPECT_EQ(looks->pressed.pixel(1, 1), qRgb(10, 20, 30));
    EXPECT_EQ(shown(), rgb(looks->normal));

    // A later change behind the button does not reach its looks.
    const QImage before = looks->normal;
    // The colour changes and both widgets repaint, yet the cached looks are kept and not rebuilt.
    parent.colour = qRgb(1, 2, 3);
    parent.update();
    button->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->looks()->normal, before);
    EXPECT_EQ(shown(), rgb(before));
}

TEST_F(ImageButtonTest, PressedBeatsHotAndHotBeatsNormal)
{
    button->LoadStandardImage(902);
    showAndPaint();
    ASSERT_TRUE(button->cacheReady());
    const skin::ButtonLooks looks = *button->looks();
    // Focus draws no rectangle: the normal look alone.
    button->setFocus();
    EXPECT_EQ(shown(), rgb(looks.normal));

    // Local (1,1) becomes global (11,11) because the button sits at (10,10) in its parent.
    QEnterEvent enter(QPointF(1, 1), QPointF(11, 11), QPointF(11, 11));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHot());
    EXPECT_EQ(shown(), rgb(looks.hot));

    button->setDown(true);
    EXPECT_EQ(shown(), rgb(looks.pressed));
    button->setDown(false);
    // Releasing the button while the pointer is still over it returns to the hot look, not the
    // normal one.
    EXPECT_EQ(shown(), rgb(looks.hot));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHot());
    EXPECT_EQ(shown(), rgb(looks.normal));
}

TEST_F(ImageButtonTest, TheSpaceBarPressesItLikeTheMouse)
{
    button->LoadStandardImage(902);
    showAndPaint();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    button->setFocus();
    // The space press alone sets the button down and draws the pressed look. The click comes only
    // on release.
    QTest::keyPress(button, Qt::Key_Space);
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(shown(), rgb(button->looks()->pressed));
    QTest::keyRelease(button, Qt::Key_Space);
    EXPECT_EQ(clicked.size(), 1);
}

TEST_F(ImageButtonTest, ADoubleClickGivesTwoClicks)
{
    button->LoadStandardImage(902);
    showAndPaint();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    const QPointF at(1, 1);
    const QPointF global = button->mapToGlobal(at);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The double-click event counts as a second press, so two press and release pairs give two
    // clicks.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicked.size(), 2);
}

TEST_F(ImageButtonTest, APictureThatDidNotLoadShowsTheParentsBackground)
{
    // 999 names no resource, so the load fails. The looks are still rendered, each filled with the
    // parent's colour.
    button->LoadStandardImage(999);
    showAndPaint();
    ASSERT_TRUE(button->cacheReady());
    QImage ground(3, 2, QImage::Format_RGB32);
    ground.fill(parent.colour);
    for (const QImage* look :
         {&button->looks()->normal, &button->looks()->pressed, &button->looks()->hot})
        EXPECT_EQ(rgb(*look), ground);
}

TEST_F(ImageButtonTest, WithoutAPictureNoLooksAreRendered)
{
    // LoadStandardImage is never called, so even a forced repaint leaves the cache unbuilt and
    // looks() null.
    showAndPaint();
    button->repaint();
    EXPECT_FALSE(button->cacheReady());
    EXPECT_EQ(button->looks(), nullptr);
}

} // namespace
