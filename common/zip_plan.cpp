#include "zip_plan.h"

#include "zip_names.h"

#include <QHash>

#include <algorithm>

ExtractionPlan PlanExtraction(const std::vector<ZipEntry>& entries)
{
    ExtractionPlan plan;
    QHash<QString, qsizetype> jobByTarget;
    for (qsizetype i = 0; i < static_cast<qsizetype>(entries.size()); ++i) {
        const ZipEntry& entry = entries[static_cast<size_t>(i)];
        if (!entry.name) {
            ++plan.unusableEntries;
            continue;
        }
        const QString cleaned = CleanEntryName(*entry.name);
        const EntryAttributes attributes =
            MapEntryAttributes(entry.versionMadeBy, entry.externalAttributes);
        if (attributes.kind == EntryAttributes::Kind::Directory) {
            plan.directories.push_back({EntryLevels(cleaned)});
            continue;
        }
        std::optional<QStringList> levels = FileEntryLevels(cleaned);
        if (!levels) {
            ++plan.unusableEntries;
            continue;
        }
        const QString target = levels->join(QLatin1Char('/'));
        auto found = jobByTarget.constFind(target);
        if (found == jobByTarget.constEnd()) {
            found = jobByTarget.insert(target, static_cast<qsizetype>(plan.files.size()));
            plan.files.push_back({std::move(*levels), {}, {}, 0});
        }
        FileJob& job = plan.files[static_cast<size_t>(*found)];
        job.entries.push_back(i);
        job.attributes.push_back(attributes);
        job.totalSize += entry.uncompressedSize;
    }
    std::stable_sort(plan.files.begin(), plan.files.end(),
                     [](const FileJob& a, const FileJob& b) { return a.totalSize > b.totalSize; });
    return plan;
}
