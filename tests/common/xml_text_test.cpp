/*
 * Checks how LoadXmlFile reads an XML file from disk into a tinyxml2 document, and how
 * ChildElementText then returns the text of a direct child of the root. A parameterised suite
 * writes each case's bytes to a temporary file, loads it, and compares the text of the first host
 * child with the expected value. The cases pin down which encoding applies: a code page unless a
 * UTF-8 declaration or byte-order mark says otherwise. Separate tests check which files the loader
 * refuses.
 */
#include "common/xml_text.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace {

// One case is the bytes of a whole file and what ChildElementText should return for its first host
// child. The name becomes the test-name suffix through the lambda that closes the instantiation,
// so it must be a unique gtest identifier.
struct TextCase
{
    const char* name;
    QByteArray xml;
    // This is nullopt when the root has no direct child named host. It is an empty QString when
    // such a child exists but gives no text, as for <host/> or for a comment placed before the
    // text.
    std::optional<QString> expected;
};

class ChildElementTextTest : public ::testing::TestWithParam<TextCase>
{
};

// Writing a real file, rather than parsing the bytes in memory, sends each case through the same
// encoding detection the loader applies to files on disk.
TEST_P(ChildElementTextTest, ReadsTheFirstElementOfThatName)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("c.xml"), GetParam().xml);
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(LoadXmlFile(doc, path));
    // Both ASSERTs end the test on failure, so the dereference of RootElement below never sees a
    // null root.
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(ChildElementText(*doc.RootElement(), "host"), GetParam().expected);
}

// Without a declaration or byte-order mark, text is read in a code page. A lead byte followed by a
// byte that cannot complete it, or by markup, yields one '?', and the markup after it is still
// parsed. A UTF-8 declaration, in any letter case and quoting, or a byte-order mark switches to
// UTF-8, where each invalid byte becomes U+FFFD. An encoding named only in a comment is ignored. A
// character reference of zero ends the text.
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
        TextCase{"CodePageText", "<r><host>\xD6\xD0</host></r>", QStringLiteral("中")},
        TextCase{"CharacterReference", "<r><host>&#20013;</host></r>", QStringLiteral("中")},
        TextCase{"HexCharacterReferences", "<r><host>&#x4E2D;&#x6587;</host></r>",
                 QStringLiteral("中文")},
        TextCase{"LatinReference", "<r><host>&#xe9;t&#233;</host></r>", QStringLiteral("été")},
        TextCase{"C1Reference", "<r><host>&#128;</host></r>", QString(QChar(0x80))},
        TextCase{"ZeroReferenceEndsTheText", "<r><host>a&#0;b</host></r>", QStringLiteral("a")},
        TextCase{"ReferencesBesideCodePageText",
                 "<r><host>\xD6\xD0&#x6587;&lt;&amp;&gt;</host></r>", QStringLiteral("中文<&>")},
        TextCase{"UndecodablePairIsAQuestionMark", "<r><host>a\xD6\x7F</host></r>",
                 QStringLiteral("a?")},
        TextCase{"LeadByteBeforeMarkupLeavesTheMarkup", "<r><host>a\xD6</host></r>",
                 QStringLiteral("a?")},
        TextCase{"LeadByteBeforeAReference", "<r><host>\xD6&amp;</host></r>", QStringLiteral("?&")},
        TextCase{"Utf8BytesWithoutDeclarationAreCodePage", "<r><host>\xE4\xB8\xAD</host></r>",
                 QStringLiteral("涓?")},
        TextCase{"Utf8Declaration",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><host>\xE4\xB8\xAD</host></r>",
                 QStringLiteral("中")},
        TextCase{"Utf8DeclarationAnyCaseAndQuotes",
                 "<?xml version='1.0' encoding = 'utf-8' "
                 "standalone='yes'?><r><host>\xE4\xB8\xAD&#x6587;</host></r>",
                 QStringLiteral("中文")},
        TextCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF<r><host>\xE4\xB8\xAD</host></r>",
                 QStringLiteral("中")},
        TextCase{"GbkDeclaration",
                 "<?xml version=\"1.0\" encoding=\"GBK\"?><r><host>\xD6\xD0</host></r>",
                 QStringLiteral("中")},
        TextCase{"DeclarationWithoutEncoding",
                 "<?xml version=\"1.0\"?><r><host>\xD6\xD0</host></r>", QStringLiteral("中")},
        TextCase{"EncodingNamedOnlyInAComment",
                 "<?xml version=\"1.0\"?><!-- encoding=\"UTF-8\" --><r><host>\xD6\xD0</host></r>",
                 QStringLiteral("中")},
        TextCase{"InvalidUtf8InAUtf8File",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><host>\xD6\xD0</host></r>",
                 QStringLiteral("\uFFFD\uFFFD")}),
    [](const auto& info) { return std::string(info.param.name); });

// One document is reused for all four calls. Each call must return false: for a missing path, a
// zero-length file, an unclosed element and an HTML page that never closes its tags.
TEST(LoadXmlFile, RejectsWhatTheReaderCannotUse)
{
    TempDir dir;
    tinyxml2::XMLDocument doc;
    EXPECT_FALSE(LoadXmlFile(doc, dir.file(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("empty.xml"), "")));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("bad.xml"), "<r><host></r>")));
    EXPECT_FALSE(LoadXmlFile(doc, dir.write(QStringLiteral("html.xml"), "<html><body>404")));
}

TEST(LoadXmlFile, RejectsAFolder)
{
    TempDir dir;
    // mkpath makes a directory named init.xml, so the path exists but is not a file, and the
    // loader must still refuse it.
    QDir().mkpath(dir.file(QStringLiteral("init.xml")));
    tinyxml2::XMLDocument doc;
    EXPECT_FALSE(LoadXmlFile(doc, dir.file(QStringLiteral("init.xml"))));
}

// The file sits in a folder whose name is outside ASCII, so the load only succeeds if that path
// reaches the file system intact.
TEST(LoadXmlFile, ReadsFromAChineseFolderName)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("客户端/init.xml"), "<r><host>h</host></r>");
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(LoadXmlFile(doc, path));
    EXPECT_EQ(ChildElementText(*doc.RootElement(), "host"), QStringLiteral("h"));
}

} // namespace
