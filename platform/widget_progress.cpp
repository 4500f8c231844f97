#include "widget_progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include <algorithm>
#include <limits>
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

} // namespace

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
                      std::function<void(const QString& caption, const QString& text)> showError)
{
    DownloadProgress progress;
    if (bar) {
        progress.progressBar = [bar](qint64 received, qint64 total) {
            const BarPosition position = ScaleToBar(received, total);
            runOnThreadOf(
                bar,
                [bar, position] {
                    bar->setRange(0, position.maximum);
                    bar->setValue(position.value);
                },
                Delivery::Queued);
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
