#include "platform/processor_load.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

namespace {

// A process confined to fewer processors (taskset, a container's cpuset) works with those.
TEST(UsableProcessors, FollowTheAffinity)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(platform::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));

    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(platform::usableProcessors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
}

} // namespace
