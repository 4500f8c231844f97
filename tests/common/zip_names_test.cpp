/*
 * Tests the handling of ZIP entry names, before any file is written, as three parameterized
 * tables. CleanEntryName strips drive prefixes, leading separators and everything up to the last
 * climb, in either slash direction, while a trailing climb is kept. EntryLevels then splits on
 * both separators and drops empty, "." and trailing ".." levels. FileEntryLevels gives no value
 * where the name can't be a file. DecodeEntryName turns stored bytes into text, trying UTF-8
 * before code page 936, escaping leftover bytes as %XX and refusing names longer than 259 UTF-16
 * units.
 */
#include "common/zip_names.h"

#include <gtest/gtest.h>

// gtest finds PrintTo through argument-dependent lookup, so defining it next to QString in the
// global namespace makes failures show the text in quotes.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace Qt::StringLiterals;

// Shared name generator: the name field of each case becomes the gtest suffix, so it must be a
// valid identifier.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

struct CleanCase
{
    const char* name;
    // Prints only the case name, so a failure names the row instead of dumping the struct's bytes.
    friend void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }
    QString stored;
    QString cleaned;
};

class ZipCleanEntryName : public ::testing::TestWithParam<CleanCase>
{
};

TEST_P(ZipCleanEntryName, StripsWhatWouldLeaveTheBase)
{
    EXPECT_EQ(CleanEntryName(GetParam().stored), GetParam().cleaned);
}

// Together the rows show that cleaning handles separators in both directions, so a name mixing '/'
// and '\' can't step out; "..." and dots inside a name are ordinary names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipCleanEntryName,
    ::testing::Values(CleanCase{"PlainNameStays", u"dir/file.txt"_s, u"dir/file.txt"_s},
                      CleanCase{"DriveLetter", u"C:\\Windows\\x.dll"_s, u"Windows\\x.dll"_s},
                      CleanCase{"DriveLetterWithSlash", u"C:/x"_s, u"x"_s},
                      CleanCase{"DriveAlone", u"C:"_s, u""_s},
                      CleanCase{"ColonLaterStays", u"ab:c"_s, u"ab:c"_s},
                      CleanCase{"DriveAfterSeparator", u"/C:/x"_s, u"x"_s},
                      CleanCase{"UncPrefix", u"\\\\server\\share\\f"_s, u"server\\share\\f"_s},
                      CleanCase{"ClimbingBackslashes", u"..\\..\\x"_s, u"x"_s},
                      CleanCase{"RootThenClimb", u"/../x"_s, u"x"_s},
                      CleanCase{"ClimbPastTheTop", u"a/../../x"_s, u"x"_s},
                      CleanCase{"ClimbInsideDropsTheLeadingPartToo", u"a/b/../c"_s, u"c"_s},
                      CleanCase{"BackslashDotsSlash", u"a\\../b"_s, u"b"_s},
                      CleanCase{"SlashDotsBackslash", u"a/..\\b"_s, u"b"_s},
                      CleanCase{"MixedClimbs", u"a\\..\\b/../c\\../d/..\\e"_s, u"e"_s},
                      CleanCase{"LeadingDotsSlash", u"../x"_s, u"x"_s},
                      CleanCase{"DriveThenClimb", u"C:..\\x"_s, u"x"_s},
                      CleanCase{"ThreeDotsAreAName", u".../x"_s, u".../x"_s},
                      CleanCase{"TrailingClimbIsLeftForTheLevels", u"a/.."_s, u"a/.."_s},
                      CleanCase{"DotsAloneAreLeftForTheLevels", u".."_s, u".."_s},
                      CleanCase{"DotsInsideANameStay", u"a..b/c"_s, u"a..b/c"_s}),
    caseName<CleanCase>);

struct LevelsCase
{
    const char* name;
    friend void PrintTo(const LevelsCase& c, std::ostream* os) { *os << c.name; }
    QString cleaned;
    QStringList levels;
    // No value means the name can't be written as a file: a directory name with a trailing '/', a
    // trailing "." or "..", or nothing left at all.
    std::optional<QStringList> fileLevels;
};

class ZipEntryLevels : public ::testing::TestWithParam<LevelsCase>
{
};

TEST_P(ZipEntryLevels, KeepsOnlyLevelsThatStayBelowTheBase)
{
    EXPECT_EQ(EntryLevels(GetParam().cleaned), GetParam().levels);
    // The same cleaned name must give both results, so the two functions agree on levels and
    // differ only on whether a file is allowed.
    EXPECT_EQ(FileEntryLevels(GetParam().cleaned), GetParam().fileLevels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipEntryLevels,
    ::testing::Values(LevelsCase{"FileName", u"x"_s, {u"x"_s}, QStringList{u"x"_s}},
                      LevelsCase{"BothSeparators",
                                 u"a\\b/c"_s,
                                 {u"a"_s, u"b"_s, u"c"_s},
                                 QStringList{u"a"_s, u"b"_s, u"c"_s}},
                      LevelsCase{"EmptyAndDotLevelsVanish",
                                 u"a//./b"_s,
                                 {u"a"_s, u"b"_s},
                                 QStringList{u"a"_s, u"b"_s}},
                      LevelsCase{"DirectoryName", u"a/b/"_s, {u"a"_s, u"b"_s}, std::nullopt},
                      LevelsCase{"TrailingClimb", u"a/.."_s, {u"a"_s}, std::nullopt},
                      LevelsCase{"TrailingDot", u"a/."_s, {u"a"_s}, std::nullopt},
                      LevelsCase{"ClimbAlone", u".."_s, {}, std::nullopt},
                      LevelsCase{"Empty", u""_s, {}, std::nullopt},
                      LevelsCase{"ThreeDotsAreAName",
                                 u".../..."_s,
                                 {u"..."_s, u"..."_s},
                                 QStringList{u"..."_s, u"..."_s}}),
    caseName<LevelsCase>);

struct DecodeCase
{
    const char* name;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
    QByteArray stored;
    std::optional<QString> decoded;
    // Defaults to false, so rows that leave it out test decoding without the UTF-8 flag.
    bool utf8Flag = false;
};

class ZipDecodeEntryName : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ZipDecodeEntryName, ReadsUtf8OrCodePage936UpToTheLengthLimit)
{
    EXPECT_EQ(DecodeEntryName(GetParam().stored, GetParam().utf8Flag), GetParam().decoded);
}

// Builds the long names for the length limits, such as 259 or 260 copies of "a".
QByteArray repeated(const char* unit, int count)
{
    return QByteArray(unit).repeated(count);
}

// The zero-byte row uses an explicit length of 5, because built from a plain literal the array
// would end at the zero and the cut would go untested.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipDecodeEntryName,
    ::testing::Values(
        DecodeCase{"Ascii", "a/b.txt", u"a/b.txt"_s},
        DecodeCase{"Chinese", "\xE8\xB5\x84\xE6\xBA\x90/x", u"资源/x"_s},
        // Not UTF-8 and no flag: code page 936, as Chinese Windows stores names.
        DecodeCase{"Gbk", "\xD6\xD0\xCE\xC4.txt", u"中文.txt"_s},
        DecodeCase{"GbkFolder", "\xD7\xCA\xC1\xCF/\xCB\xB5\xC3\xF7.txt", u"资料/说明.txt"_s},
        DecodeCase{"EuroSignOfCodePage936", "\x80.txt", u"€.txt"_s},
        // Bytes that form no character in either stay distinct as %XX.
        DecodeCase{"ByteOfNeitherIsEscaped", "a\xFF", u"a%FF"_s},
        DecodeCase{"LeadByteWithoutTrail", "\xD6", u"%D6"_s},
        DecodeCase{"FlaggedUtf8", "\xE4\xB8\xAD", u"中"_s, true},
        // The flag is a promise the bytes may break; they still stay distinct.
        DecodeCase{"FlaggedButMalformed", "a\xD6\xD0", u"a%D6%D0"_s, true},
        // Valid UTF-8 wins without the flag, as Linux tools write names.
        DecodeCase{"UnflaggedUtf8", "\xE4\xB8\xAD", u"中"_s},
        DecodeCase{"StopsAtZeroByte", QByteArray("ab\0cd", 5), u"ab"_s},
        DecodeCase{"LongestAccepted", repeated("a", 259), QString(259, u'a')},
        DecodeCase{"OneUnitTooLong", repeated("a", 260), std::nullopt},
        // Counted in UTF-16 units, not bytes: 777 bytes of Chinese are 259 units.
        DecodeCase{"ThreeByteCharactersCountOnce", repeated("\xE4\xB8\xAD", 259),
                   QString(259, QChar(0x4E2D))},
        // Each of these characters takes two UTF-16 units: 130 of them are 260.
        DecodeCase{"SurrogatePairsCountTwice", repeated("\xF0\x9F\x98\x80", 130), std::nullopt}),
    caseName<DecodeCase>);

} // namespace
