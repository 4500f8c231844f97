#include "process_starter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace platform {

bool ProcessIsRunning(qint64 pid)
{
#ifdef Q_OS_UNIX
    // A detached program is not our child: it is reaped by its new parent, which may take its
    // time, so a process that answers signals may still be one that has ended.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // "<pid> (<name>) <state> ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size()) {
            const char state = line.at(close + 2);
            return state != 'Z' && state != 'X';
        }
    }
#endif
    return true;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

bool SystemProcessStarter::start(const QString& program, const QStringList& arguments, int waitMs)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return false;
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && ProcessIsRunning(pid))
        QThread::msleep(10);
    return true;
}

} // namespace platform
