/*
 * Adapts a transfer display to a job progress sink. The label is set on the first event only. The
 * bar and repaint are driven on every event, and empty members are skipped.
 */
#include "download_display.h"

#include <memory>

JobProgressSink ShowDownloadOn(DownloadProgress display)
{
    // The flag is shared, so every copy of the returned sink sets the label only once between
    // them.
    auto labelled = std::make_shared<bool>(false);
    return [display = std::move(display), labelled](const JobProgress& event) {
        if (!*labelled) {
            *labelled = true;
            if (display.statusLabel)
                display.statusLabel(QStringLiteral("正在下载..."));
        }
        if (display.progressBar)
            display.progressBar(event.done, event.total);
        if (display.repaintWindow)
            display.repaintWindow();
    };
}
