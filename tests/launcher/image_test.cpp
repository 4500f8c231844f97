/*
 * Checks the skin image helpers by saving small PNG pictures into a temporary directory, loading
 * them into CImage and looking at the result. Load must report depth, alpha, size and raw bytes
 * from the file, and it must leave the object null with depth 0 when the file is missing or cannot
 * be decoded. PremultiplyAlpha then rewrites a loaded 32-bit picture in place.
 * skin::ComposeKeyedPicture flattens a CImage onto a key-coloured canvas of a requested size, and
 * skin::KeptRegion turns that canvas into the area of non-key pixels. The composition tests call
 * load, premultiply and compose in that order.
 */
#include "launcher/skin/image.h"
#include "launcher/skin/window_skin.h"
#include "support/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Saves the image as PNG and returns its path. A failed save is recorded as a test failure, but
// the path is still returned, so the Load that follows fails as well.
QString savePicture(const TempDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.file(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The three cases cover each depth Load reports. A picture with alpha gives 32. Plain RGB gives
// 24, even though its source format stores 32 bits per pixel. An indexed picture gives 8.
TEST(CImageLoad, DepthFollowsThePicture)
{
    TempDir dir;
    QImage rgba(3, 2, QImage::Format_ARGB32);
    rgba.fill(qRgba(200, 100, 50, 128));
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(1, 2, 3));
    QImage palette(3, 2, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    // Every pixel uses colour table entry 1, so the saved file really is a two-colour palette
    // picture.
    palette.fill(1);

    struct Case
    {
        const char* name;
        QImage picture;
        int bpp;
        bool alpha;
    };
    const Case cases[] = {
        {"with alpha", rgba, 32, true},
        {"RGB", rgb, 24, false},
        {"palette", palette, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        // Each case is saved under its own name, which is why the later reload of "with alpha.png"
        // finds the first case's file.
        ASSERT_TRUE(image.Load(savePicture(dir, QString::fromLatin1(c.name) + ".png", c.picture)));
        EXPECT_EQ(image.GetBPP(), c.bpp);
        EXPECT_EQ(image.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(image.GetWidth(), 3);
        EXPECT_EQ(image.GetHeight(), 2);
    }

    // 32 bits: blue, green, red, straight alpha, in that order in memory.
    CImage image;
    // The fill was qRgba(200, 100, 50, 128), and it must come back unscaled. Load itself does no
    // premultiplying.
    ASSERT_TRUE(image.Load(dir.file("with alpha.png")));
    const uchar* first = image.GetBits();
    EXPECT_EQ(first[0], 50);
    EXPECT_EQ(first[1], 100);
    EXPECT_EQ(first[2], 200);
    EXPECT_EQ(first[3], 128);
}

TEST(CImageLoad, AFileThatCannotBeDecodedLeavesItEmpty)
{
    TempDir dir;
    // The file starts with the PNG signature and then holds junk, so decoding fails after it
    // begins. The missing file fails earlier, when it is opened.
    dir.write("broken.png", "\x89PNG but no more");
    for (const QString& path : {dir.file("missing.png"), dir.file("broken.png")}) {
        CImage image;
        EXPECT_FALSE(image.Load(path));
        EXPECT_TRUE(image.IsNull());
        EXPECT_EQ(image.GetBPP(), 0);
    }
}

TEST(PremultiplyAlpha, MultipliesColourByAlphaTruncatingAndKeepsAlpha)
{
    TempDir dir;
    struct Case
    {
        QRgb straight;
        QRgb premultiplied;
    };
    // Each expected channel is colour × alpha / 255 rounded down, and alpha is kept. Opaque white
    // stays the same, and zero alpha clears every colour.
    const Case cases[] = {
        {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255)},
        {qRgba(200, 100, 1, 128), qRgba(100, 50, 0, 128)},  // 200*128/255 = 100.39
        {qRgba(254, 255, 3, 254), qRgba(253, 254, 2, 254)}, // 254*254/255 = 253.0039
        {qRgba(90, 91, 92, 0), qRgba(0, 0, 0, 0)},
    };
    // There is one column per case and two rows, so every case is checked on more than one row of
    // the buffer.
    QImage picture(int(std::size(cases)), 2, QImage::Format_ARGB32);
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < 2; ++y)
            picture.setPixel(x, y, cases[x].straight);
    CImage image;
    ASSERT_TRUE(image.Load(savePicture(dir, "p.png", picture)));
    PremultiplyAlpha(image);
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(image.pixels().pixel(x, y), cases[x].premultiplied) << x << "," << y;
}

// An RGB picture loads as 24 bits, and PremultiplyAlpha must leave it identical byte for byte.
TEST(PremultiplyAlpha, LeavesAPictureOfAnotherDepthAlone)
{
    TempDir dir;
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    CImage image;
    ASSERT_TRUE(image.Load(savePicture(dir, "rgb.png", rgb)));
    const QImage before = image.pixels();
    PremultiplyAlpha(image);
    EXPECT_EQ(image.pixels(), before);
}

// The four pixels cover transparent, opaque, half-transparent and opaque key-coloured input. They
// are placed on a 6×2 canvas, so some canvas pixels lie outside the picture.
TEST(ComposeKeyedPicture, KeyColourWhereThePictureIsTransparentBlendedAtItsEdges)
{
    TempDir dir;
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));         // transparent
    picture.setPixel(1, 0, qRgba(64, 128, 255, 255));  // opaque
    picture.setPixel(2, 0, qRgba(255, 0, 0, 128));     // half
    picture.setPixel(3, 0, qRgba(240, 240, 240, 255)); // opaque, the key colour itself
    CImage image;
    ASSERT_TRUE(image.Load(savePicture(dir, "bg.png", picture)));
    // Composition is fed premultiplied colour. Its blend adds the key colour scaled by (255 −
    // alpha) / 255 to the stored colour, as the worked numbers below show.
    PremultiplyAlpha(image);

    const QImage composed = skin::ComposeKeyedPicture(image, QSize(6, 2));
    ASSERT_EQ(composed.size(), QSize(6, 2));
    EXPECT_EQ(composed.pixel(0, 0), skin::kColorKey);
    EXPECT_EQ(composed.pixel(1, 0), qRgb(64, 128, 255));
    // red 255*128/255 = 128, then 128 + 240*127/255 = 128 + 119; green, blue 0 + 119.
    EXPECT_EQ(composed.pixel(2, 0), qRgb(247, 119, 119));
    // An opaque pixel equal to the key colour is the key on the canvas too, so it is cut out like
    // a transparent one.
    EXPECT_EQ(composed.pixel(3, 0), skin::kColorKey);
    // Beyond the picture: the key colour.
    EXPECT_EQ(composed.pixel(5, 1), skin::kColorKey);
    EXPECT_EQ(composed.pixel(1, 1), skin::kColorKey);

    // KeptRegion covers only the pixels that differ from the key colour: here columns 1 and 2 of
    // row 0.
    const QRegion kept = skin::KeptRegion(composed);
    EXPECT_EQ(kept, QRegion(1, 0, 2, 1));
}

TEST(ComposeKeyedPicture, APictureWithoutAlphaIsCopiedOpaque)
{
    TempDir dir;
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(240, 240, 240));
    picture.setPixel(1, 0, qRgb(0, 0, 0));
    CImage image;
    ASSERT_TRUE(image.Load(savePicture(dir, "rgb.png", picture)));
    ASSERT_EQ(image.GetBPP(), 24);
    // Without alpha every pixel is copied unchanged. The canvas is one column wider than the
    // picture, and that extra column is key colour.
    const QImage composed = skin::ComposeKeyedPicture(image, QSize(3, 1));
    EXPECT_EQ(composed.pixel(1, 0), qRgb(0, 0, 0));
    // An opaque pixel of exactly the key colour is see-through as well.
    EXPECT_EQ(skin::KeptRegion(composed), QRegion(1, 0, 1, 1));
}

TEST(ComposeKeyedPicture, NoPictureLeavesOnlyTheKeyColour)
{
    // A default-constructed CImage has no pixels, so the whole canvas is key colour and the kept
    // region is empty.
    const QImage composed = skin::ComposeKeyedPicture(CImage(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(composed.pixel(x, y), skin::kColorKey);
    EXPECT_TRUE(skin::KeptRegion(composed).isEmpty());
}

} // namespace
