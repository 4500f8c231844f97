// Unpacks one archive with ExtractZipToDirectory, as the launcher does with the game client,
// and reports the time it took and the process's peak resident memory, so that a buffer that
// grows with the archive shows up.
//
// Usage: bench_extract <archive> <directory>

#include "common/zip_extract.h"
#include "common/zip_inflater.h"

#include <QString>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <archive> <directory>\n", argv[0]);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const bool ok = ExtractZipToDirectory(QString::fromLocal8Bit(argv[1]),
                                          QString::fromLocal8Bit(argv[2]), false);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s seconds=%.3f peak_rss_kib=%ld inflate=%s\n", ok ? "ok" : "failed",
                elapsed.count(), usage.ru_maxrss, InflateEngineName(CurrentInflateEngine()));
    return ok ? 0 : 1;
}
