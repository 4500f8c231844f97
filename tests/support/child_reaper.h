#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The updater starts the launcher detached, and the launcher restarts itself and starts the
// game: a test that makes itself a child subreaper inherits them all, so that it can wait for
// them and never leaves one behind.
namespace child_reaper {

inline void adoptOrphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Waits up to `ms` for every process this test inherited to end; kills what is left. True
// when everything ended by itself.
inline bool reapChildren(int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            return true;
        if (pid > 0)
            continue;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray stat =
            statFile.open(QIODevice::ReadOnly) ? statFile.readAll() : QByteArray();
        const qsizetype close = stat.lastIndexOf(')');
        if (!numeric || close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == ::getpid())
            ::kill(pid, SIGKILL);
    }
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return false;
}

} // namespace child_reaper
