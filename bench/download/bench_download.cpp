// Times one DownloadFile call with a display attached, the way the updater runs it, and
// reports the process's peak resident memory so that a growing buffer shows up.
//
// Usage: bench_download <url> <local file>

#include "common/http_download.h"
#include "platform/download_display.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <url> <local file>\n", argv[0]);
        return 2;
    }

    // Cheap stand-ins for a progress bar and a window: they only keep what they are given,
    // so the figures measure the transfer, not a display.
    qint64 shownReceived = 0;
    qint64 shownTotal = 0;
    int repaints = 0;
    DownloadProgress progress;
    progress.progressBar = [&](qint64 received, qint64 total) {
        shownReceived = received;
        shownTotal = total;
    };
    progress.repaintWindow = [&] { ++repaints; };

    DownloadRequest request;
    request.url = QString::fromLocal8Bit(argv[1]);
    request.localPath = QString::fromLocal8Bit(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    const DownloadResult result = DownloadFile(request, ShowDownloadOn(progress));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (!result.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.error));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.4f\n", elapsed.count());
    std::printf("bytes %lld\n", static_cast<long long>(shownTotal));
    std::printf("mbps %.1f\n", static_cast<double>(shownTotal) / 1e6 / elapsed.count());
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    std::printf("progress_updates %d\n", repaints);
    return shownReceived == shownTotal ? 0 : 1;
}
