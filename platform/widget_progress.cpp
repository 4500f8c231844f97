#include "widget_progress.h"

#include "platform/transfer_rate.h"
#include "platform/transfer_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

enum class Delivery { Queued, Waited };

// Runs `call` on the thread of `context`: at once when that is this thread, otherwise queued,
// and for Delivery::Waited also waited for.
template <typename Call> void runOnThreadOf(QObject* context, Call call, Delivery delivery)
{
    if (QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(call),
                              delivery == Delivery::Waited ? Qt::BlockingQueuedConnection
                                                           : Qt::QueuedConnection);
}

// What the bar shows, computed on the job's thread and taken by the UI thread.
struct BarDisplay
{
    BarPosition position;
    QString text;
};

// The state one bar's binding shares between the job's threads and the UI thread.
struct BarBinding
{
    BarBinding(QProgressBar* bar, const Clock& clock) : bar(bar), clock(clock) {}

    QProgressBar* bar;
    const Clock& clock;
    std::mutex mutex;
    bool seen = false;
    JobPhase phase = JobPhase::Download;
    qint64 lastDone = 0;
    TransferRate rate;
    BarDisplay latest;
    bool queued = false; // an update is on its way to the UI thread

    void apply(const BarDisplay& display)
    {
        bar->setRange(0, display.position.maximum);
        bar->setValue(display.position.value);
        // The bar replaces %p, %v and %m in its format; a percent sign of this text is
        // followed by a space or nothing, so it stands as it is.
        bar->setFormat(display.text);
        bar->setTextVisible(!display.text.isEmpty());
    }
};

} // namespace

JobProgressSink BindJobProgressToBar(QProgressBar* bar, const Clock& clock)
{
    if (!bar)
        return {};
    auto binding = std::make_shared<BarBinding>(bar, clock);
    return [binding](const JobProgress& progress) {
        std::unique_lock lock(binding->mutex);
        if (!binding->seen || progress.phase != binding->phase || progress.done < binding->lastDone)
            binding->rate = {};
        binding->seen = true;
        binding->phase = progress.phase;
        binding->lastDone = progress.done;
        binding->rate = NextTransferRate(binding->rate, {progress.done, binding->clock.nowMs()});
        const TransferEstimate estimate =
            EstimateTransfer(binding->rate, progress.done, progress.total);
        binding->latest = {ScaleToBar(progress.done, progress.total),
                           TransferBarText(progress, estimate)};
        QProgressBar* const bar = binding->bar;
        if (QThread::currentThread() == bar->thread()) {
            const BarDisplay display = binding->latest;
            lock.unlock();
            binding->apply(display);
            return;
        }
        if (binding->queued)
            return; // the update already on its way takes the latest state
        binding->queued = true;
        lock.unlock();
        QMetaObject::invokeMethod(
            bar,
            [binding] {
                std::unique_lock lock(binding->mutex);
                const BarDisplay display = binding->latest;
                binding->queued = false;
                lock.unlock();
                binding->apply(display);
            },
            Qt::QueuedConnection);
    };
}

BarPosition ScaleToBar(qint64 received, qint64 total)
{
    if (total <= 0)
        return {1, 0};
    constexpr qint64 kIntMax = std::numeric_limits<int>::max();
    int shift = 0;
    while ((total >> shift) > kIntMax)
        ++shift;
    const qint64 clamped = std::clamp<qint64>(received, 0, total);
    return {static_cast<int>(total >> shift), static_cast<int>(clamped >> shift)};
}

DownloadProgress
BindProgressToWidgets(QProgressBar* bar, QLabel* label, QWidget* repaint,
                      std::function<void(const QString& caption, const QString& text)> showError,
                      const Clock* clock)
{
    static const SteadyClock steadyClock;
    DownloadProgress progress;
    if (bar) {
        JobProgressSink sink = BindJobProgressToBar(bar, clock ? *clock : steadyClock);
        progress.progressBar = [sink](qint64 received, qint64 total) {
            sink({JobPhase::Download, received, total, 0});
        };
    }
    if (label) {
        progress.statusLabel = [label](const QString& text) {
            runOnThreadOf(
                label, [label, text] { label->setText(text); }, Delivery::Queued);
        };
    }
    if (repaint) {
        progress.repaintWindow = [repaint] {
            runOnThreadOf(
                repaint, [repaint] { repaint->update(); }, Delivery::Queued);
        };
    }
    if (showError) {
        // The box needs an object of the UI thread to run on; the application object is one
        // when no widget is bound.
        QObject* context = repaint ? static_cast<QObject*>(repaint)
                           : bar   ? static_cast<QObject*>(bar)
                           : label ? static_cast<QObject*>(label)
                                   : QCoreApplication::instance();
        progress.errorOwner = [context, showError](const QString& caption, const QString& text) {
            if (!context) {
                showError(caption, text);
                return;
            }
            runOnThreadOf(
                context, [&showError, &caption, &text] { showError(caption, text); },
                Delivery::Waited);
        };
    }
    return progress;
}

} // namespace platform
