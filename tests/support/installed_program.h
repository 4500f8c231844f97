#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

// Runs a built program from an installation folder of a test, the way a player starts it:
// the executable is copied into the folder, so that the folder is its program directory.
class InstalledProgram
{
public:
    InstalledProgram(const QString& builtExecutable, const QString& installDir)
        : m_path(installDir + QFileInfo(builtExecutable).fileName())
    {
        QFile::remove(m_path);
        QFile::copy(builtExecutable, m_path);
        m_process.setProgram(m_path);
        m_process.setWorkingDirectory(installDir);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~InstalledProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    void start() { m_process.start(); }
    // True when the program ended by itself within `ms`.
    bool waitForEnd(int ms) { return m_process.waitForFinished(ms); }

private:
    QString m_path;
    QProcess m_process;
};

// Runs a helper tool such as xdotool; returns its standard output, trimmed. A tool that has
// not ended within `ms` is killed, so a stuck tool cannot stall the test.
inline QString runTool(const QString& program, const QStringList& arguments, int ms = 20000)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The ids of the visible windows titled exactly `title`, as xdotool lists them.
inline QStringList visibleWindows(const QString& title)
{
    const QString ids =
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits for a window whose title is exactly `title`, presses Return in it, as a player
// dismissing a box would, and waits until that very window is gone. Until then a box that is
// closing would still be found by the next call, which would answer it instead of the box
// after it. A Return that did not close the box (it arrived before the box had the focus) is
// pressed again. Fails, saying which, when no such window showed within `ms`, or it had not
// gone `ms` after that.
inline ::testing::AssertionResult pressReturnInWindow(const QString& title, int ms = 20000)
{
    const QDeadlineTimer showing(ms);
    QString id;
    while (id.isEmpty() && !showing.hasExpired()) {
        const QStringList ids = visibleWindows(title);
        if (!ids.isEmpty())
            id = ids.first();
        else
            QThread::msleep(50);
    }
    if (id.isEmpty())
        return ::testing::AssertionFailure() << "no visible window titled \"" << title.toStdString()
                                             << "\" within " << ms << " ms";
    constexpr int kRepressAfterMs = 5000;
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                 QStringLiteral("key"), QStringLiteral("Return")},
                5000);
        const QDeadlineTimer repress(kRepressAfterMs);
        while (!repress.hasExpired() && !deadline.hasExpired()) {
            if (!visibleWindows(title).contains(id))
                return ::testing::AssertionSuccess();
            QThread::msleep(50);
        }
    }
    return ::testing::AssertionFailure()
           << "the window " << id.toStdString() << " titled \"" << title.toStdString()
           << "\" was still showing " << ms << " ms after Return was pressed in it";
}

// A stand-in for a program that another program starts: a script that records each start in
// `<name>.started` beside itself.
inline void writeStandIn(const QString& dir, const QString& name)
{
    QFile f(dir + name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/" + name.toUtf8() + ".started\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}
