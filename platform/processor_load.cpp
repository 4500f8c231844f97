#include "processor_load.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sched.h>

namespace platform {

namespace {

constexpr int kSamples = 3;
constexpr auto kSampleGap = std::chrono::milliseconds(2);

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

unsigned freeProcessorsFrom(unsigned usable, const QByteArray& loadavg)
{
    usable = std::max(1u, usable);
    const QList<QByteArray> fields = loadavg.simplified().split(' ');
    if (fields.size() < 4)
        return usable;
    const qsizetype slash = fields[3].indexOf('/');
    bool ok = false;
    const long runnable = slash > 0 ? fields[3].left(slash).toLong(&ok) : 0;
    if (!ok || runnable < 1)
        return usable;
    const long others = runnable - 1;
    return static_cast<unsigned>(std::clamp<long>(static_cast<long>(usable) - others, 1, usable));
}

unsigned freeProcessors()
{
    const unsigned usable = usableProcessors();
    unsigned best = 1;
    for (int i = 0; i < kSamples; ++i) {
        QFile file(QStringLiteral("/proc/loadavg"));
        if (!file.open(QIODevice::ReadOnly))
            return usable;
        best = std::max(best, freeProcessorsFrom(usable, file.readAll()));
        if (best == usable)
            break;
        std::this_thread::sleep_for(kSampleGap);
    }
    return best;
}

} // namespace platform
