#pragma once

#include <QtGlobal>

#include <functional>

// Where a long job of an update or installation stands: the one progress event that a
// download, an extraction and a staged installation all report, so that a window shows any
// of them the same way.
enum class JobPhase {
    Download, // bytes of the body
    Unpack,   // bytes of the entries written
    Install,  // files moved into place
};

struct JobProgress
{
    JobPhase phase = JobPhase::Download;
    qint64 done = 0;
    qint64 total = 0;     // 0 when not known
    qint64 elapsedMs = 0; // since the phase began
};

// Called on the thread that runs the job; may be empty.
using JobProgressSink = std::function<void(const JobProgress&)>;
