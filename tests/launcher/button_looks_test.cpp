/*
 * Checks how a button's three skinned looks are built: Brightened applies the hot matrix to each
 * colour channel, and RenderButtonLooks draws a picture over a background into normal, pressed and
 * hot images. TestBitmap lets a QImage pass wherever a loaded bitmap is expected. The background
 * helper gives each pixel its own value, so a shifted or uncovered pixel shows exactly which
 * background pixel it took.
 */
#include "launcher/skin/button_looks.h"
#include "launcher/skin/gdiplus_bitmap.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using skin::ButtonLooks;

// A picture held as a loaded bitmap would hold it.
class TestBitmap : public CGdiPlusBitmap
{
public:
    // Fills the image member the base class keeps its picture in, which is where RenderButtonLooks
    // reads it from.
    explicit TestBitmap(const QImage& picture) { m_pImage = std::make_unique<QImage>(picture); }
};

// Red is 100 plus x and green 50 plus y, so pixels of a small image never repeat; for example
// (2,1) is qRgb(102, 51, 7).
QImage background(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(100 + x, 50 + y, 7));
    return image;
}

TEST(Brightened, AppliesTheHotMatrixToStraightColoursAndKeepsAlpha)
{
    struct Case
    {
        int in;
        int out;
    };
    // min(255, (1.05 c / 255 + 0.05) * 255): black becomes 13, 231 and above 255.
    const Case cases[] = {{0, 13}, {100, 118}, {200, 223}, {230, 254}, {231, 255}, {255, 255}};
    // 100 gives 105 + 12.75 = 117.75, rounded to 118; 230 gives 254.25, just under the clamp that
    // 231 (255.3) is the first to reach.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        QImage picture(1, 1, QImage::Format_ARGB32);
        picture.setPixel(0, 0, qRgba(c.in, c.in, c.in, 77));
        const QRgb hot = skin::Brightened(picture).pixel(0, 0);
        EXPECT_EQ(hot, qRgba(c.out, c.out, c.out, 77));
    }
}

TEST(RenderButtonLooks, OpaquePixelsReplaceTransparentOnesShowTheBackground)
{
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 255));
    // One fully transparent pixel and one opaque grey of 231, the value that the hot matrix raises
    // to exactly 255.
    picture.setPixel(2, 1, qRgba(255, 255, 255, 0));
    picture.setPixel(3, 2, qRgba(231, 231, 231, 255));
    const TestBitmap bitmap(picture);
    const QImage ground = background(4, 3);
    QImage device(4, 3, QImage::Format_ARGB32);

    const ButtonLooks looks = skin::RenderButtonLooks(ground, &bitmap, device);

    for (const QImage* look : {&looks.normal, &looks.pressed, &looks.hot})
        ASSERT_EQ(look->size(), QSize(4, 3));
    EXPECT_EQ(looks.normal.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(looks.normal.pixel(2, 1), ground.pixel(2, 1));
    EXPECT_EQ(looks.normal.pixel(3, 2), qRgb(231, 231, 231));

    // The hot look is the normal look brightened: black becomes 13, the 231 grey becomes 255, and
    // the transparent pixel still shows the background unchanged.
    EXPECT_EQ(looks.hot.pixel(0, 0), qRgb(13, 13, 13));
    EXPECT_EQ(looks.hot.pixel(2, 1), ground.pixel(2, 1));
    EXPECT_EQ(looks.hot.pixel(3, 2), qRgb(255, 255, 255));

    // Pressed: the picture one pixel right and down over the unshifted background; the top
    // row and the left column show the background, the picture's last row and column are cut.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(looks.pressed.pixel(x, 0), ground.pixel(x, 0)) << x;
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(looks.pressed.pixel(0, y), ground.pixel(0, y)) << y;
    // The picture's black (0,0) lands here after the one-pixel shift.
    EXPECT_EQ(looks.pressed.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(looks.pressed.pixel(3, 2), ground.pixel(3, 2)); // the picture's (2,1)

    // The device holds the last look rendered, as the off-screen surface leaves it.
    EXPECT_EQ(device, looks.hot);
}

TEST(RenderButtonLooks, HalfTransparentPixelsBlendWithTheBackground)
{
    QImage picture(1, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 128));
    const TestBitmap bitmap(picture);
    QImage ground(1, 1, QImage::Format_ARGB32);
    ground.fill(qRgb(0, 0, 255));
    QImage device(1, 1, QImage::Format_ARGB32);
    // Alpha 128 over opaque blue: red is 255 × 128/255 = 128 and blue is 255 × 127/255 = 127, with
    // 1 allowed for rounding in the blend.
    const QRgb mixed = skin::RenderButtonLooks(ground, &bitmap, device).normal.pixel(0, 0);
    EXPECT_NEAR(qRed(mixed), 128, 1);
    EXPECT_EQ(qGreen(mixed), 0);
    EXPECT_NEAR(qBlue(mixed), 127, 1);
}

TEST(RenderButtonLooks, WithoutAPictureEveryLookIsTheBackground)
{
    const QImage ground = background(5, 4);
    CGdiPlusBitmapResource failed; // a picture whose load failed holds nothing
    // A null pointer and an empty bitmap must both give three looks equal to the background.
    for (const CGdiPlusBitmap* picture : {static_cast<const CGdiPlusBitmap*>(nullptr),
                                          static_cast<const CGdiPlusBitmap*>(&failed)}) {
        QImage device(5, 4, QImage::Format_ARGB32);
        const ButtonLooks looks = skin::RenderButtonLooks(ground, picture, device);
        EXPECT_EQ(looks.normal, ground);
        EXPECT_EQ(looks.pressed, ground);
        EXPECT_EQ(looks.hot, ground);
    }
}

} // namespace
