/*
 * Checks the text drawn inside a transfer progress bar by passing fixed progress reports and speed
 * estimates to TransferBarText and comparing the exact strings. A second test covers TimeLeftText,
 * the time-left fragment it appends. In these rows, speed appears only with a known estimate, and
 * time left appears only when the estimate's seconds are not negative.
 */
#include "platform/transfer_text.h"

#include <gtest/gtest.h>

namespace {

using platform::TimeLeftText;
using platform::TransferBarText;

TEST(TransferBarText, ShowsWhatTheJobHasDone)
{
    struct Case
    {
        const char* name;
        JobProgress progress;
        TransferEstimate estimate;
        QString text;
    };
    // A default estimate is the unknown one, so rows that use it end after the sizes.
    const TransferEstimate unknown;
    // Known estimate: 25'300'000 bytes per second prints as 25.3 MB/s, with 13 seconds left.
    const TransferEstimate known{true, 25'300'000, 13};
    // The percentage is cut off, not rounded: 265.5 of 590.0 MB is 45%, 1 of 590 MB shows 0%, and
    // 999 of 1000 bytes shows 99% but 0.0 / 0.0 MB, since megabytes keep one decimal. A total of 0
    // drops the percentage and the total.
    const std::vector<Case> cases = {
        {"download",
         {JobPhase::Download, 265'500'000, 590'000'000, 0},
         known,
         QStringLiteral("45%  265.5 / 590.0 MB  25.3 MB/s  剩余 13 秒")},
        {"download before the speed is known",
         {JobPhase::Download, 265'500'000, 590'000'000, 0},
         unknown,
         QStringLiteral("45%  265.5 / 590.0 MB")},
        {"minutes left",
         {JobPhase::Download, 1'000'000, 590'000'000, 0},
         {true, 4'700'000, 125},
         QStringLiteral("0%  1.0 / 590.0 MB  4.7 MB/s  剩余 2 分 5 秒")},
        // 99.9 % is not yet all of it.
        {"almost done",
         {JobPhase::Download, 999, 1000, 0},
         unknown,
         QStringLiteral("99%  0.0 / 0.0 MB")},
        {"done",
         {JobPhase::Download, 590'000'000, 590'000'000, 0},
         {true, 25'300'000, 0},
         QStringLiteral("100%  590.0 / 590.0 MB  25.3 MB/s  剩余 0 秒")},
        {"length unknown",
         {JobPhase::Download, 265'000'000, 0, 0},
         {true, 25'300'000, -1},
         QStringLiteral("265.0 MB  25.3 MB/s")},
        {"empty body", {JobPhase::Download, 0, 0, 0}, unknown, QStringLiteral("0.0 MB")},
        {"unpacking", {JobPhase::Unpack, 450, 1000, 0}, known, QStringLiteral("正在解压 45%")},
        {"unpacking nothing", {JobPhase::Unpack, 0, 0, 0}, unknown, QStringLiteral("正在解压")},
        {"installing", {JobPhase::Install, 2, 4, 0}, unknown, QStringLiteral("50%")},
    };
    for (const Case& c : cases) {
        // Names the failing row, since every row shares one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransferBarText(c.progress, c.estimate).toStdString(), c.text.toStdString());
    }
}

TEST(TimeLeftText, SecondsThenMinutesAndSeconds)
{
    EXPECT_EQ(TimeLeftText(0), QStringLiteral("剩余 0 秒"));
    EXPECT_EQ(TimeLeftText(59), QStringLiteral("剩余 59 秒"));
    EXPECT_EQ(TimeLeftText(60), QStringLiteral("剩余 1 分 0 秒"));
    // Minutes are not folded into hours: 3725 s is 62 min 5 s.
    EXPECT_EQ(TimeLeftText(3725), QStringLiteral("剩余 62 分 5 秒"));
}

} // namespace
