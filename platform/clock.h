#pragma once

#include <QtGlobal>

#include <chrono>

namespace platform {

// Monotonic time for measuring how fast something goes; never the wall clock, which jumps.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point.
    virtual qint64 nowMs() const = 0;
};

class SteadyClock : public Clock
{
public:
    qint64 nowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace platform
