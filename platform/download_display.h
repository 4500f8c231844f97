#pragma once

#include "common/job_progress.h"
#include "platform/download_progress.h"

// Shows the progress events of a download on a transfer display: the first event sets the
// label to "正在下载...", every event moves the bar to the bytes received of the whole file
// and asks the window to repaint.
JobProgressSink ShowDownloadOn(DownloadProgress display);
