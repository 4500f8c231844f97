/*
 * Writes new content under a temporary name that mkostemp makes unique in the target's own
 * directory, and renames it over the target only in commit(). write() appends through the
 * descriptor; commit() sets mode and times on it, closes it and renames; discard(), run by the
 * destructor, closes and unlinks whatever remains. RemoveLeftoverTemporaries deletes files of the
 * same name pattern.
 */
#include "zip_replacement_file.h"

#include "common/paths_text.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTemporaryPrefix[] = ".mzx-";
constexpr qsizetype kTemporarySuffixLength = 6; // what mkostemp fills in

bool isOurTemporaryName(const QString& name)
{
    // The prefix and exactly six ASCII letters or digits; anything else the glob matches is kept.
    const qsizetype prefix = qsizetype(sizeof(kTemporaryPrefix)) - 1;
    if (name.size() != prefix + kTemporarySuffixLength ||
        !name.startsWith(QLatin1String(kTemporaryPrefix)))
        return false;
    return std::all_of(name.cbegin() + prefix, name.cend(),
                       [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; });
}

timespec toTimespec(const std::optional<qint64>& seconds)
{
    timespec value{};
    if (seconds) {
        value.tv_sec = static_cast<time_t>(*seconds);
        value.tv_nsec = 0;
    } else {
        value.tv_nsec = UTIME_OMIT;
    }
    return value;
}

} // namespace

ZipReplacementFile::ZipReplacementFile(const QString& targetPath)
    : m_target(ToNarrowPath(targetPath))
{
    // A short name of its own rather than one derived from the target, which may already be
    // as long as a file name can be.
    const qsizetype slash = m_target.lastIndexOf('/');
    // With no slash, lastIndexOf gives -1 and the temporary goes in the current directory.
    m_temporary = m_target.left(slash + 1) + kTemporaryPrefix + "XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        m_temporary.clear();
}

ZipReplacementFile::~ZipReplacementFile()
{
    discard();
}

bool ZipReplacementFile::write(const char* data, size_t size)
{
    // Loops since write may take fewer bytes than asked; with no descriptor it returns false and
    // leaves m_error as it was.
    while (size > 0 && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return m_fd >= 0;
}

bool ZipReplacementFile::commit(quint32 permissions, const EntryTimes& times)
{
    if (m_fd < 0)
        return false;
    // futimens takes the access time first; UTIME_OMIT leaves an absent one unchanged.
    const timespec stamps[2] = {toTimespec(times.lastAccess), toTimespec(times.lastWrite)};
    // Only permission bits; file type and the setuid, setgid and sticky bits are dropped.
    const bool ready = ::fchmod(m_fd, static_cast<mode_t>(permissions & 0777)) == 0 &&
                       ::futimens(m_fd, stamps) == 0;
    if (!ready)
        m_error = errno;
    // A file system that delays its writes reports a full disk only on close.
    const bool closed = ::close(m_fd) == 0;
    if (!closed && ready)
        m_error = errno;
    m_fd = -1;
    // m_error keeps the earliest cause: mode or times, then close, then rename; any of them
    // unlinks the temporary.
    if (!ready || !closed || ::rename(m_temporary.constData(), m_target.constData()) != 0) {
        if (ready && closed)
            m_error = errno;
        ::unlink(m_temporary.constData());
        return false;
    }
    m_temporary.clear();
    return true;
}

void ZipReplacementFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

void RemoveLeftoverTemporaries(const QString& directory)
{
    const QDir dir(directory);
    // Hidden is needed because the names start with a dot.
    const QStringList names =
        dir.entryList({QString::fromLatin1(kTemporaryPrefix) + QLatin1Char('*')},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (isOurTemporaryName(name))
            QFile::remove(dir.filePath(name));
    }
}
