#pragma once

#include "common/job_progress.h"
#include "platform/transfer_rate.h"

#include <QString>

namespace platform {

// The text inside a progress bar for a job at `progress`. A transfer shows the percentage,
// the megabytes (of 1,000,000 bytes) done and in all, and, once `estimate` is known, the
// speed and the time left: "45%  265.0 / 590.0 MB  25.3 MB/s  剩余 13 秒". Unpacking shows
// "正在解压 45%", installing the percentage alone. A total of 0 shows the bytes alone.
QString TransferBarText(const JobProgress& progress, const TransferEstimate& estimate);

// "剩余 13 秒", or "剩余 2 分 5 秒" from a minute on.
QString TimeLeftText(qint64 seconds);

} // namespace platform
