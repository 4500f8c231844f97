/*
 * Replays a catalogue's entries in archive order through one Planner to decide what extracting
 * them would write. Each entry claims its folders and target path in the shared m_made map. An
 * entry that needs a folder where an earlier one made a file, or a file where an earlier one made
 * a folder, is counted as failed instead. Entries with the same target gather into one FileJob
 * when their stored names share an identity. finish() sorts the jobs and moves the plan out, after
 * which the Planner holds nothing.
 */
#include "zip_plan.h"

#include "zip_log.h"
#include "zip_names.h"

#include <QHash>

#include <algorithm>

namespace {

enum class Made { Directory, File };

bool endsWithSeparator(const QString& name)
{
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

// Enough names for the log to tell which part of an archive went wrong.
constexpr qsizetype kNamedFailures = 5;

QString shownName(const ZipEntry& entry)
{
    // Undecodable names show as percent-encoded stored bytes, with both slash kinds left as they
    // are, so the log still shows the folder structure.
    return entry.name ? *entry.name
                      : QString::fromLatin1(entry.storedName.toPercentEncoding("/\\"));
}

class Planner
{
public:
    void add(const ZipEntry& entry, qsizetype position)
    {
        // Refused before claiming any path, so such an entry blocks no later one.
        if (!entry.name || entry.sharesData) {
            qCWarning(lcZip) << "refused entry" << entry.index
                             << (entry.sharesData ? "sharing its data with another" : "name");
            fail(entry);
            return;
        }
        const QString cleaned = CleanEntryName(*entry.name);
        const EntryAttributes attributes =
            MapEntryAttributes(entry.versionMadeBy, entry.externalAttributes);
        // Java's and Go's writers mark folders by the name alone, with no attribute bits.
        if (attributes.kind == EntryAttributes::Kind::Directory || endsWithSeparator(cleaned)) {
            addDirectory(entry, EntryLevels(cleaned));
            return;
        }
        std::optional<QStringList> levels = FileEntryLevels(cleaned);
        // All levels but the last are folders to claim: {a, b, f} claims a and a/b before the
        // file.
        if (!levels || !makeFolders(levels->first(levels->size() - 1))) {
            fail(entry);
            return;
        }
        addFile(entry, position, attributes, std::move(*levels));
    }

    ExtractionPlan finish()
    {
        // Stable, so jobs of equal size keep the order of their first entries.
        std::stable_sort(
            m_plan.files.begin(), m_plan.files.end(),
            [](const FileJob& a, const FileJob& b) { return a.totalSize > b.totalSize; });
        return std::move(m_plan);
    }

private:
    void addDirectory(const ZipEntry& entry, const QStringList& levels)
    {
        if (!makeFolders(levels))
            fail(entry);
    }

    void fail(const ZipEntry& entry)
    {
        ++m_plan.failedEntries;
        if (m_plan.failedNames.size() < kNamedFailures)
            m_plan.failedNames << shownName(entry);
    }

    // Claims the folders `levels` and the ones above them; on a file in the way, the folders
    // above it are still made, as one by one they would be, and the result is false.
    bool makeFolders(const QStringList& levels)
    {
        QString path;
        for (qsizetype i = 0; i < levels.size(); ++i) {
            path += levels[i];
            // Unseen paths read as folders here. Example: levels {a, b, c} with a/b already a file
            // stops at i = 1, records {a} and returns false.
            if (m_made.value(path, Made::Directory) == Made::File) {
                if (i > 0)
                    m_plan.directories.push_back({levels.first(i)});
                return false;
            }
            m_made.insert(path, Made::Directory);
            path += QLatin1Char('/');
        }
        m_plan.directories.push_back({levels});
        return true;
    }

    void addFile(const ZipEntry& entry, qsizetype position, const EntryAttributes& attributes,
                 QStringList levels)
    {
        const QString target = levels.join(QLatin1Char('/'));
        const QString identity = StoredNameIdentity(entry.storedName);
        // Unseen paths read as files here, so only a path that an earlier entry made a folder
        // refuses this one.
        if (m_made.value(target, Made::File) == Made::Directory) {
            fail(entry);
            return;
        }
        auto found = m_jobByTarget.constFind(target);
        if (found == m_jobByTarget.constEnd()) {
            m_made.insert(target, Made::File);
            found = m_jobByTarget.insert(target, static_cast<qsizetype>(m_plan.files.size()));
            m_plan.files.push_back({std::move(levels), identity, {}, {}, 0});
        }
        FileJob& job = m_plan.files[static_cast<size_t>(*found)];
        // A job created just above took this identity, so only a later entry can differ here: one
        // whose cleaned name matches an earlier target while its stored name's identity does not.
        if (job.identity != identity) {
            qCWarning(lcZip) << "refused entry" << entry.index << "whose name reads like another's";
            fail(entry);
            return;
        }
        job.entries.push_back(position);
        job.attributes.push_back(attributes);
        job.totalSize += entry.uncompressedSize;
        m_plan.totalSize += entry.uncompressedSize;
    }

    ExtractionPlan m_plan;
    QHash<QString, Made> m_made; // what the entries so far make, by path below the base
    // Target path to the job's index in m_plan.files; the indices hold only until finish() sorts.
    QHash<QString, qsizetype> m_jobByTarget;
};

} // namespace

ExtractionPlan PlanExtraction(const std::vector<ZipEntry>& entries)
{
    Planner planner;
    for (qsizetype i = 0; i < static_cast<qsizetype>(entries.size()); ++i)
        planner.add(entries[static_cast<size_t>(i)], i);
    return planner.finish();
}
