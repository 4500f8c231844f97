/*
 * Checks the skin's pixel routines on ARGB32 images and the MemDCEX off-screen surface. BitBlt,
 * StretchBlt, TransparentBlt, AlphaBlend and FillSolid each write into a destination QImage,
 * clipped to the images involved. MemDCEX draws into its own surface, sized to an area of a target
 * and addressed in target coordinates. It copies that surface onto the area only when it is
 * destroyed.
 */
#include "launcher/skin/blits.h"
#include "launcher/skin/mem_dc.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace skin;

QImage filled(int w, int h, QRgb value)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(value);
    return image;
}

// A picture whose every pixel is different: x in blue, y in green, 0x40 red, opaque.
QImage numbered(int w, int h)
{
    // Pixels stay distinct only while width and height are at most 256, since x and y each fill
    // one byte.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(0x40, y, x, 255));
    return image;
}

TEST(BitBlt, CopiesTheRectangleAndLeavesTheRest)
{
    QImage dest = filled(6, 5, 0xff000000);
    const QImage src = numbered(4, 4);
    // The arguments are destination x, y, width and height, then the source and its top-left
    // corner. Here destination (2,1) takes source (1,2), and the rest of the 3 by 2 block follows.
    BitBlt(dest, 2, 1, 3, 2, src, 1, 2);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            // An inside pixel's source is its offset within the block plus the source corner; for
            // example, (4,2) takes (3,3).
            const QRgb expected = inside ? src.pixel(x - 2 + 1, y - 1 + 2) : 0xff000000;
            EXPECT_EQ(dest.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(BitBlt, CopiesAllFourBytesAsTheyAre)
{
    // A premultiplied or half-transparent value is copied, not interpreted.
    QImage dest = filled(1, 1, 0xffffffff);
    const QImage src = filled(1, 1, 0x80102030);
    BitBlt(dest, 0, 0, 1, 1, src, 0, 0);
    EXPECT_EQ(dest.pixel(0, 0), 0x80102030u);
}

TEST(BitBlt, SkipsWhatFallsOutsideEitherPicture)
{
    QImage dest = filled(3, 3, 0xff000000);
    const QImage src = numbered(2, 2);
    // A 4 by 4 block placed at (-1,2): destination (0,2) is the block's second column and takes
    // source (1,0). Destination (1,2) would take source (2,0), which lies beyond the 2-wide
    // source. Row 1 is above the block.
    BitBlt(dest, -1, 2, 4, 4, src, 0, 0);
    EXPECT_EQ(dest.pixel(0, 2), src.pixel(1, 0));
    EXPECT_EQ(dest.pixel(1, 2), 0xff000000u); // its source (2,0) lies outside the source
    EXPECT_EQ(dest.pixel(0, 1), 0xff000000u);
}

TEST(StretchBlt, EqualSizesCopyAndOtherSizesTakeTheNearestPixel)
{
    const QImage src = numbered(2, 2);
    QImage same = filled(2, 2, 0);
    StretchBlt(same, QRect(0, 0, 2, 2), src, QRect(0, 0, 2, 2));
    EXPECT_EQ(same, src);

    QImage doubled = filled(4, 4, 0);
    // Each source pixel becomes a 2 by 2 block; for example, destination (3,1) takes source (1,0).
    StretchBlt(doubled, QRect(0, 0, 4, 4), src, QRect(0, 0, 2, 2));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(doubled.pixel(x, y), src.pixel(x / 2, y / 2)) << x << "," << y;
}

TEST(TransparentBlt, LeavesExactlyTheKeyColourOut)
{
    const QRgb key = qRgb(0x20, 0x00, 0xcc);
    struct Case
    {
        const char* name;
        QRgb source;
        bool copied;
    };
    // Only red, green and blue are compared with the key. The key with alpha 0 is still left out,
    // while a one-bit change in any channel is copied.
    const Case cases[] = {
        {"the key", key, false},
        {"the key with another fourth byte", key & 0x00ffffff, false},
        {"one bit off in red", qRgb(0x21, 0x00, 0xcc), true},
        {"one bit off in green", qRgb(0x20, 0x01, 0xcc), true},
        {"one bit off in blue", qRgb(0x20, 0x00, 0xcd), true},
        {"black", qRgb(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage dest = filled(1, 1, qRgb(1, 2, 3));
        TransparentBlt(dest, QRect(0, 0, 1, 1), filled(1, 1, c.source), QRect(0, 0, 1, 1), key);
        EXPECT_EQ(dest.pixel(0, 0), c.copied ? c.source : qRgb(1, 2, 3));
    }
}

TEST(AlphaBlend, PremultipliedSourceOverDestination)
{
    struct Case
    {
        const char* name;
        QRgb source; // premultiplied
        QRgb dest;
        QRgb expected;
    };
    // With a premultiplied source, each channel is source plus destination times (255 - source
    // alpha) / 255. A transparent destination adds nothing, so the source comes through unchanged,
    // alpha included.
    const Case cases[] = {
        {"alpha 0 leaves the destination", 0x00000000, 0xff123456, 0xff123456},
        {"alpha 255 replaces it", 0xffa0b0c0, 0xff123456, 0xffa0b0c0},
        // 0x40 + 0xf0 * 127 / 255 = 64 + 119 (truncated): the key grey under a half pixel.
        {"alpha 128 mixes", 0x80404040, 0xfff0f0f0, qRgba(64 + 119, 64 + 119, 64 + 119, 255)},
        {"into a transparent destination", 0x80404040, 0x00000000, 0x80404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage dest = filled(1, 1, c.dest);
        AlphaBlend(dest, QRect(0, 0, 1, 1), filled(1, 1, c.source), QRect(0, 0, 1, 1));
        EXPECT_EQ(dest.pixel(0, 0), c.expected);
    }
}

TEST(FillSolid, FillsOnlyTheAreaOpaque)
{
    QImage dest = filled(3, 1, 0);
    // The rectangle runs past the 3-pixel image and is clipped. The filled pixels get alpha 255
    // even though they were fully transparent before.
    FillSolid(dest, QRect(1, 0, 5, 1), qRgb(240, 240, 240));
    EXPECT_EQ(dest.pixel(0, 0), 0u);
    EXPECT_EQ(dest.pixel(1, 0), 0xfff0f0f0u);
    EXPECT_EQ(dest.pixel(2, 0), 0xfff0f0f0u);
}

TEST(MemDCEX, ShowsNothingOnTheTargetUntilItEnds)
{
    QImage target = filled(4, 4, 0xff000000);
    {
        // Drawing goes only to the surface, so the target keeps its black until the destructor
        // copies the surface back.
        MemDCEX surface(&target, QRect(0, 0, 4, 4));
        surface.FillSolid(QRect(0, 0, 4, 4), qRgb(9, 9, 9));
        EXPECT_EQ(target.pixel(1, 1), 0xff000000u);
    }
    EXPECT_EQ(target.pixel(1, 1), qRgb(9, 9, 9));
}

TEST(MemDCEX, AnAreaAwayFromTheOriginLandsWhereItShould)
{
    QImage target = filled(10, 8, 0xff000000);
    const QImage src = numbered(3, 2);
    {
        // The surface is 5 by 4, the size of the area, and drawing uses target coordinates. So
        // BitBlt at (4,3) lands on surface pixel (0,0), and Capture at (5,4) reads surface pixel
        // (1,1).
        MemDCEX surface(&target, QRect(4, 3, 5, 4));
        EXPECT_EQ(surface.surface().size(), QSize(5, 4));
        surface.FillSolid(QRect(4, 3, 5, 4), qRgb(1, 1, 1));
        // Target coordinates: the area's top-left is the surface's first pixel.
        surface.BitBlt(4, 3, 3, 2, src, 0, 0);
        EXPECT_EQ(surface.surface().pixel(0, 0), src.pixel(0, 0));
        EXPECT_EQ(surface.Capture(QPoint(5, 4), QSize(1, 1)).pixel(0, 0), src.pixel(1, 1));
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            QRgb expected = 0xff000000;
            // After destruction, the area from (4,3) to (8,6) holds the fill, with the 3 by 2 copy
            // at its top-left from (4,3) to (6,4); everything outside stays black.
            if (x >= 4 && x < 9 && y >= 3 && y < 7)
                expected = (x < 7 && y < 5) ? src.pixel(x - 4, y - 3) : qRgb(1, 1, 1);
            EXPECT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(MemDCEX, AnEmptyAreaCoversTheWholeTarget)
{
    QImage target = filled(3, 2, 0xff000000);
    {
        // A null QRect makes the area the whole target, here 3 by 2.
        MemDCEX surface(&target, QRect());
        EXPECT_EQ(surface.area(), QRect(0, 0, 3, 2));
        surface.FillSolid(QRect(0, 0, 3, 2), qRgb(5, 6, 7));
    }
    EXPECT_EQ(target, filled(3, 2, qRgb(5, 6, 7)));
}

} // namespace
