#include "platform/transfer_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kMB = 1e6;
constexpr qint64 k100MB = 100'000'000;

// Samples every `stepMs` from `fromMs` to `toMs` (both included) of a transfer going at
// `bytesPerSecond`, having done `doneAtFrom` bytes at `fromMs`.
std::vector<RateSample> steady(qint64 fromMs, qint64 toMs, qint64 stepMs, qint64 doneAtFrom,
                               double bytesPerSecond)
{
    std::vector<RateSample> samples;
    for (qint64 t = fromMs; t <= toMs; t += stepMs)
        samples.push_back(
            {doneAtFrom + static_cast<qint64>(bytesPerSecond * double(t - fromMs) / 1000.0), t});
    return samples;
}

std::vector<RateSample> operator+(std::vector<RateSample> a, const std::vector<RateSample>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case
{
    const char* name;
    std::vector<RateSample> samples;
    qint64 total;
    bool known;
    double minSpeed; // bytes per second
    double maxSpeed;
    qint64 secondsLeft;
};

TEST(EstimateTransfer, FromSamples)
{
    const std::vector<Case> cases = {
        {"no samples", {}, k100MB, false, 0, 0, -1},
        {"one sample", {{5'000'000, 0}}, k100MB, false, 0, 0, -1},
        {"under a second seen", steady(0, 900, 100, 0, 10 * kMB), k100MB, false, 0, 0, -1},
        // 20 MB of 100 after two seconds at 10 MB/s: 8 seconds left.
        {"steady", steady(0, 2000, 250, 0, 10 * kMB), k100MB, true, 10 * kMB, 10 * kMB, 8},
        // A flood of reports a few milliseconds apart gives the same figure, not noise.
        {"many small reports", steady(0, 2000, 4, 0, 10 * kMB), k100MB, true, 9.9 * kMB, 10.1 * kMB,
         8},
        // A quarter-second burst at five times the speed moves the figure a little only.
        {"burst", steady(0, 3000, 250, 0, 10 * kMB) + steady(3250, 3250, 250, 42'500'000, 0), 0,
         true, 10.5 * kMB, 14 * kMB, -1},
        // A quarter-second stall: the figure dips a little, it does not drop to nothing.
        {"stall", steady(0, 3000, 250, 0, 10 * kMB) + std::vector<RateSample>{{30'000'000, 3250}},
         0, true, 8.5 * kMB, 9.9 * kMB, -1},
        // A lasting change shows within seconds.
        {"lasting change",
         steady(0, 2000, 250, 0, 10 * kMB) + steady(2250, 12000, 250, 22'500'000, 2 * kMB), 0, true,
         2 * kMB, 2.5 * kMB, -1},
        // A count that goes back is a new transfer: what came before no longer counts.
        {"new transfer", steady(0, 3000, 250, 0, 10 * kMB) + steady(3250, 3750, 250, 0, 1 * kMB),
         k100MB, false, 0, 0, -1},
        {"time going back",
         steady(0, 3000, 250, 0, 10 * kMB) + steady(100, 600, 250, 31'000'000, 1 * kMB), k100MB,
         false, 0, 0, -1},
        {"total unknown", steady(0, 2000, 250, 0, 10 * kMB), 0, true, 10 * kMB, 10 * kMB, -1},
        {"nothing moves", steady(0, 2000, 250, 7, 0), 100, true, 0, 0, -1},
        {"past the total", steady(0, 2000, 250, 0, 10 * kMB), 10'000'000, true, 10 * kMB, 10 * kMB,
         0},
        // Time left is rounded up: 80.5 MB at 10 MB/s is 9 seconds, never "0" too early.
        {"rounded up", steady(0, 2000, 250, 0, 10 * kMB), 100'500'000, true, 10 * kMB, 10 * kMB, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferEstimate e = EstimateTransfer(c.samples, c.total);
        EXPECT_EQ(e.known, c.known);
        if (!c.known)
            continue;
        EXPECT_GE(e.bytesPerSecond, c.minSpeed - 1);
        EXPECT_LE(e.bytesPerSecond, c.maxSpeed + 1);
        EXPECT_EQ(e.secondsLeft, c.secondsLeft);
    }
}

} // namespace
