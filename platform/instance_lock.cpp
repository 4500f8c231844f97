/*
 * Holds an exclusive flock on a lock file for as long as the object lives. tryLock opens the file
 * once and polls a non-blocking lock until it gets it or the wait runs out.
 */
#include "instance_lock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(const QString& path) : m_path(path) {}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool InstanceLock::tryLock(int waitMs)
{
    // The descriptor is kept across calls, so a second tryLock retries on the same open file.
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return true;
    // A blocking flock cannot time out, so non-blocking tries repeat every 50 ms until the
    // deadline; an EINTR also just retries.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true; // a file system without locks: nothing to keep apart
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace platform
