/*
 * Checks the text helpers against fixed expectations: form encoding by UrlEncode, conversion of
 * code-page bytes to UTF-8 and QString, narrow path bytes, the application folder and the 64-bit
 * machine check. The table-driven suites run one case per parameter and name each run after the
 * case's name field.
 */
#include "common/paths_text.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct EncodeCase
{
    // Becomes the gtest run name through the lambda at the end of the instantiation, so it must be
    // unique within the table and hold only letters, digits or underscores.
    const char* name;
    QString input;
    QString expected;
};

class UrlEncodeTest : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(UrlEncodeTest, EncodesAsTheGameClientExpects)
{
    // Expected form: each ASCII white-space character becomes '+', letters and digits stay, and
    // other ASCII punctuation, even "-_.~", becomes %XX in upper-case hex, so "a b" gives "a+b"
    // and "%41" gives "%2541". A character the code page cannot hold becomes one '?', sent as %3F;
    // an emoji's surrogate pair and a lone surrogate each give a single %3F.
    EXPECT_EQ(UrlEncode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeTest,
    ::testing::Values(
        EncodeCase{"Empty", QString(), QString()},
        EncodeCase{"LettersAndDigits", QStringLiteral("abcXYZ019"), QStringLiteral("abcXYZ019")},
        EncodeCase{"Space", QStringLiteral("a b"), QStringLiteral("a+b")},
        EncodeCase{"EveryAsciiWhiteSpace", QStringLiteral("a\tb\nc\vd\fe\rf"),
                   QStringLiteral("a+b+c+d+e+f")},
        EncodeCase{"UnreservedCharactersAreEscapedToo", QStringLiteral("A-Z_0.9~"),
                   QStringLiteral("A%2DZ%5F0%2E9%7E")},
        EncodeCase{"PercentSign", QStringLiteral("%41"), QStringLiteral("%2541")},
        EncodeCase{"AddressPunctuation", QStringLiteral("http://h/p?a=1&b=2"),
                   QStringLiteral("http%3A%2F%2Fh%2Fp%3Fa%3D1%26b%3D2")},
        EncodeCase{"ChineseCharacter", QString(QChar(0x4E2D)), QStringLiteral("%E4%B8%AD")},
        EncodeCase{"MiddleDotThroughCodePage", QString(QChar(0x00B7)), QStringLiteral("%C2%B7")},
        EncodeCase{"ThaiLetterHasNoCodePageForm", QString(QChar(0x0E01)), QStringLiteral("%3F")},
        EncodeCase{"EmojiIsOneQuestionMark", QString::fromUtf8("x\xF0\x9F\x98\x80y"),
                   QStringLiteral("x%3Fy")},
        EncodeCase{"LoneSurrogate", QString(QChar(0xD800)) + QStringLiteral("a"),
                   QStringLiteral("%3Fa")}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnsiCase
{
    const char* name;
    QByteArray input;
    QByteArray expected;
};

class AnsiToUtf8Test : public ::testing::TestWithParam<AnsiCase>
{
};

TEST_P(AnsiToUtf8Test, ConvertsCodePageBytes)
{
    const QByteArray& in = GetParam().input;
    // Comparing hex text with spaces makes a failure print each byte value. A zero byte is dropped
    // from the output, and a lead byte with nothing after it at the end gives a single '?'.
    EXPECT_EQ(AnsiToUtf8(in.constData(), in.size()).toHex(' '), GetParam().expected.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiToUtf8Test,
    ::testing::Values(AnsiCase{"Ascii", "abc", "abc"},
                      AnsiCase{"MiddleDotIsTwoBytes", "\xA1\xA4", "\xC2\xB7"},
                      AnsiCase{"ChineseIsThreeBytes", "\xD6\xD0", "\xE4\xB8\xAD"},
                      AnsiCase{"ZeroByteIsDropped", QByteArray("a\0b", 3), "ab"},
                      AnsiCase{"MixedText", "x\xD6\xD0y", "x\xE4\xB8\xADy"},
                      AnsiCase{"LeadByteAtTheEndGivesOneCharacter", "a\xD6", "a?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromAnsi, DecodesConfigurationText)
{
    EXPECT_EQ(FromAnsi("\xD6\xD0\xCE\xC4 ok"), QStringLiteral("中文 ok"));
}

TEST(ToNarrowPath, KeepsAsciiAndChinesePaths)
{
    EXPECT_EQ(ToNarrowPath(QStringLiteral("/srv/Client/")), QByteArray("/srv/Client/"));
    // The file system's encoding is UTF-8: a Chinese folder name must stay loadable.
    EXPECT_EQ(ToNarrowPath(QStringLiteral("/srv/客户端/")), QByteArray("/srv/客户端/"));
}

TEST(GetAppDirectory, IsTheExecutablesFolderWithTrailingSlash)
{
    const QString dir = GetAppDirectory();
    // The result must end in '/', so that a file name can be appended directly.
    EXPECT_EQ(dir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(Is64Bit, FollowsTheMachineType)
{
    // Each name is streamed into the failure message so the failing one shows; the empty name must
    // count as not 64-bit.
    for (const char* machine : {"x86_64", "aarch64", "ppc64le", "riscv64", "s390x"})
        EXPECT_TRUE(IsMachine64Bit(machine)) << machine;
    for (const char* machine : {"i686", "armv7l", "i386", ""})
        EXPECT_FALSE(IsMachine64Bit(machine)) << machine;
}

} // namespace
