#include "process_starter.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace platform {

namespace {

bool isRunning(qint64 pid)
{
#ifdef Q_OS_UNIX
    // A detached program is not our child: it is reaped by its new parent, so a
    // vanished pid means it has ended.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

} // namespace

bool SystemProcessStarter::start(const QString& program, const QStringList& arguments, int waitMs)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return false;
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && isRunning(pid))
        QThread::msleep(10);
    return true;
}

} // namespace platform
