#include "zip_extract.h"

#include "platform/file_system.h"
#include "zip_archive.h"
#include "zip_directories.h"
#include "zip_entry_writer.h"
#include "zip_plan.h"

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
    FileJobRunner(const QString& archivePath, const std::vector<ZipEntry>& entries,
                  const ExtractionPlan& plan, const std::vector<bool>& ready, const QString& base)
        : m_archivePath(archivePath), m_entries(entries), m_plan(plan), m_ready(ready), m_base(base)
    {
    }

    // False when any entry failed. `archive` serves the calling thread, which works too.
    bool run(ZipArchive& archive)
    {
        const unsigned workers =
            std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
        const auto helpers = std::min<size_t>(workers - 1, m_plan.files.size() - 1);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back([this] {
                    ZipArchive own(m_archivePath);
                    if (own.isReadable())
                        work(own);
                });
            } catch (const std::system_error&) {
                break; // fewer helpers; the calling thread still does every job left
            }
        }
        work(archive);
        for (std::thread& thread : threads)
            thread.join();
        return m_ok;
    }

private:
    void work(ZipArchive& archive)
    {
        std::vector<char> buffer(kBufferSize);
        for (size_t job = m_next++; job < m_plan.files.size(); job = m_next++) {
            if (!runJob(archive, job, buffer))
                m_ok = false;
        }
    }

    bool runJob(ZipArchive& archive, size_t index, std::vector<char>& buffer)
    {
        const FileJob& job = m_plan.files[index];
        if (!m_ready[index])
            return false;
        const QString target = m_base + job.levels.join(QLatin1Char('/'));
        bool ok = true;
        // In archive order: a later entry of the same name replaces an earlier one, and a
        // later one that fails leaves the earlier one in place.
        for (size_t i = 0; i < job.entries.size(); ++i) {
            const ZipEntry& entry = m_entries[static_cast<size_t>(job.entries[i])];
            if (!ExtractFileEntry(archive, entry, job.attributes[i], target, buffer))
                ok = false;
        }
        return ok;
    }

    const QString& m_archivePath;
    const std::vector<ZipEntry>& m_entries;
    const ExtractionPlan& m_plan;
    const std::vector<bool>& m_ready;
    const QString& m_base;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_ok{true};
};

bool extractEntries(const QString& archivePath, const QString& baseDirectory)
{
    ZipArchive archive(archivePath);
    if (!archive.isReadable())
        return false;
    const ZipCatalogue catalogue = archive.readCatalogue();
    const ExtractionPlan plan = PlanExtraction(catalogue.entries);
    bool ok = catalogue.unreadableEntries == 0 && plan.unusableEntries == 0;
    if (plan.directories.empty() && plan.files.empty())
        return ok;
    // An empty base would put every entry at the root of the file system.
    if (baseDirectory.isEmpty())
        return false;

    ZipDirectoryMaker directories(basePrefix(baseDirectory));
    for (const DirectoryJob& job : plan.directories)
        ok = directories.make(job.levels) && ok;
    std::vector<bool> ready;
    ready.reserve(plan.files.size());
    for (const FileJob& job : plan.files)
        ready.push_back(directories.makeParents(job.levels));
    if (plan.files.empty())
        return ok;

    FileJobRunner runner(archivePath, catalogue.entries, plan, ready, directories.base());
    return runner.run(archive) && ok;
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
