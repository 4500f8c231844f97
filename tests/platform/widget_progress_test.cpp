#include "platform/widget_progress.h"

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
using platform::BindProgressToWidgets;
using platform::ScaleToBar;

constexpr qint64 kIntMax = std::numeric_limits<int>::max();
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
        EXPECT_GT(full.maximum, kIntMax / 2);
        EXPECT_EQ(full.value, full.maximum);
        EXPECT_NEAR(double(quarter.value) / quarter.maximum, 0.25, 1e-6);
    }
}

// The widgets of one window, on the UI thread.
struct Window
{
    QWidget window;
    QProgressBar* bar = new QProgressBar(&window);
    QLabel* label = new QLabel(QStringLiteral("当前下载进度0%"), &window);
};

// Runs `work` on another thread while this thread's event loop runs, until `work` is done.
void runOnWorker(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

TEST(BindProgressToWidgets, CallsFromAWorkerReachTheWidgetsOnTheirOwnThread)
{
    Window w;
    w.bar->setRange(0, 100);
    w.bar->setValue(0);
    const DownloadProgress progress = BindProgressToWidgets(w.bar, w.label, &w.window, {});

    std::thread worker([&] {
        progress.statusLabel(QStringLiteral("正在下载..."));
        progress.progressBar(300, 1200);
        progress.repaintWindow();
    });
    worker.join();
    // Queued, not done behind the UI thread's back.
    EXPECT_EQ(w.label->text(), QStringLiteral("当前下载进度0%"));
    EXPECT_EQ(w.bar->maximum(), 100);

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
    progress.progressBar(3 * kGiB, 6 * kGiB);
    EXPECT_EQ(w.bar->value() * 2, w.bar->maximum());
    progress.progressBar(6 * kGiB, 6 * kGiB);
    EXPECT_EQ(w.bar->value(), w.bar->maximum());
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
            workerWaited = boxDismissed;
        });

        EXPECT_EQ(boxThread, QThread::currentThread());
        EXPECT_EQ(shown, QStringLiteral("Quorlin|HTTP/1.1 404"));
        EXPECT_TRUE(workerWaited);
    }
}

TEST(BindProgressToWidgets, MissingWidgetsLeaveTheirMembersEmpty)
{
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

} // namespace
