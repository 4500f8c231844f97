#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// Runs a helper tool such as xdotool; returns its standard output, trimmed.
inline QString runTool(const QString& program, const QStringList& arguments, int ms = 20000)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(ms);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Waits for a window whose title is exactly `title` and presses Return in it, as a player
// dismissing a box would. False when no such window showed within the time.
inline bool pressReturnInWindow(const QString& title, int ms = 20000)
{
    const QString ids =
        runTool(QStringLiteral("timeout"),
                {QString::number(ms / 1000), QStringLiteral("xdotool"), QStringLiteral("search"),
                 QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
                ms + 2000);
    if (ids.isEmpty())
        return false;
    const QString id = ids.split(QLatin1Char('\n')).first();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                        id, QStringLiteral("key"), QStringLiteral("Return")});
    return true;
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
