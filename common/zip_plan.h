#pragma once

#include "zip_attributes.h"
#include "zip_catalogue.h"

#include <QStringList>

#include <vector>

// One target file and the entries that write it, in archive order, so that the last one that
// succeeds stays.
struct FileJob
{
    QStringList levels;                      // below the base directory, the file name last
    QString identity;                        // StoredNameIdentity of the entries
    std::vector<qsizetype> entries;          // positions in the catalogue's entry list
    std::vector<EntryAttributes> attributes; // one per entry
    quint64 totalSize = 0;
};

// One directory's levels below the base directory.
struct DirectoryJob
{
    QStringList levels;
};

// Which entries write what, decided as extracting the entries one by one in archive order
// would decide it: an entry that needs a folder where an earlier entry put a file, or a file
// where an earlier one made a folder, fails. Directories are then made before any file, and
// distinct targets are independent of each other, so workers may write them in any order.
struct ExtractionPlan
{
    std::vector<DirectoryJob> directories; // in archive order
    std::vector<FileJob> files;            // largest first, so parallel workers end together
    quint64 failedEntries = 0;             // entries that cannot be written anywhere
    QStringList failedNames;               // the first few of them
    quint64 totalSize = 0;                 // bytes the file entries write, all told
};

ExtractionPlan PlanExtraction(const std::vector<ZipEntry>& entries);
