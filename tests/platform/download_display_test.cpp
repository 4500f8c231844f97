/*
 * Checks that ShowDownloadOn turns a DownloadProgress of three callbacks into a JobProgressSink:
 * every download event moves the bar and repaints the window, the status label is set once, and a
 * display with no callbacks set still takes events.
 */
#include "platform/download_display.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(ShowDownloadOn, LabelsOnceAndMovesTheBarWithEveryEvent)
{
    std::vector<std::pair<qint64, qint64>> bar;
    QStringList labels;
    int repaints = 0;
    DownloadProgress display;
    display.progressBar = [&](qint64 received, qint64 total) { bar.emplace_back(received, total); };
    display.statusLabel = [&](const QString& text) { labels << text; };
    display.repaintWindow = [&] { ++repaints; };

    const JobProgressSink sink = ShowDownloadOn(display);
    // Three events of one phase, at 0, 60 and 100 of 100, so the label is seen to be set on the
    // first event only.
    sink({JobPhase::Download, 0, 100, 0});
    sink({JobPhase::Download, 60, 100, 5});
    sink({JobPhase::Download, 100, 100, 9});

    EXPECT_EQ(labels, QStringList{QStringLiteral("正在下载...")});
    EXPECT_EQ(bar, (std::vector<std::pair<qint64, qint64>>{{0, 100}, {60, 100}, {100, 100}}));
    EXPECT_EQ(repaints, 3);
}

TEST(ShowDownloadOn, AnEmptyDisplayTakesEventsWithoutEffect)
{
    const JobProgressSink sink = ShowDownloadOn({});
    sink({JobPhase::Download, 1, 2, 3});
    SUCCEED();
}

} // namespace
