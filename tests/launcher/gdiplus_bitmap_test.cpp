#include "launcher/skin/gdiplus_bitmap.h"

#include <QImage>

#include <gtest/gtest.h>

// The test's own "PNG" resources (skin_data/skin_test.qrc): 900 empty, 901 not a picture,
// 902 a 3 x 2 picture with one transparent pixel, 903 a 4 x 4 picture without alpha; and a
// bitmap resource 904 that is no "PNG" resource.

namespace {

void expectEmpty(const CGdiPlusBitmapResource& bitmap)
{
    EXPECT_EQ(bitmap.image(), nullptr);
    EXPECT_FALSE(bitmap.holdsData());
    EXPECT_EQ(bitmap.size(), QSize(0, 0));
}

TEST(LoadPng, DecodesTheResourceAndKeepsItsBytes)
{
    CGdiPlusBitmapResource bitmap;
    ASSERT_TRUE(bitmap.LoadPng(902));
    ASSERT_NE(bitmap.image(), nullptr);
    EXPECT_TRUE(bitmap.holdsData());
    EXPECT_EQ(bitmap.size(), QSize(3, 2));
    EXPECT_EQ(bitmap.image()->pixel(0, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(qAlpha(bitmap.image()->pixel(1, 0)), 0);
}

TEST(LoadPng, EveryFailureLeavesTheObjectEmpty)
{
    struct Case
    {
        const char* name;
        unsigned int id;
    };
    const Case cases[] = {
        {"no resource with that number", 999},
        {"a resource of another type with that number", 904},
        {"a resource of 0 bytes", 900},
        {"bytes that are not a picture", 901},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGdiPlusBitmapResource fresh;
        EXPECT_FALSE(fresh.LoadPng(c.id));
        expectEmpty(fresh);

        // A loaded object that fails its next load holds nothing of the first picture.
        CGdiPlusBitmapResource loaded;
        ASSERT_TRUE(loaded.LoadPng(902));
        EXPECT_FALSE(loaded.LoadPng(c.id));
        expectEmpty(loaded);
    }
}

TEST(LoadPng, ASecondLoadReplacesTheFirstPicture)
{
    CGdiPlusBitmapResource bitmap;
    ASSERT_TRUE(bitmap.LoadPng(902));
    ASSERT_TRUE(bitmap.LoadPng(903));
    EXPECT_EQ(bitmap.size(), QSize(4, 4));
    EXPECT_EQ(bitmap.image()->pixel(2, 2) & RGB_MASK, 0x336699u);
}

TEST(LoadPng, ClearEmptiesAndObjectsGoCleanlyThroughTheBase)
{
    CGdiPlusBitmapResource bitmap;
    ASSERT_TRUE(bitmap.LoadPng(902));
    bitmap.Clear();
    expectEmpty(bitmap);

    // Deleting through the base frees everything (the sanitizer build would see a leak);
    // one that never loaded anything goes as well.
    std::unique_ptr<CGdiPlusBitmap> loaded = std::make_unique<CGdiPlusBitmapResource>();
    ASSERT_TRUE(static_cast<CGdiPlusBitmapResource*>(loaded.get())->LoadPng(902));
    loaded.reset();
    std::unique_ptr<CGdiPlusBitmap> never = std::make_unique<CGdiPlusBitmapResource>();
    never.reset();
}

} // namespace
