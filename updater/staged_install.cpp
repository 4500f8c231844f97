#include "staged_install.h"

#include "platform/file_system.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <QLoggingCategory>

#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(lcInstall, "marovia.install")

QString withSlash(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// rename(2) replaces the target in one step, so a running program can be replaced too. A
// read-only target is kept, as the extraction keeps one: the player or an earlier version
// made it so, and refusing the whole update for it would block every later one too.
bool moveInto(const QString& from, const QString& to)
{
    const QFileInfo target(to);
    if (platform::isReadOnlyFile(to)) {
        qCInfo(lcInstall) << "kept read-only file" << to;
        return true;
    }
    if (target.isDir())
        return false;
    if (!QDir().mkpath(target.path()))
        return false;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

bool InstallStagedTree(const QString& stagingDir, const QString& targetDir, const QString& lastFile)
{
    const QString from = withSlash(stagingDir);
    const QString to = withSlash(targetDir);
    bool ok = true;

    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(from.size());
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            ok = QDir().mkpath(to + relative) && ok;
        else if (relative != lastFile)
            files << relative;
    }
    files.sort(); // a stable order makes a failed run easy to follow
    for (const QString& relative : files)
        ok = moveInto(from + relative, to + relative) && ok;

    if (!ok)
        return false;
    if (QFileInfo::exists(from + lastFile))
        return moveInto(from + lastFile, to + lastFile);
    return true;
}
