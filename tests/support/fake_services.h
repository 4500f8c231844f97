#pragma once

#include "platform/services.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// Recording stand-ins for the outside world, for tests of the programs' logic.

struct RecordingMessageBox : platform::MessageBox
{
    struct Shown
    {
        QWidget* owner;
        QString caption;
        QString text;
    };
    std::vector<Shown> shown;
    std::function<void()> onShow; // runs while the "box" is up

    void show(QWidget* owner, const QString& caption, const QString& text) override
    {
        shown.push_back({owner, caption, text});
        if (onShow)
            onShow();
    }
    QStringList texts() const
    {
        QStringList list;
        for (const Shown& s : shown)
            list << s.text;
        return list;
    }
};

struct RecordingProcessStarter : platform::ProcessStarter
{
    struct Started
    {
        QString program;
        QStringList arguments;
        int waitMs;
    };
    std::vector<Started> started;
    bool succeed = true;

    bool start(const QString& program, const QStringList& arguments, int waitMs) override
    {
        started.push_back({program, arguments, waitMs});
        return succeed;
    }
};

struct RecordingQuitRequest : platform::QuitRequest
{
    int requests = 0;
    void requestQuit() override { ++requests; }
};

struct RecordingUrlOpener : platform::UrlOpener
{
    QStringList opened;
    bool open(const QString& address) override
    {
        opened << address;
        return true;
    }
};

struct FixedProgramLocation : platform::ProgramLocation
{
    QString dir;
    QString exe;
    QString directory() const override { return dir; }
    QString executablePath() const override { return exe; }
};

// Time that moves only when a test says so; safe to read from a worker thread.
struct FakeClock : platform::Clock
{
    std::atomic<qint64> now{0};
    qint64 nowMs() const override { return now; }
    void advance(qint64 ms) { now += ms; }
};

// All fakes together, with the program directory set to `dir` (ending with '/').
struct FakeServices
{
    RecordingMessageBox boxes;
    RecordingProcessStarter processes;
    RecordingQuitRequest quit;
    RecordingUrlOpener urls;
    FixedProgramLocation location;
    FakeClock clock;

    explicit FakeServices(const QString& dir, const QString& exeName = QStringLiteral("Program"))
    {
        location.dir = dir;
        location.exe = dir + exeName;
    }
    platform::Services services() { return {boxes, processes, quit, urls, location, clock}; }
};
