#pragma once

#include "common/job_progress.h"
#include "platform/clock.h"
#include "platform/download_progress.h"

#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QWidget;

namespace platform {

// A progress bar counts in int; a transfer counts bytes in qint64.
struct BarPosition
{
    int maximum = 0;
    int value = 0;
};

// The bar's range and position for `received` of `total` bytes. Totals beyond the int range
// are scaled down by a power of two, so the bar keeps the true proportion; an empty total
// gives an empty bar (a range of 0..0 would turn the bar into a busy indicator).
BarPosition ScaleToBar(qint64 received, qint64 total);

// Shows a long job inside `bar`: its range and position, and as the bar's text the
// percentage, the bytes, and the speed and time left smoothed over the samples, each stamped
// by `clock` (TransferBarText). A new phase, or a count that goes back, starts the speed over.
// The returned sink may be called on any thread; from another thread the latest state is
// queued to the UI thread, and reports that come faster than the UI thread takes them are
// folded into one, so a fast job never floods the window. `bar` and `clock` must outlive
// every job that uses the sink.
JobProgressSink BindJobProgressToBar(QProgressBar* bar, const Clock& clock);

// Binds a transfer's display to widgets that live on the UI thread. The returned callbacks may
// be called on any thread: from another thread the bar, the label and the repaint are queued
// to the UI thread, and `showError` runs there while the calling thread waits for it to return,
// so a transfer goes on only once its error box has been dismissed. Null widgets and an empty
// `showError` are skipped. The bar shows the transfer as BindJobProgressToBar does, timed by
// `clock` (the system's steady clock when null). The widgets and the clock must outlive every
// transfer that uses the binding.
DownloadProgress
BindProgressToWidgets(QProgressBar* bar, QLabel* label, QWidget* repaint,
                      std::function<void(const QString& caption, const QString& text)> showError,
                      const Clock* clock = nullptr);

} // namespace platform
