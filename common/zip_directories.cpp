#include "zip_directories.h"

#include "common/paths_text.h"

#include <cerrno>
#include <sys/stat.h>

bool ZipDirectoryMaker::make(const QStringList& levels)
{
    QString path = m_base;
    if (!makeLevel(path))
        return false;
    for (const QString& level : levels) {
        path += level;
        path += QLatin1Char('/');
        if (!makeLevel(path))
            return false;
    }
    return true;
}

bool ZipDirectoryMaker::makeParents(const QStringList& levels)
{
    return make(levels.isEmpty() ? levels : levels.first(levels.size() - 1));
}

bool ZipDirectoryMaker::makeLevel(const QString& path)
{
    if (m_known.contains(path))
        return true;
    const QByteArray native = ToNarrowPath(path);
    if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
        return false;
    // A directory that was already there may be a link placed by the user; following it is
    // their choice. The extraction itself never makes links.
    struct stat info
    {
    };
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    m_known.insert(path);
    return true;
}
