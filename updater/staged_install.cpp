#include "staged_install.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <QLoggingCategory>

#include <chrono>
#include <cstdio>

#include <sys/stat.h>

namespace {

Q_LOGGING_CATEGORY(lcInstall, "marovia.install")

QString withSlash(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// rename(2) replaces the target in one step, so a running program can be replaced too. A
// read-only target is kept, as the extraction keeps one: the player or an earlier version
// made it so, and refusing the whole update for it would block every later one too. The
// folders exist already, and one lstat tells all that matters about the target: thousands
// of files make every call per file count.
bool moveInto(const QString& from, const QString& to)
{
    const QByteArray target = QFile::encodeName(to);
    struct stat info
    {
    };
    if (::lstat(target.constData(), &info) == 0) {
        constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
        if (S_ISREG(info.st_mode) && !(info.st_mode & anyWrite)) {
            qCInfo(lcInstall) << "kept read-only file" << to;
            return true;
        }
        if (S_ISDIR(info.st_mode))
            return false;
        // A link is replaced, unless it leads to a folder, which a file must not replace.
        struct stat followed
        {
        };
        if (S_ISLNK(info.st_mode) && ::stat(target.constData(), &followed) == 0 &&
            S_ISDIR(followed.st_mode))
            return false;
    }
    return std::rename(QFile::encodeName(from).constData(), target.constData()) == 0;
}

// Enough names for the log to tell what went wrong.
constexpr qsizetype kNamedFailures = 5;

void noteFailure(InstallResult& result, const QString& relative)
{
    result.kind = InstallResult::Kind::Failed;
    if (result.failedFiles.size() < kNamedFailures)
        result.failedFiles << relative;
}

} // namespace

InstallResult InstallStaged(const QString& stagingDir, const QString& targetDir,
                            const QString& lastFile, std::stop_token stop,
                            const JobProgressSink& progress)
{
    const QString from = withSlash(stagingDir);
    const QString to = withSlash(targetDir);
    const auto started = std::chrono::steady_clock::now();
    InstallResult result;

    // Files at the top need the target itself; every other folder is made once, below. A
    // target that cannot be made shows in the files that cannot move.
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList files;
    bool hasLast = false;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(from.size());
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            if (!QDir().mkpath(to + relative))
                noteFailure(result, relative);
        } else if (relative != lastFile) {
            files << relative;
        } else {
            hasLast = true;
        }
    }
    files.sort(); // a stable order makes a failed run easy to follow
    const qint64 total = files.size() + (hasLast ? 1 : 0);
    qint64 done = 0;
    const auto report = [&] {
        if (!progress)
            return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        progress({JobPhase::Install, done, total, elapsed.count()});
    };
    const auto stopped = [&] {
        if (!stop.stop_requested())
            return false;
        result.kind = InstallResult::Kind::Stopped;
        result.detail = QStringLiteral("stopped after %1 of %2 files").arg(done).arg(total);
        return true;
    };

    report();
    for (const QString& relative : files) {
        if (stopped())
            return result;
        if (!moveInto(from + relative, to + relative))
            noteFailure(result, relative);
        ++done;
        report();
    }
    if (!result.ok()) {
        result.detail = QStringLiteral("could not move %1; %2 left as it was")
                            .arg(result.failedFiles.join(QStringLiteral(", ")), lastFile);
        qCWarning(lcInstall) << "install" << result.detail << result.failedFiles;
        return result;
    }
    if (stopped())
        return result;
    if (hasLast) {
        if (!moveInto(from + lastFile, to + lastFile)) {
            noteFailure(result, lastFile);
            result.detail = QStringLiteral("could not move ") + lastFile;
            qCWarning(lcInstall) << "install" << result.detail << result.failedFiles;
            return result;
        }
        ++done;
        report();
    }
    return result;
}

bool InstallStagedTree(const QString& stagingDir, const QString& targetDir, const QString& lastFile)
{
    return InstallStaged(stagingDir, targetDir, lastFile).ok();
}
