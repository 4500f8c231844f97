#pragma once

#include <QString>

#include <functional>

// The display one transfer drives. Every member may be empty; an empty member is skipped.
// The members are called on the thread that runs the transfer.
struct DownloadProgress
{
    // Range and position of a progress bar: bytes received of the body length.
    std::function<void(qint64 received, qint64 total)> progressBar;
    // Text of a status label; set once, when the transfer starts.
    std::function<void(const QString& text)> statusLabel;
    // Asks the window that shows the progress to repaint.
    std::function<void()> repaintWindow;
    // Shows a network error to the user: the caption is the application title.
    std::function<void(const QString& caption, const QString& text)> errorOwner;
};
