/*
 * Creates a file that must not exist yet, with plain POSIX calls. The data goes into a mkstemp
 * temporary beside the target, gets its final mode, is synced to disk, and is then hard-linked to
 * the target name; link fails with EEXIST instead of replacing anything. The temporary name is
 * removed on every path after it was created.
 */
#include "new_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText(const QString& what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// Loops over partial writes and retries on EINTR; a write of zero bytes counts as failure, so the
// loop cannot spin.
bool WriteAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

NewFileResult WriteNewFile(const QString& path, const QByteArray& data, mode_t mode)
{
    const QByteArray target = QFile::encodeName(path);
    // mkstemp replaces the six X's; staying in the target's folder keeps both names on one file
    // system, which link requires.
    QByteArray temp = target + ".XXXXXX";
    // mkstemp creates the file for its owner only, so a secret is never readable by others,
    // not even for a moment.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return {false, false,
                ErrnoText(QStringLiteral("cannot create a file beside ") + path, errno)};
    const bool written = WriteAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close, which could overwrite it.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.constData());
        return {false, false, ErrnoText(QStringLiteral("cannot write ") + path, writeError)};
    }
    // After linking, the data lives on under the target name, so removing the temporary name loses
    // nothing.
    const bool linked = ::link(temp.constData(), target.constData()) == 0;
    const int linkError = errno;
    ::unlink(temp.constData());
    if (!linked) {
        // EEXIST sets exists, so callers can tell a path already in use from other failures.
        const bool exists = linkError == EEXIST;
        return {false, exists,
                exists ? QStringLiteral("%1 exists; it is not overwritten").arg(path)
                       : ErrnoText(QStringLiteral("cannot write ") + path, linkError)};
    }
    return {true, false, {}};
}
