#pragma once

namespace platform {

// Processors this process may run on (its affinity), at least 1. A busy program of another
// does not lower the count: under a time-sharing scheduler more threads of ours still get
// more of the machine (measured: with one core kept busy, two extraction workers finish
// sooner than one).
unsigned usableProcessors();

} // namespace platform
