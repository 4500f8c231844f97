/*
 * Counts the processors in this process's affinity mask on Linux, and the hardware threads
 * elsewhere.
 */
#include "processor_load.h"

#include <algorithm>
#include <thread>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

#include <QtGlobal>

namespace platform {

unsigned usableProcessors()
{
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    // hardware_concurrency returns 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
