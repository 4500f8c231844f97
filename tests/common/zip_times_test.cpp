/*
 * Checks the zip entry time helpers against inputs built byte by byte. DosDateTimeToUnix reads a
 * packed DOS date and time as local time, in a zone fixed for each case. ExtendedTimestamp picks
 * times out of the first timestamp block of an extra field. ResolveEntryTimes lets that block's
 * times override the DOS one. The helpers below build the inputs: dos packs a date and time, block
 * frames data as one extra-field block, and ut builds a timestamp block from flags and seconds.
 */
#include "common/zip_times.h"

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <gtest/gtest.h>

namespace {

// Names each instance after its case, so case names must be unique and made only of letters,
// digits and underscores.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// Puts the date in the high 16 bits (years since 1980 from bit 9, month from bit 5, day in the low
// 5) and the time in the low 16 (hour from bit 11, minute from bit 5, halved seconds).
// Out-of-range values such as month 13, hour 24 or minute 60 still fit their bits, which the
// invalid cases rely on.
constexpr quint32 dos(int year, int month, int day, int hour, int minute, int second)
{
    const auto date = static_cast<quint32>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are kept in two-second steps, so 31 is stored as 15 and reads back as 30.
    const auto time = static_cast<quint32>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

// Writes the id and then the data length, each as two little-endian bytes, and then the data
// itself.
QByteArray block(quint16 id, const QByteArray& data)
{
    QByteArray out;
    out.append(static_cast<char>(id & 0xFF));
    out.append(static_cast<char>(id >> 8));
    out.append(static_cast<char>(data.size() & 0xFF));
    out.append(static_cast<char>(data.size() >> 8));
    return out + data;
}

// Writes the flags byte and then each time as four little-endian bytes, in the order given. The
// flags and the number of times need not agree, which lets the cases build short or inconsistent
// blocks.
QByteArray ut(quint8 flags, std::initializer_list<quint32> times)
{
    QByteArray data(1, static_cast<char>(flags));
    for (const quint32 t : times) {
        for (int shift = 0; shift < 32; shift += 8)
            data.append(static_cast<char>((t >> shift) & 0xFF));
    }
    return block(0x5455, data);
}

// Runs each case in a fixed time zone, restoring the process's own afterwards.
class FixedTimeZone
{
public:
    // Saves any TZ value, sets the new zone and calls tzset, so that local-time conversions in the
    // case see the new zone.
    explicit FixedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the saved value, or removes TZ if there was none, and calls tzset again so that
    // later tests see the process's own zone.
    ~FixedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

// A POSIX TZ rule one hour ahead of UTC, with a summer time two hours ahead, as the two zone cases
// expect.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

struct DosCase
{
    const char* name;
    // Lets gtest print a failing parameter by its name instead of as raw bytes.
    friend void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }
    const char* zone;
    quint32 dosDateTime;
    // An empty value means the packed date or time is invalid, and the conversion must give
    // nothing.
    std::optional<qint64> expected;
};

class ZipDosDateTime : public ::testing::TestWithParam<DosCase>
{
};

TEST_P(ZipDosDateTime, ReadsLocalTime)
{
    FixedTimeZone zone(GetParam().zone);
    EXPECT_EQ(DosDateTimeToUnix(GetParam().dosDateTime), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipDosDateTime,
    ::testing::Values(DosCase{"Utc", "UTC0", dos(2021, 6, 15, 10, 20, 30), 1623752430},
                      DosCase{"EarliestDate", "UTC0", dos(1980, 1, 1, 0, 0, 0), 315532800},
                      DosCase{"OddSecondsRoundDown", "UTC0", dos(2021, 6, 15, 10, 20, 31),
                              1623752430},
                      DosCase{"SummerTimeIsTwoHoursAhead", kCentralEurope,
                              dos(2021, 6, 15, 10, 20, 30), 1623752430 - 2 * 3600},
                      DosCase{"WinterTimeIsOneHourAhead", kCentralEurope,
                              dos(2021, 1, 15, 10, 20, 30), 1610706030 - 3600},
                      DosCase{"LeapDay", "UTC0", dos(2020, 2, 29, 0, 0, 0), 1582934400},
                      DosCase{"MonthZero", "UTC0", dos(2021, 0, 15, 0, 0, 0), std::nullopt},
                      DosCase{"MonthThirteen", "UTC0", dos(2021, 13, 15, 0, 0, 0), std::nullopt},
                      DosCase{"DayZero", "UTC0", dos(2021, 6, 0, 0, 0, 0), std::nullopt},
                      DosCase{"FebruaryThirtieth", "UTC0", dos(2021, 2, 30, 0, 0, 0), std::nullopt},
                      DosCase{"HourTwentyFour", "UTC0", dos(2021, 6, 15, 24, 0, 0), std::nullopt},
                      DosCase{"MinuteSixty", "UTC0", dos(2021, 6, 15, 10, 60, 0), std::nullopt},
                      DosCase{"SecondSixty", "UTC0", dos(2021, 6, 15, 10, 0, 60), std::nullopt},
                      DosCase{"AllZero", "UTC0", 0, std::nullopt}),
    caseName<DosCase>);

struct BlockCase
{
    const char* name;
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
    QByteArray extra;
    // Holds last write, access and creation, in that order, matching flag bits 0, 1 and 2 as the
    // cases show.
    EntryTimes expected;
};

class ZipExtendedTimestamp : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(ZipExtendedTimestamp, ReadsTheFirstBlock)
{
    EXPECT_EQ(ExtendedTimestamp(GetParam().extra), GetParam().expected);
}

// A block with another id and 11 bytes of data, used to show that blocks with other ids are
// stepped over.
const QByteArray kUnixIds = block(0x7875, QByteArray("\x01\x04\0\0\0\0\x04\0\0\0\0", 11));

// Each time present follows flag-bit order, so flags 5 with two times give write and creation.
// Flags 3 with one time leave access unset, because the block ends first. A block cut one byte
// short of its stated length, or one with no data, yields nothing. 0xFFFFFFFF is read as unsigned,
// not as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtendedTimestamp,
    ::testing::Values(
        BlockCase{"NoExtraField", {}, {}},
        BlockCase{"LastWriteOnly", ut(1, {1000}), {1000, std::nullopt, std::nullopt}},
        BlockCase{"AllThree", ut(7, {1000, 2000, 3000}), {1000, 2000, 3000}},
        BlockCase{"WriteAndCreationSkipAccess", ut(5, {1000, 3000}), {1000, std::nullopt, 3000}},
        BlockCase{"AccessOnly", ut(2, {2000}), {std::nullopt, 2000, std::nullopt}},
        BlockCase{"FlagsWithoutTimesGiveOnlyWhatIsThere",
                  ut(3, {1000}),
                  {1000, std::nullopt, std::nullopt}},
        BlockCase{"NoFlags", ut(0, {}), {}},
        BlockCase{"UnsignedSeconds",
                  ut(1, {0xFFFFFFFFu}),
                  {qint64{0xFFFFFFFF}, std::nullopt, std::nullopt}},
        BlockCase{
            "AfterAnotherBlock", kUnixIds + ut(1, {1000}), {1000, std::nullopt, std::nullopt}},
        BlockCase{"FirstBlockCounts",
                  ut(1, {1000}) + ut(7, {4000, 5000, 6000}),
                  {1000, std::nullopt, std::nullopt}},
        BlockCase{"BlockRunningPastTheEnd", ut(1, {1000}).chopped(1), {}},
        BlockCase{"EmptyBlock", block(0x5455, {}), {}}, BlockCase{"OtherBlocksOnly", kUnixIds, {}}),
    caseName<BlockCase>);

TEST(ZipResolveEntryTimes, BlockReplacesOnlyTheTimesItHolds)
{
    FixedTimeZone zone("UTC0");
    const quint32 when = dos(2021, 6, 15, 10, 20, 30);
    // The block's write time replaces the DOS one, while access and creation fall back to the DOS
    // time read in UTC.
    EXPECT_EQ(ResolveEntryTimes(when, ut(1, {1000})), (EntryTimes{1000, 1623752430, 1623752430}));
    EXPECT_EQ(ResolveEntryTimes(when, ut(7, {1000, 2000, 3000})), (EntryTimes{1000, 2000, 3000}));
    EXPECT_EQ(ResolveEntryTimes(when, {}), (EntryTimes{1623752430, 1623752430, 1623752430}));
}

TEST(ZipResolveEntryTimes, InvalidDosDateLeavesTimesUnset)
{
    // A DOS value of 0 has month and day zero, so there is no fallback, and only the block's own
    // times are set.
    EXPECT_EQ(ResolveEntryTimes(0, ut(1, {1000})), (EntryTimes{1000, std::nullopt, std::nullopt}));
    EXPECT_EQ(ResolveEntryTimes(0, {}), EntryTimes{});
}

} // namespace
