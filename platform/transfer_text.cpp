/*
 * Builds the Chinese texts shown inside a progress bar. The job phase picks the format, and only
 * the download phase adds megabytes, speed and time left to the percentage.
 */
#include "transfer_text.h"

#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

QString megabytes(double bytes)
{
    // Decimal megabytes with one digit: 265,000,000 bytes gives "265.0".
    return QString::number(bytes / 1e6, 'f', 1);
}

int percent(qint64 done, qint64 total)
{
    // Every caller checks that total is positive first. Clamping done keeps the result within
    // 0..100; for example, 300 of 200 gives 100.
    return static_cast<int>(std::clamp<qint64>(done, 0, total) * 100 / total);
}

} // namespace

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("剩余 %1 秒").arg(seconds);
    // Integer division and remainder split the seconds: 125 gives 2 minutes and 5 seconds.
    return QStringLiteral("剩余 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

QString TransferBarText(const JobProgress& progress, const TransferEstimate& estimate)
{
    const bool totalKnown = progress.total > 0;
    switch (progress.phase) {
    case JobPhase::Unpack:
        return totalKnown
                   ? QStringLiteral("正在解压 %1%").arg(percent(progress.done, progress.total))
                   : QStringLiteral("正在解压");
    case JobPhase::Install:
        return totalKnown ? QStringLiteral("%1%").arg(percent(progress.done, progress.total))
                          : QString();
    // Only the download phase falls through to the full text below.
    case JobPhase::Download:
        break;
    }
    QStringList parts;
    if (totalKnown) {
        parts << QStringLiteral("%1%").arg(percent(progress.done, progress.total));
        parts << QStringLiteral("%1 / %2 MB")
                     .arg(megabytes(double(progress.done)), megabytes(double(progress.total)));
    } else {
        parts << megabytes(double(progress.done)) + QStringLiteral(" MB");
    }
    // Speed and time left stay hidden until the rate has covered a second, so that early noise is
    // not shown.
    if (estimate.known) {
        parts << megabytes(estimate.bytesPerSecond) + QStringLiteral(" MB/s");
        if (estimate.secondsLeft >= 0)
            parts << TimeLeftText(estimate.secondsLeft);
    }
    return parts.join(QStringLiteral("  "));
}

} // namespace platform
