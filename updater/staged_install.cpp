#include "staged_install.h"

#include "platform/file_system.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <QLoggingCategory>

#include <chrono>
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
