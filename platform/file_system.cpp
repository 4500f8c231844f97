#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

bool pathExists(const QString& path)
{
    // QFileInfo::exists follows links; a dangling link still counts as there.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void makeDirectory(const QString& path)
{
    QDir().mkdir(path);
}

bool isReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !(info.permissions() & anyWrite);
}

bool removeFile(const QString& path)
{
    QFile::remove(path);
    return !pathExists(path);
}

} // namespace platform
