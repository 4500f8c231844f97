#include "common/xml_text.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace {

struct TextCase
{
    const char* name;
    QByteArray xml;
    std::optional<QString> expected;
};

class ChildElementTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ChildElementTextTest, ReadsTheFirstElementOfThatName)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("c.xml"), GetParam().xml);
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(LoadXmlFile(doc, path));
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(ChildElementText(*doc.RootElement(), "host"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildElementTextTest,
    ::testing::Values(
        TextCase{"Plain", "<r><host>http://a/</host></r>", QStringLiteral("http://a/")},
        TextCase{"AnyRootName", "<whatever><host>x</host></whatever>", QStringLiteral("x")},
        TextCase{"WhiteSpaceKept", "<r><host>  x \n</host></r>", QStringLiteral("  x \n")},
        TextCase{"EntitiesDecoded", "<r><host>a&amp;b</host></r>", QStringLiteral("a&b")},
        TextCase{"Cdata", "<r><host><![CDATA[<x>]]></host></r>", QStringLiteral("<x>")},
        TextCase{"FirstOfTwo", "<r><host>1</host><host>2</host></r>", QStringLiteral("1")},
        TextCase{"Empty", "<r><host/></r>", QString()},
        TextCase{"CommentBeforeTextMakesItEmpty", "<r><host><!--c-->x</host></r>", QString()},
        TextCase{"NestedElementDoesNotCount", "<r><a><host>x</host></a></r>", std::nullopt},
        TextCase{"NameIsCaseSensitive", "<r><Host>x</Host></r>", std::nullopt},
        TextCase{"CodePageText", "<r><host>\xD6\xD0</host></r>", QStringLiteral("中")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadXmlFile, RejectsWhatTheReaderCannotUse)
{
    TempDir dir;
    tinyxml2::XMLDocument doc;
    EXPECT_FALSE(LoadXmlFile(doc, dir.file(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("empty.xml"), "")));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("bad.xml"), "<r><host></r>")));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("html.xml"), "<html><body>404")));
}

TEST(LoadXmlFile, ReadsFromAChineseFolderName)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("客户端/init.xml"), "<r><host>h</host></r>");
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(LoadXmlFile(doc, path));
    EXPECT_EQ(ChildElementText(*doc.RootElement(), "host"), QStringLiteral("h"));
}

} // namespace
