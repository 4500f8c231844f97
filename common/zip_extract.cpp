#include "zip_extract.h"

#include "platform/file_system.h"
#include "platform/processor_load.h"
#include "zip_archive.h"
#include "zip_directories.h"
#include "zip_entry_writer.h"
#include "zip_log.h"
#include "zip_plan.h"
#include "zip_replacement_file.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Large enough that inflating and writing cost few calls, small enough to stay in the
// processor's cache between inflating, checksumming and copying to the file.
constexpr size_t kBufferSize = size_t{256} << 10;
// Beyond a few workers the disk, not inflating, sets the pace.
constexpr unsigned kMaxWorkers = 4;
// Enough names for the log to tell which part of an archive went wrong.
constexpr qsizetype kNamedFailures = 5;

// The base directory as a prefix for entry names. A trailing backslash is the caller's way
// of ending a directory, not part of a name on this system.
QString basePrefix(const QString& baseDirectory)
{
    QString base = baseDirectory;
    if (base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

// Reports the bytes dealt with across all workers: at most one report at a time, and no
// more often than the caller asked, so that a fast disk does not flood the display.
class UnpackProgress
{
public:
    UnpackProgress(const ExtractControl& control, qint64 total)
        : m_sink(control.progress), m_interval(std::chrono::milliseconds(control.reportIntervalMs)),
          m_total(total), m_start(Clock::now())
    {
    }

    void add(qint64 bytes)
    {
        m_done += bytes;
        if (!m_sink)
            return;
        const Clock::time_point now = Clock::now();
        if (now - Clock::time_point(Clock::duration(m_lastReport.load())) < m_interval)
            return;
        const std::lock_guard lock(m_mutex);
        // The time is read again under the lock: a worker that waited for it must not
        // report an earlier moment than the one that reported meanwhile.
        const Clock::time_point current = Clock::now();
        // Another worker may have reported while this one waited.
        if (m_interval.count() > 0 &&
            current - Clock::time_point(Clock::duration(m_lastReport.load())) < m_interval)
            return;
        m_lastReport = current.time_since_epoch().count();
        send(std::min(m_done.load(), m_total), current);
    }

    // The count as it stands, or `done` when given: the first and the last report.
    void reportNow(std::optional<qint64> done = std::nullopt)
    {
        if (!m_sink)
            return;
        const std::lock_guard lock(m_mutex);
        send(done ? *done : std::min(m_done.load(), m_total), Clock::now());
    }

private:
    using Clock = std::chrono::steady_clock;

    void send(qint64 done, Clock::time_point now)
    {
        // Under the mutex, so the reported counts never go back.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
        m_sink({JobPhase::Unpack, done, m_total, elapsed.count()});
    }

    const JobProgressSink& m_sink;
    const Clock::duration m_interval;
    const qint64 m_total;
    const Clock::time_point m_start;
    std::atomic<qint64> m_done{0};
    std::atomic<Clock::rep> m_lastReport{m_start.time_since_epoch().count()};
    std::mutex m_mutex;
};

// Writes the file jobs, each job by one worker; jobs never share a target, and their
// directories already exist, so the order among them does not change the outcome.
class FileJobRunner
{
public:
    FileJobRunner(const ZipArchive& archive, const ExtractionPlan& plan,
                  const std::vector<bool>& ready, const QString& base, std::stop_token stop,
                  UnpackProgress& progress)
        : m_archive(archive), m_plan(plan), m_ready(ready), m_base(base), m_stop(std::move(stop)),
          m_progress(progress)
    {
    }

    // The calling thread works too.
    void run()
    {
        // One worker per processor we may use, even when another program keeps one busy:
        // the scheduler shares by threads, so fewer workers would only get less of it.
        const unsigned workers = std::clamp<unsigned>(platform::usableProcessors(), 1, kMaxWorkers);
        const auto helpers = std::min<size_t>(workers - 1, m_plan.files.size() - 1);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer helpers; the calling thread still does every job left
            }
        }
        work();
        for (std::thread& thread : threads)
            thread.join();
    }

    bool stopped() const { return m_stopped; }
    bool noSpace() const { return m_noSpace; }
    quint64 failures() const { return m_failures; }
    QStringList failedNames() const
    {
        const std::lock_guard lock(m_namesMutex);
        return m_failedNames;
    }

private:
    void work()
    {
        std::vector<char> output(kBufferSize);
        std::vector<char> input(kBufferSize);
        for (size_t job = m_next++; job < m_plan.files.size() && !m_stopped; job = m_next++)
            runJob(job, output, input);
    }

    void runJob(size_t index, std::vector<char>& output, std::vector<char>& input)
    {
        const FileJob& job = m_plan.files[index];
        const QString name = job.levels.join(QLatin1Char('/'));
        if (!m_ready[index]) {
            fail(name);
            m_progress.add(static_cast<qint64>(job.totalSize));
            return;
        }
        const QString target = m_base + name;
        const std::vector<ZipEntry>& entries = m_archive.catalogue().entries;
        // In archive order: a later entry of the same name replaces an earlier one, and a
        // later one that fails leaves the earlier one in place.
        for (size_t i = 0; i < job.entries.size(); ++i) {
            if (m_stop.stop_requested()) {
                m_stopped = true;
                return;
            }
            const ZipEntry& entry = entries[static_cast<size_t>(job.entries[i])];
            qint64 written = 0;
            const auto afterPiece = [this, &written](qint64 bytes) {
                written += bytes;
                m_progress.add(bytes);
                return !m_stop.stop_requested();
            };
            switch (ExtractFileEntry(m_archive, entry, job.attributes[i], target, output, input,
                                     afterPiece)) {
            case EntryWriteResult::Written:
            case EntryWriteResult::KeptReadOnly:
                break;
            case EntryWriteResult::Stopped:
                m_stopped = true;
                return;
            case EntryWriteResult::NoSpace:
                m_noSpace = true;
                fail(name);
                break;
            case EntryWriteResult::Failed:
                fail(name);
                break;
            }
            // An entry dealt with counts in full, whatever it wrote, so the count ends at the
            // total.
            const auto size = static_cast<qint64>(entry.uncompressedSize);
            if (written < size)
                m_progress.add(size - written);
        }
    }

    void fail(const QString& name)
    {
        ++m_failures;
        const std::lock_guard lock(m_namesMutex);
        if (m_failedNames.size() < kNamedFailures)
            m_failedNames << name;
    }

    const ZipArchive& m_archive;
    const ExtractionPlan& m_plan;
    const std::vector<bool>& m_ready;
    const QString& m_base;
    const std::stop_token m_stop;
    UnpackProgress& m_progress;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_noSpace{false};
    std::atomic<quint64> m_failures{0};
    mutable std::mutex m_namesMutex;
    QStringList m_failedNames;
};

// True when the file system under `base` can take `bytes` more. Replaced files free their
// space only once their successors are complete, so the whole size must fit.
bool fits(const QString& base, quint64 bytes, QString* detail)
{
    const std::optional<quint64> available = platform::availableSpace(base);
    if (available && bytes > *available) {
        *detail =
            QStringLiteral("the entries need %1 bytes, %2 are free").arg(bytes).arg(*available);
        return false;
    }
    return true;
}

ExtractResult failure(ExtractResult::Kind kind, QString detail, QStringList names = {})
{
    return {kind, std::move(names), std::move(detail)};
}

ExtractResult extractEntries(const QString& archivePath, const QString& baseDirectory,
                             const ExtractControl& control)
{
    const ZipArchive archive(archivePath);
    if (!archive.isReadable())
        return failure(ExtractResult::Kind::NotAZip, QStringLiteral("not a readable zip archive"));
    const ZipCatalogue& catalogue = archive.catalogue();
    const ExtractionPlan plan = PlanExtraction(catalogue.entries);
    UnpackProgress progress(control, static_cast<qint64>(plan.totalSize));
    progress.reportNow();

    quint64 failed = catalogue.unreadableEntries + plan.failedEntries;
    QStringList failedNames = plan.failedNames;
    const auto outcome = [&]() -> ExtractResult {
        if (failed == 0)
            return {};
        return failure(ExtractResult::Kind::EntryFailed,
                       QStringLiteral("%1 entries failed (%2 with unreadable headers)")
                           .arg(failed)
                           .arg(catalogue.unreadableEntries),
                       failedNames.mid(0, kNamedFailures));
    };
    if (plan.directories.empty() && plan.files.empty()) {
        progress.reportNow(0);
        return outcome();
    }
    // An empty base would put every entry at the root of the file system.
    if (baseDirectory.isEmpty())
        return failure(ExtractResult::Kind::EntryFailed, QStringLiteral("no base directory"));
    const QString base = basePrefix(baseDirectory);
    QString detail;
    if (!fits(base, plan.totalSize, &detail))
        return failure(ExtractResult::Kind::NoSpace, detail);
    if (control.stop.stop_requested())
        return failure(ExtractResult::Kind::Stopped, QStringLiteral("stopped before any entry"));

    ZipDirectoryMaker directories(base);
    for (const DirectoryJob& job : plan.directories) {
        if (!directories.make(job.levels)) {
            ++failed;
            failedNames << job.levels.join(QLatin1Char('/'));
        }
    }
    std::vector<bool> ready;
    ready.reserve(plan.files.size());
    QSet<QString> written;
    for (const FileJob& job : plan.files) {
        ready.push_back(directories.makeParents(job.levels));
        written.insert(base + job.levels.first(job.levels.size() - 1).join(QLatin1Char('/')));
    }
    for (const QString& folder : written)
        RemoveLeftoverTemporaries(folder);
    if (plan.files.empty()) {
        progress.reportNow(0);
        return outcome();
    }

    FileJobRunner runner(archive, plan, ready, base, control.stop, progress);
    runner.run();
    if (runner.stopped()) {
        progress.reportNow();
        return failure(ExtractResult::Kind::Stopped, QStringLiteral("stopped by request"));
    }
    progress.reportNow(static_cast<qint64>(plan.totalSize));
    failed += runner.failures();
    failedNames << runner.failedNames();
    if (runner.noSpace())
        return failure(ExtractResult::Kind::NoSpace, QStringLiteral("the disk filled up"),
                       failedNames.mid(0, kNamedFailures));
    return outcome();
}

} // namespace

ExtractResult ExtractZip(const QString& archivePath, const QString& baseDirectory,
                         bool deleteArchive, const ExtractControl& control)
{
    if (!platform::pathExists(archivePath))
        return failure(ExtractResult::Kind::Missing,
                       QStringLiteral("no archive at ") + archivePath);
    const ExtractResult result = extractEntries(archivePath, baseDirectory, control);
    // A stopped extraction keeps its archive, so that the next attempt needs no transfer.
    if (deleteArchive && result.kind != ExtractResult::Kind::Stopped &&
        platform::pathExists(archivePath))
        platform::removeFile(archivePath);
    if (!result.ok())
        qCWarning(lcZip) << "extracting" << archivePath << ExtractKindName(result.kind)
                         << result.detail << result.failedEntries;
    return result;
}

bool ExtractZipToDirectory(const QString& archivePath, const QString& baseDirectory,
                           bool deleteArchive)
{
    return ExtractZip(archivePath, baseDirectory, deleteArchive).ok();
}

const char* ExtractKindName(ExtractResult::Kind kind)
{
    switch (kind) {
    case ExtractResult::Kind::Ok:
        return "ok";
    case ExtractResult::Kind::Missing:
        return "missing";
    case ExtractResult::Kind::NotAZip:
        return "not a zip archive";
    case ExtractResult::Kind::EntryFailed:
        return "entry failed";
    case ExtractResult::Kind::NoSpace:
        return "no space";
    case ExtractResult::Kind::Stopped:
        return "stopped";
    }
    return "?";
}
