#pragma once

#include <QByteArray>

namespace platform {

// Processors this process may run on that no other runnable thread is using at the moment:
// the processors of its affinity less the threads the kernel counts as running or ready to
// run, the caller not included. At least 1. A few samples, a few milliseconds apart, keep a
// passing burst from counting.
unsigned freeProcessors();

// The count from the processors usable and the text of /proc/loadavg, whose fourth field
// is "<runnable>/<total>" and counts the reader itself.
unsigned freeProcessorsFrom(unsigned usable, const QByteArray& loadavg);

} // namespace platform
