/*
 * Reads a ZIP archive's catalogue when it is constructed. It takes the file's last kZipTailSize
 * bytes, or the whole file if smaller, and passes them to LocateCentralDirectory, which can read
 * more through readAt. It then reads and parses the central directory that was located. On any
 * failure the constructor returns before m_readable is set. All reads use pread at explicit
 * offsets, so no shared file position moves.
 */
#include "zip_archive.h"

#include "common/paths_text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A central directory larger than this is not read: even 65,535 entries with the longest
// names take well under it.
constexpr quint64 kMaxDirectorySize = quint64{1} << 30;

} // namespace

ZipArchive::ZipArchive(const QString& path)
{
    m_fd = ::open(ToNarrowPath(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    m_size = static_cast<quint64>(info.st_size);

    const qsizetype tailSize = static_cast<qsizetype>(std::min<quint64>(m_size, kZipTailSize));
    const QByteArray tail = readAt(m_size - static_cast<quint64>(tailSize), tailSize);
    if (tail.size() != tailSize)
        return;
    const std::optional<ZipDirectoryLocation> location = LocateCentralDirectory(
        tail, m_size, [this](quint64 offset, qsizetype size) { return readAt(offset, size); });
    // The cap stops a corrupt size field from forcing a huge allocation.
    if (!location || location->size > kMaxDirectorySize)
        return;
    const QByteArray directory = readAt(location->offset, static_cast<qsizetype>(location->size));
    if (static_cast<quint64>(directory.size()) != location->size)
        return;
    m_catalogue = ParseCentralDirectory(directory, *location);
    m_readable = true;
}

ZipArchive::~ZipArchive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ZipArchive::readAt(char* out, qint64 size, quint64 offset) const
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, static_cast<size_t>(size - done),
                                  static_cast<off_t>(offset + static_cast<quint64>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // At end of file the short count is returned, so callers compare it with the size they
        // asked for.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

QByteArray ZipArchive::readAt(quint64 offset, qsizetype size) const
{
    if (m_fd < 0 || offset > m_size)
        return {};
    // The read is clamped to the bytes left: asking for 100 bytes at offset 950 of a 1,000-byte
    // file allocates 50.
    QByteArray bytes(static_cast<qsizetype>(std::min<quint64>(size, m_size - offset)),
                     Qt::Uninitialized);
    const qint64 n = readAt(bytes.data(), bytes.size(), offset);
    bytes.resize(n < 0 ? 0 : static_cast<qsizetype>(n));
    return bytes;
}
