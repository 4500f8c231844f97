#include "zip_extract.h"

#include "platform/file_system.h"
#include "zip_archive.h"
#include "zip_directories.h"
#include "zip_entry_writer.h"
#include "zip_log.h"
#include "zip_plan.h"
#include "zip_replacement_file.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Large enough that inflating and writing cost few calls, small enough to stay in the
// processor's cache between inflating, checksumming and copying to the file.
constexpr size_t kBufferSize = size_t{256} << 10;
// Beyond a few workers the disk, not inflating, sets the pace.
constexpr unsigned kMaxWorkers = 4;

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

// Writes the file jobs, each job by one worker; jobs never share a target, and their
// directories already exist, so the order among them does not change the outcome.
class FileJobRunner
{
public:
    FileJobRunner(const ZipArchive& archive, const ExtractionPlan& plan,
                  const std::vector<bool>& ready, const QString& base)
        : m_archive(archive), m_plan(plan), m_ready(ready), m_base(base)
    {
    }

    // False when any entry failed. The calling thread works too.
    bool run()
    {
        const unsigned workers =
            std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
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
        return m_ok;
    }

private:
    void work()
    {
        std::vector<char> output(kBufferSize);
        std::vector<char> input(kBufferSize);
        for (size_t job = m_next++; job < m_plan.files.size(); job = m_next++) {
            if (!runJob(job, output, input))
                m_ok = false;
        }
    }

    bool runJob(size_t index, std::vector<char>& output, std::vector<char>& input)
    {
        const FileJob& job = m_plan.files[index];
        if (!m_ready[index])
            return false;
        const QString target = m_base + job.levels.join(QLatin1Char('/'));
        const std::vector<ZipEntry>& entries = m_archive.catalogue().entries;
        bool ok = true;
        // In archive order: a later entry of the same name replaces an earlier one, and a
        // later one that fails leaves the earlier one in place.
        for (size_t i = 0; i < job.entries.size(); ++i) {
            const ZipEntry& entry = entries[static_cast<size_t>(job.entries[i])];
            if (ExtractFileEntry(m_archive, entry, job.attributes[i], target, output, input) ==
                EntryWriteResult::Failed)
                ok = false;
        }
        return ok;
    }

    const ZipArchive& m_archive;
    const ExtractionPlan& m_plan;
    const std::vector<bool>& m_ready;
    const QString& m_base;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_ok{true};
};

// True when the file system under `base` can take `bytes` more. Replaced files free their
// space only once their successors are complete, so the whole size must fit.
bool fits(const QString& base, quint64 bytes)
{
    const std::optional<quint64> available = platform::availableSpace(base);
    if (available && bytes > *available) {
        qCWarning(lcZip) << "archive needs" << bytes << "bytes, only" << *available << "free";
        return false;
    }
    return true;
}

bool extractEntries(const QString& archivePath, const QString& baseDirectory)
{
    const ZipArchive archive(archivePath);
    if (!archive.isReadable())
        return false;
    const ZipCatalogue& catalogue = archive.catalogue();
    const ExtractionPlan plan = PlanExtraction(catalogue.entries);
    bool ok = catalogue.unreadableEntries == 0 && plan.failedEntries == 0;
    if (plan.directories.empty() && plan.files.empty())
        return ok;
    // An empty base would put every entry at the root of the file system.
    if (baseDirectory.isEmpty())
        return false;
    const QString base = basePrefix(baseDirectory);
    if (!fits(base, plan.totalSize))
        return false;

    ZipDirectoryMaker directories(base);
    for (const DirectoryJob& job : plan.directories)
        ok = directories.make(job.levels) && ok;
    std::vector<bool> ready;
    ready.reserve(plan.files.size());
    QSet<QString> written;
    for (const FileJob& job : plan.files) {
        ready.push_back(directories.makeParents(job.levels));
        written.insert(base + job.levels.first(job.levels.size() - 1).join(QLatin1Char('/')));
    }
    for (const QString& folder : written)
        RemoveLeftoverTemporaries(folder);
    if (plan.files.empty())
        return ok;

    FileJobRunner runner(archive, plan, ready, base);
    return runner.run() && ok;
}

} // namespace

bool ExtractZipToDirectory(const QString& archivePath, const QString& baseDirectory,
                           bool deleteArchive)
{
    if (!platform::pathExists(archivePath))
        return false;
    const bool ok = extractEntries(archivePath, baseDirectory);
    if (deleteArchive && platform::pathExists(archivePath))
        platform::removeFile(archivePath);
    return ok;
}
