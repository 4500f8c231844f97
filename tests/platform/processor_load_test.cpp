#include "platform/processor_load.h"

#include <gtest/gtest.h>

namespace {

TEST(FreeProcessors, CountsTheProcessorsOtherRunnableThreadsLeave)
{
    struct Case
    {
        const char* name;
        unsigned usable;
        QByteArray loadavg;
        unsigned expected;
    };
    const Case cases[] = {
        {"OnlyTheReader", 2, "0.10 0.20 0.30 1/345 12345\n", 2},
        {"OneBusyThread", 2, "1.00 1.00 1.00 2/345 12345\n", 1},
        {"MoreBusyThanProcessors", 2, "3.00 3.00 3.00 7/345 12345\n", 1},
        {"ManyProcessorsFewBusy", 8, "2.00 2.00 2.00 3/400 999\n", 6},
        {"AffinityOfOne", 1, "0.00 0.00 0.00 1/10 1\n", 1},
        {"NoUsableCountAtAll", 0, "0.00 0.00 0.00 1/10 1\n", 1},
        {"DamagedText", 4, "garbage", 4},
        {"NoRunnableField", 4, "0.1 0.2 0.3 x/y 5", 4},
        {"ZeroRunnable", 4, "0.1 0.2 0.3 0/10 5", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::freeProcessorsFrom(c.usable, c.loadavg), c.expected) << c.name;
}

} // namespace
