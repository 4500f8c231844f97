/*
 * Tests LoadPlatformConfig by writing XML to res/appCfg.xml in a temporary directory and checking
 * the optional PlatformBase it returns. The helpers build files from a map of element texts, so
 * each test can drop, rename or replace one element. Together the cases fix the loader's rules.
 * All eight named elements must be direct children of the root, matched by exact case, and the
 * first of a name wins. Text is decoded as code page 936 unless the file declares UTF-8 or starts
 * with a byte order mark. An optional PublicKey element must hold one well-formed key.
 */
#include "launcher/core/platform_config.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// These are the eight element names the loader requires. Their order here fixes the order in which
// elements() writes them.
const std::vector<std::string> kNames = {"host",    "platform", "webSite",  "recharge",
                                         "support", "bbs",      "interUrl", "entryKey"};

// One element per name, in the given order, as "<name>text</name>".
QByteArray elements(const std::map<std::string, QByteArray>& texts)
{
    QByteArray out;
    // The loop walks kNames rather than the map. A name missing from the map is skipped, and a map
    // key outside kNames is never written.
    for (const std::string& name : kNames) {
        const auto it = texts.find(name);
        if (it == texts.end())
            continue;
        out += "<" + QByteArray::fromStdString(name) + ">" + it->second + "</" +
               QByteArray::fromStdString(name) + ">\n";
    }
    return out;
}

// Maps every name to "v-" plus the name, so host gives "v-host", which the getters are checked
// against.
std::map<std::string, QByteArray> allTexts()
{
    std::map<std::string, QByteArray> texts;
    for (const std::string& name : kNames)
        texts[name] = "v-" + QByteArray::fromStdString(name);
    return texts;
}

class PlatformConfigTest : public ::testing::Test
{
protected:
    TempDir dir;

    // Each call writes the same relative path, so one fixture serves a whole loop of cases.
    std::optional<PlatformBase> load(const QByteArray& content)
    {
        return LoadPlatformConfig(dir.write("res/appCfg.xml", content));
    }
};

TEST_F(PlatformConfigTest, ReadsAllEightTextsEmptyOnesIncluded)
{
    auto texts = allTexts();
    // These elements are present but empty. They still count, and their getters return empty
    // strings.
    texts["platform"] = "";
    texts["entryKey"] = "";
    const auto record = load("<config>\n" + elements(texts) + "</config>\n");

    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->GetHost(), QStringLiteral("v-host"));
    EXPECT_EQ(record->GetWebSite(), QStringLiteral("v-webSite"));
    EXPECT_EQ(record->GetRecharge(), QStringLiteral("v-recharge"));
    EXPECT_EQ(record->GetSupport(), QStringLiteral("v-support"));
    EXPECT_EQ(record->GetBbs(), QStringLiteral("v-bbs"));
    EXPECT_EQ(record->GetInterUrl(), QStringLiteral("v-interUrl"));
    EXPECT_EQ(record->GetPlatform(), QString());
    EXPECT_EQ(record->GetEntryKey(), QString());
}

TEST_F(PlatformConfigTest, EachMissingElementMakesTheFileUnusable)
{
    for (const std::string& missing : kNames) {
        SCOPED_TRACE(missing);
        auto texts = allTexts();
        // Removing one name at a time shows that each of the eight is required on its own.
        texts.erase(missing);
        EXPECT_FALSE(load("<config>" + elements(texts) + "</config>").has_value());
    }
}

TEST_F(PlatformConfigTest, NamesDifferingInCaseCountAsMissing)
{
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        auto texts = allTexts();
        texts.erase(name);
        QByteArray wrong = QByteArray::fromStdString(name);
        // Only the first letter is raised, so host becomes Host. The element is still written, so
        // the file keeps eight children but one has the wrong name.
        wrong[0] = static_cast<char>(QChar::toUpper(char32_t(wrong[0]))); // "Host", ...
        const QByteArray content =
            "<config>" + elements(texts) + "<" + wrong + ">x</" + wrong + "></config>";
        EXPECT_FALSE(load(content).has_value());
    }
    // An all-upper-case name as well.
    auto texts = allTexts();
    texts.erase("interUrl");
    EXPECT_FALSE(load("<c>" + elements(texts) + "<INTERURL>x</INTERURL></c>").has_value());
}

TEST_F(PlatformConfigTest, TheRootMayHaveAnyName)
{
    // The root may even share a child's name, because only the root's children are searched.
    for (const QByteArray root : {"config", "appCfg", "host", "X", "Platform_Base"}) {
        SCOPED_TRACE(root.toStdString());
        const auto record = load("<" + root + ">" + elements(allTexts()) + "</" + root + ">");
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->GetHost(), QStringLiteral("v-host"));
    }
}

TEST_F(PlatformConfigTest, OrderExtrasCommentsAndAttributesDoNotMatter)
{
    // The file declares gbk and adds a processing instruction, comments, a root attribute, a child
    // attribute, nested and unknown elements and a second host. None of these may make the loader
    // fail.
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"gbk\"?>\n"
                               "<!-- operator settings -->\n"
                               "<cfg version=\"3\">\n"
                               "  <entryKey>key</entryKey><!-- between -->\n"
                               "  <nested><host>deep</host></nested>\n"
                               "  <interUrl lang=\"zh\">http://page/</interUrl>\n"
                               "  <unknown>ignored</unknown>\n"
                               "  <bbs>http://bbs/</bbs><support>http://support/</support>\n"
                               "  <recharge>http://pay/</recharge><webSite>http://www/</webSite>\n"
                               "  <platform>p1</platform>\n"
                               "  <host>http://first/</host>\n"
                               "  <host>http://second/</host>\n"
                               "</cfg>\n";
    const auto record = load(content);
    ASSERT_TRUE(record.has_value());
    // Only direct children count, and the first of a name wins.
    EXPECT_EQ(record->GetHost(), QStringLiteral("http://first/"));
    EXPECT_EQ(record->GetInterUrl(), QStringLiteral("http://page/"));
    EXPECT_EQ(record->GetEntryKey(), QStringLiteral("key"));
    EXPECT_EQ(record->GetPlatform(), QStringLiteral("p1"));
}

// host exists only inside group, so as far as the root is concerned it is absent, and the whole
// file is rejected.
TEST_F(PlatformConfigTest, AnElementBelowAnotherIsNotAChildOfTheRoot)
{
    auto texts = allTexts();
    texts.erase("host");
    EXPECT_FALSE(
        load("<c>" + elements(texts) + "<group><host>deep</host></group></c>").has_value());
}

// Texts come back as the XML reader yields them: surrounding blanks are kept, and entities and
// CDATA are resolved. An element whose content starts with a child element reads as empty.
TEST_F(PlatformConfigTest, TextsAreCodePage936WithWhiteSpaceAndEntitiesAsTheReaderGivesThem)
{
    auto texts = allTexts();
    texts["platform"] = "\xD6\xD0\xCE\xC4\xC6\xBD\xCC\xA8"; // 中文平台 in GBK
    texts["host"] = "  http://h/  ";
    texts["interUrl"] = "http://page/?a=1&amp;b=2";
    texts["entryKey"] = "<![CDATA[login&ok]]>";
    texts["bbs"] = "<b>bold</b>"; // no text first: empty
    const auto record = load("<c>" + elements(texts) + "</c>");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->GetPlatform(), QStringLiteral("中文平台"));
    EXPECT_EQ(record->GetHost(), QStringLiteral("  http://h/  "));
    EXPECT_EQ(record->GetInterUrl(), QStringLiteral("http://page/?a=1&b=2"));
    EXPECT_EQ(record->GetEntryKey(), QStringLiteral("login&ok"));
    EXPECT_EQ(record->GetBbs(), QString());
}

// With no declaration, bytes are taken as code page 936, so UTF-8 input turns into some other
// text.
TEST_F(PlatformConfigTest, Utf8BytesAreNotReadAsUtf8)
{
    auto texts = allTexts();
    texts["platform"] = "\xE4\xB8\xAD"; // 中 in UTF-8 is no such text in code page 936
    const auto record = load("<c>" + elements(texts) + "</c>");
    ASSERT_TRUE(record.has_value());
    EXPECT_NE(record->GetPlatform(), QStringLiteral("中"));
}

// Character references are decoded once, by the reader: they must not pass through the code
// page a second time, while raw code page bytes beside them still do.
TEST_F(PlatformConfigTest, CharacterReferencesAndCodePageBytesEachDecodeOnce)
{
    // The raw bytes in platform and entryKey are decoded through the code page. The references in
    // the other elements are already characters by the time the reader returns them. For example,
    // &#128; must come out as the single character U+0080, which shows it was not decoded a second
    // time as a code page byte.
    const QByteArray content = "<cfg><host>http://127.0.0.1/</host>"
                               "<platform>\xD6\xD0\xCE\xC4</platform>"
                               "<webSite>&#20013;&#x6587;</webSite>"
                               "<recharge>&#xe9;t&#233;</recharge>"
                               "<support>&lt;&amp;&gt;</support>"
                               "<bbs>a&#0;b</bbs>"
                               "<interUrl>&#128;</interUrl>"
                               "<entryKey>\xA2\xE3</entryKey></cfg>";
    const auto record = load(content);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->GetHost(), QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(record->GetPlatform(), QStringLiteral("中文"));
    EXPECT_EQ(record->GetWebSite(), QStringLiteral("中文"));
    EXPECT_EQ(record->GetRecharge(), QStringLiteral("été"));
    EXPECT_EQ(record->GetSupport(), QStringLiteral("<&>"));
    EXPECT_EQ(record->GetBbs(), QStringLiteral("a")); // the reader's text ends at the zero
    EXPECT_EQ(record->GetInterUrl(), QString(QChar(0x80)));
    EXPECT_EQ(record->GetEntryKey(), QStringLiteral("?")); // no character of code page 936
}

// Either an encoding declaration of UTF-8 or a leading UTF-8 byte order mark switches decoding to
// UTF-8.
TEST_F(PlatformConfigTest, AFileThatDeclaresUtf8IsReadAsUtf8)
{
    auto texts = allTexts();
    texts["platform"] = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xB9\xB3\xE5\x8F\xB0"; // 中文平台
    const auto declared =
        load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<c>" + elements(texts) + "</c>");
    ASSERT_TRUE(declared.has_value());
    EXPECT_EQ(declared->GetPlatform(), QStringLiteral("中文平台"));
    const auto withMark = load("\xEF\xBB\xBF<c>" + elements(texts) + "</c>");
    ASSERT_TRUE(withMark.has_value());
    EXPECT_EQ(withMark->GetPlatform(), QStringLiteral("中文平台"));
}

TEST_F(PlatformConfigTest, FilesThatAreNotXmlOrHaveNoRootAreUnusable)
{
    // Each of these fails before any element is looked at. There is either nothing parseable, an
    // unclosed or mismatched root, or no root element at all.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", ""},
        {"only white space", "  \n\t"},
        {"plain text", "host=http://x/"},
        {"truncated", "<c>" + elements(allTexts())},
        {"mismatched tags", "<c>" + elements(allTexts()) + "</d>"},
        {"no root element", "<?xml version=\"1.0\"?>\n<!-- nothing here -->\n"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(load(content).has_value());
    }
    // A path that does not exist also yields an empty optional.
    EXPECT_FALSE(LoadPlatformConfig(dir.file("absent.xml")).has_value());
}

TEST_F(PlatformConfigTest, AnOptionalPublicKeyIsReadAndAMalformedOneMakesTheFileUnusable)
{
    const QByteArray key = "RWQw9xu1QqRLPPmv1Qd5+7uYx1YViW4fdNKP3rnaydtR/7/NYMVw7AKu";
    struct Case
    {
        const char* name;
        QByteArray element;
        bool usable;
        bool hasKey;
    };
    // PublicKey is optional, but once present it must hold exactly one key, with surrounding white
    // space allowed. An empty element, a key shortened by four characters, or a comment line
    // before the key makes the whole file unusable. A lower-case publickey is just an unknown
    // element and is ignored.
    const std::vector<Case> cases = {
        {"absent", "", true, false},
        {"key", "<PublicKey>" + key + "</PublicKey>", true, true},
        {"key with spaces around", "<PublicKey>\n  " + key + "\n</PublicKey>", true, true},
        {"empty", "<PublicKey></PublicKey>", false, false},
        {"self-closing", "<PublicKey/>", false, false},
        {"truncated", "<PublicKey>" + key.chopped(4) + "</PublicKey>", false, false},
        {"whole key file",
         "<PublicKey>untrusted comment: minisign public key 3C4BA442B51BF730\n" + key +
             "</PublicKey>",
         false, false},
        {"other case is another element", "<publickey>junk</publickey>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = load("<config>\n" + elements(allTexts()) + c.element + "</config>\n");
        ASSERT_EQ(record.has_value(), c.usable);
        if (record) {
            // A release key is present only when a valid PublicKey element was read, and the other
            // texts load as usual.
            EXPECT_EQ(record->GetReleaseKey().has_value(), c.hasKey);
            EXPECT_EQ(record->GetHost(), QStringLiteral("v-host"));
        }
    }
}

} // namespace
