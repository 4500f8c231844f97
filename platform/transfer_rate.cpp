/*
 * Samples are folded into a TransferRate passed by value. The first sample only anchors time and
 * bytes. The next one, at least 100 ms later, sets the speed outright, and later ones blend in by
 * a time-weighted exponential average. EstimateTransfer reports nothing until one second has been
 * covered.
 */
#include "transfer_rate.h"

#include <algorithm>
#include <cmath>

namespace {

// The average forgets the past with this time constant: long enough to steady the figure,
// short enough that a lasting change of speed shows within seconds.
constexpr double kSmoothingMs = 3000.0;
constexpr qint64 kMinStepMs = 100;
constexpr qint64 kKnownAfterMs = 1000;

TransferRate startAt(const RateSample& sample)
{
    TransferRate rate;
    rate.started = true;
    rate.firstMs = rate.lastMs = sample.atMs;
    rate.lastDone = sample.done;
    return rate;
}

} // namespace

TransferRate NextTransferRate(const TransferRate& rate, const RateSample& sample)
{
    if (!rate.started || sample.atMs < rate.lastMs || sample.done < rate.lastDone)
        return startAt(sample);
    const qint64 step = sample.atMs - rate.lastMs;
    // A skipped sample leaves lastMs unchanged, so the next one is measured across both gaps.
    if (step < kMinStepMs)
        return rate;
    const double speed = double(sample.done - rate.lastDone) * 1000.0 / double(step);
    TransferRate next = rate;
    // The first measured step has no average to blend with, so its speed is taken as it is.
    if (rate.coveredMs == 0) {
        next.bytesPerSecond = speed;
    } else {
        // The weight grows with the step: 100 ms gives about 0.033 and 3000 ms about 0.63. So
        // equal spans of time move the average alike, however often samples come.
        const double weight = 1.0 - std::exp(-double(step) / kSmoothingMs);
        next.bytesPerSecond = rate.bytesPerSecond + weight * (speed - rate.bytesPerSecond);
    }
    next.coveredMs = rate.coveredMs + step;
    next.lastMs = sample.atMs;
    next.lastDone = sample.done;
    return next;
}

TransferEstimate EstimateTransfer(const TransferRate& rate, qint64 done, qint64 total)
{
    TransferEstimate estimate;
    if (!rate.started || rate.coveredMs < kKnownAfterMs)
        return estimate;
    estimate.known = true;
    estimate.bytesPerSecond = rate.bytesPerSecond;
    if (total > 0 && rate.bytesPerSecond > 0) {
        const qint64 left = std::max<qint64>(total - done, 0);
        // Rounded up, so the figure reaches 0 only when nothing is left: 1,000 bytes left at 300
        // bytes per second shows 4 seconds.
        estimate.secondsLeft = static_cast<qint64>(std::ceil(double(left) / rate.bytesPerSecond));
    }
    return estimate;
}

TransferEstimate EstimateTransfer(std::span<const RateSample> samples, qint64 total)
{
    TransferRate rate;
    for (const RateSample& sample : samples)
        rate = NextTransferRate(rate, sample);
    // An empty span yields an estimate that is not known.
    return EstimateTransfer(rate, samples.empty() ? 0 : samples.back().done, total);
}
