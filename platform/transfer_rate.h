#pragma once

#include <QtGlobal>

#include <span>

// How fast a transfer goes and how long it still needs, from samples of its progress: the
// speed is an exponential moving average weighted by time, so that a burst or a stall of a
// moment moves it only a little, and the time left follows from the smoothed speed.

struct RateSample
{
    qint64 done = 0; // bytes so far
    qint64 atMs = 0; // when, on a monotonic clock
};

// What the samples so far have taught; start from a default-constructed value.
struct TransferRate
{
    bool started = false;
    qint64 firstMs = 0;   // the first sample's time
    qint64 lastMs = 0;    // the last sample that went into the average
    qint64 lastDone = 0;  // its bytes
    qint64 coveredMs = 0; // time the average has seen
    double bytesPerSecond = 0;
};

struct TransferEstimate
{
    bool known = false; // too few samples yet to say anything
    double bytesPerSecond = 0;
    qint64 secondsLeft = -1; // -1 when the total is unknown or nothing moves
};

// Folds one sample in. A sample whose count or time goes back starts over (a new transfer).
// Samples closer than a tenth of a second to the last one counted wait for the next, so that
// a flood of small reports does not turn into noise.
TransferRate NextTransferRate(const TransferRate& rate, const RateSample& sample);

// What to show for `done` of `total` bytes (0: unknown). Known once the average has seen a
// full second.
TransferEstimate EstimateTransfer(const TransferRate& rate, qint64 done, qint64 total);

// The estimate after all of `samples`, the last of which gives the bytes done.
TransferEstimate EstimateTransfer(std::span<const RateSample> samples, qint64 total);
