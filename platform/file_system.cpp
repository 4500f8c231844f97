/*
 * Thin wrappers over Qt and std::filesystem for the file operations of extraction and
 * installation. Each one reports its outcome as a bool or an optional.
 */
#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

bool pathExists(const QString& path)
{
    // QFileInfo::exists follows links; a dangling link still counts as there.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void makeDirectory(const QString& path)
{
    // This uses mkdir, not mkpath, so it fails when the parent folder is missing.
    QDir().mkdir(path);
}

bool isReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    // Links are ruled out before the mode is read, because QFileInfo reports the permissions of
    // the link's target.
    if (info.isSymLink() || !info.isFile())
        return false;
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !(info.permissions() & anyWrite);
}

bool removeFile(const QString& path)
{
    QFile::remove(path);
    // Success is judged by the path being gone, so a file that was never there counts as removed.
    return !pathExists(path);
}

std::optional<quint64> availableSpace(const QString& path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    // QStorageInfo needs an existing path, so the loop walks up to the first ancestor that exists.
    // For example, with only /a present, /a/b/c asks /a. The root is its own parent, which ends
    // the walk.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    // A negative byte count is treated as unknown.
    if (!storage.isValid() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return static_cast<quint64>(storage.bytesAvailable());
}

bool flushToDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    // The names go through UTF-16 so that non-ASCII names keep their characters. The error_code
    // overload reports a failure instead of throwing.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    return !error;
}

} // namespace platform
