/*
 * Tests the glue between download jobs and Qt widgets. ScaleToBar squeezes 64-bit byte counts into
 * a QProgressBar's int range. BindProgressToWidgets turns a bar, a label, a window and an error
 * callback into a DownloadProgress whose members act at once on the UI thread and post their work
 * to it from any other thread. BindJobProgressToBar makes a sink that writes percentage, sizes,
 * speed and time left into the bar's text, timed by a clock. Worker tests call from a std::thread,
 * join it, and only then deliver posted events with QCoreApplication::sendPostedEvents, so no
 * update reaches the widgets before that call; FakeClock is advanced by hand, which keeps the
 * speeds exact.
 */
#include "platform/widget_progress.h"

#include "support/fake_services.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

using platform::BarPosition;
using platform::BindJobProgressToBar;
using platform::BindProgressToWidgets;
using platform::ScaleToBar;

// INT_MAX widened to qint64, so sums such as kIntMax + 1 cannot overflow int.
constexpr qint64 kIntMax = std::numeric_limits<int>::max();
// 2^30 bytes; 2 GiB is already one more than INT_MAX.
constexpr qint64 kGiB = qint64(1) << 30;

TEST(ScaleToBar, KeepsBytesWhileTheyFitAndTheProportionBeyond)
{
    struct Case
    {
        qint64 received;
        qint64 total;
        int maximum;
        int value;
    };
    // Totals up to INT_MAX keep bytes as bar units. Beyond that, received and total are halved
    // together until the total fits. 2 GiB halves once to 1 GiB. 5 GiB needs two halvings, since
    // 2.5 GiB still exceeds INT_MAX, and ends at 1.25 GiB; its 2.5 GiB received becomes 0.625 GiB.
    const std::vector<Case> cases = {
        {0, 100, 100, 0},
        {37, 100, 100, 37},
        {100, 100, 100, 100},
        {kIntMax - 1, kIntMax, int(kIntMax), int(kIntMax - 1)},
        // Empty bodies: an empty bar, never a range of 0..0 (a busy indicator).
        {0, 0, 1, 0},
        // Out-of-range reports stay within the bar.
        {150, 100, 100, 100},
        {-5, 100, 100, 0},
        // Beyond 2 GiB: halved until the total fits.
        {kGiB, 2 * kGiB, int(kGiB), int(kGiB / 2)},
        {5 * kGiB / 2, 5 * kGiB, int(5 * kGiB / 4), int(5 * kGiB / 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total));
        const BarPosition p = ScaleToBar(c.received, c.total);
        EXPECT_EQ(p.maximum, c.maximum);
        EXPECT_EQ(p.value, c.value);
    }
}

TEST(ScaleToBar, HugeTotalsStayInRangeAndInProportion)
{
    for (const qint64 total : {kIntMax + 1, 3 * kGiB + 7, 40 * kGiB, qint64(1) << 62,
                               std::numeric_limits<qint64>::max()}) {
        SCOPED_TRACE(total);
        const BarPosition full = ScaleToBar(total, total);
        const BarPosition quarter = ScaleToBar(total / 4, total);
        // Halving stops at the first fit, so for each of these totals the maximum lands above
        // INT_MAX / 2, and a quarter stays within 1e-6 of 0.25 even at the qint64 maximum.
        EXPECT_GT(full.maximum, kIntMax / 2);
        EXPECT_EQ(full.value, full.maximum);
        EXPECT_NEAR(double(quarter.value) / quarter.maximum, 0.25, 1e-6);
    }
}

// The widgets of one window, on the UI thread.
struct Window
{
    // Declared first, so it exists when the initializers of the bar and label run; as their
    // parent, it deletes them in its own destructor.
    QWidget window;
    QProgressBar* bar = new QProgressBar(&window);
    QLabel* label = new QLabel(QStringLiteral("当前下载进度0%"), &window);
};

// Runs `work` on another thread while this thread's event loop runs, until `work` is done.
void runOnWorker(const std::function<void()>& work)
{
    // The loop lets this thread serve the queued or blocking calls that `work` makes back to it
    // while it runs.
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // quit is posted, not called, because the loop belongs to the other thread. If `work` ends
        // before exec starts, the posted quit waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joined only after the loop returns, which happens once `work` has finished.
    worker.join();
}

TEST(BindProgressToWidgets, CallsFromAWorkerReachTheWidgetsOnTheirOwnThread)
{
    Window w;
    w.bar->setRange(0, 100);
    w.bar->setValue(0);
    const DownloadProgress progress = BindProgressToWidgets(w.bar, w.label, &w.window, {});

    // All three calls come from a thread other than the widgets' thread.
    std::thread worker([&] {
        progress.statusLabel(QStringLiteral("正在下载..."));
        progress.progressBar(300, 1200);
        progress.repaintWindow();
    });
    worker.join();
    // Queued, not done behind the UI thread's back.
    EXPECT_EQ(w.label->text(), QStringLiteral("当前下载进度0%"));
    EXPECT_EQ(w.bar->maximum(), 100);

    // Delivers the posted updates. 300 of 1200 fits an int, so the bar takes the raw numbers.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.label->text(), QStringLiteral("正在下载..."));
    EXPECT_EQ(w.bar->maximum(), 1200);
    EXPECT_EQ(w.bar->value(), 300);
}

TEST(BindProgressToWidgets, ReportsKeepTheirOrder)
{
    Window w;
    const DownloadProgress progress = BindProgressToWidgets(w.bar, nullptr, nullptr, {});
    std::thread worker([&] {
        // Posts 1001 reports; the bar ends at 1000 only if they are applied in the order they were
        // sent.
        for (qint64 i = 0; i <= 1000; ++i)
            progress.progressBar(i, 1000);
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.bar->value(), 1000);
}

TEST(BindProgressToWidgets, LargeArchivesFillTheBarToTheEnd)
{
    Window w;
    const DownloadProgress progress = BindProgressToWidgets(w.bar, nullptr, nullptr, {});
    // Called on the UI thread, so it applies at once. 3 of 6 GiB is scaled down but stays exactly
    // half.
    progress.progressBar(3 * kGiB, 6 * kGiB);
    EXPECT_EQ(w.bar->value() * 2, w.bar->maximum());
    progress.progressBar(6 * kGiB, 6 * kGiB);
    EXPECT_EQ(w.bar->value(), w.bar->maximum());
    // A positive maximum rules out the 0..0 range that would turn the bar into a busy indicator.
    EXPECT_GT(w.bar->maximum(), 0);
}

TEST(BindProgressToWidgets, OnTheUiThreadCallsActAtOnce)
{
    Window w;
    QStringList errors;
    const DownloadProgress progress = BindProgressToWidgets(
        w.bar, w.label, &w.window, [&](const QString& caption, const QString& text) {
            errors << caption + QLatin1Char('|') + text;
        });
    progress.statusLabel(QStringLiteral("正在下载..."));
    progress.progressBar(5, 10);
    // On the UI thread, errorOwner calls the callback directly, so `errors` is filled before the
    // call returns.
    progress.errorOwner(QStringLiteral("Quorlin"), QStringLiteral("refused"));

    EXPECT_EQ(w.label->text(), QStringLiteral("正在下载..."));
    EXPECT_EQ(w.bar->value(), 5);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Quorlin|refused")});
}

TEST(BindProgressToWidgets, AWorkersErrorIsShownOnTheUiThreadAndWaitedFor)
{
    struct Case
    {
        const char* name;
        bool withWidgets;
    };
    // Runs with and without widgets: the error path needs only the callback.
    for (const Case c : {Case{"bound to a window", true}, Case{"no widgets", false}}) {
        SCOPED_TRACE(c.name);
        Window w;
        QThread* boxThread = nullptr;
        bool boxDismissed = false;
        bool workerWaited = false;
        QString shown;
        const auto showError = [&](const QString& caption, const QString& text) {
            boxThread = QThread::currentThread();
            shown = caption + QLatin1Char('|') + text;
            boxDismissed = true;
        };
        const DownloadProgress progress =
            c.withWidgets ? BindProgressToWidgets(w.bar, w.label, &w.window, showError)
                          : BindProgressToWidgets(nullptr, nullptr, nullptr, showError);

        runOnWorker([&] {
            progress.errorOwner(QStringLiteral("Quorlin"), QStringLiteral("HTTP/1.1 404"));
            // Read right after errorOwner returns; it is true only if errorOwner waited until the
            // callback had finished.
            workerWaited = boxDismissed;
        });

        // The callback ran on the test thread, the one running runOnWorker's loop, not on the
        // worker.
        EXPECT_EQ(boxThread, QThread::currentThread());
        EXPECT_EQ(shown, QStringLiteral("Quorlin|HTTP/1.1 404"));
        EXPECT_TRUE(workerWaited);
    }
}

TEST(BindProgressToWidgets, MissingWidgetsLeaveTheirMembersEmpty)
{
    // With no widgets and no callback, every member is an empty std::function, which tests false.
    const DownloadProgress none = BindProgressToWidgets(nullptr, nullptr, nullptr, {});
    EXPECT_FALSE(none.progressBar);
    EXPECT_FALSE(none.statusLabel);
    EXPECT_FALSE(none.repaintWindow);
    EXPECT_FALSE(none.errorOwner);

    Window w;
    const DownloadProgress all =
        BindProgressToWidgets(w.bar, w.label, &w.window, [](const QString&, const QString&) {});
    EXPECT_TRUE(all.progressBar);
    EXPECT_TRUE(all.statusLabel);
    EXPECT_TRUE(all.repaintWindow);
    EXPECT_TRUE(all.errorOwner);
}

// ---- The text inside the bar ----

TEST(BindJobProgressToBar, ShowsSpeedAndTimeLeftOnceASecondIsSeen)
{
    Window w;
    FakeClock clock;
    const JobProgressSink sink = BindJobProgressToBar(w.bar, clock);
    sink({JobPhase::Download, 0, 100'000'000, 0});
    clock.advance(500);
    // Half a second in, the text shows only bytes and percentage, with no speed yet.
    sink({JobPhase::Download, 5'000'000, 100'000'000, 500});
    EXPECT_TRUE(w.bar->isTextVisible());
    EXPECT_EQ(w.bar->text(), QStringLiteral("5%  5.0 / 100.0 MB"));
    for (int i = 2; i <= 3; ++i) {
        clock.advance(500);
        sink({JobPhase::Download, i * 5'000'000, 100'000'000, 0});
    }
    // From 0 MB at 0 ms to 15 MB at 1500 ms is 10 MB/s. The 85 MB left take 8.5 s at that speed,
    // shown as 9.
    EXPECT_EQ(w.bar->text(), QStringLiteral("15%  15.0 / 100.0 MB  10.0 MB/s  剩余 9 秒"));
    // The bar's own range agrees with the text: 15 of 100 MB.
    EXPECT_EQ(w.bar->value() * 100 / w.bar->maximum(), 15);
}

TEST(BindJobProgressToBar, UnpackingShowsItsOwnProgressAndStartsOver)
{
    Window w;
    FakeClock clock;
    const JobProgressSink sink = BindJobProgressToBar(w.bar, clock);
    for (int i = 0; i <= 4; ++i) {
        sink({JobPhase::Download, i * 25, 100, 0});
        clock.advance(500);
    }
    // The unpack report replaces the byte range with its own 450 of 1000, and the text drops sizes
    // and speed.
    sink({JobPhase::Unpack, 450, 1000, 0});
    EXPECT_EQ(w.bar->text(), QStringLiteral("正在解压 45%"));
    EXPECT_EQ(w.bar->maximum(), 1000);
    EXPECT_EQ(w.bar->value(), 450);
}

// A worker that reports far faster than a window repaints: the UI thread gets a handful of
// updates, and the last one shows where the job ended.
TEST(BindJobProgressToBar, FloodFromAWorkerEndsAtTheLastReport)
{
    Window w;
    FakeClock clock;
    const JobProgressSink sink = BindJobProgressToBar(w.bar, clock);
    std::thread worker([&] {
        // 20001 reports, one per clock millisecond, end at 10 MB after 20 s, hence 0.5 MB/s and 0
        // s left.
        for (qint64 i = 0; i <= 20000; ++i) {
            clock.advance(1);
            sink({JobPhase::Download, i * 500, 10'000'000, 0});
        }
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.bar->value(), w.bar->maximum());
    EXPECT_EQ(w.bar->text(), QStringLiteral("100%  10.0 / 10.0 MB  0.5 MB/s  剩余 0 秒"));
}

TEST(BindProgressToWidgets, DownloadReportsShowTheDetailedText)
{
    Window w;
    FakeClock clock;
    // Given a clock, progressBar reports also fill in the detailed bar text.
    const DownloadProgress progress = BindProgressToWidgets(w.bar, w.label, &w.window, {}, &clock);
    for (int i = 0; i <= 4; ++i) {
        progress.progressBar(i * 2'000'000, 20'000'000);
        clock.advance(500);
    }
    // 8 MB in the 2 s since the first report is 4 MB/s, and the 12 MB remaining take 3 s.
    EXPECT_EQ(w.bar->text(), QStringLiteral("40%  8.0 / 20.0 MB  4.0 MB/s  剩余 3 秒"));
    // The label keeps the texts it is given.
    EXPECT_EQ(w.label->text(), QStringLiteral("当前下载进度0%"));
}

} // namespace
