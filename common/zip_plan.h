#pragma once

#include "zip_archive.h"
#include "zip_attributes.h"

#include <QStringList>

#include <vector>

// One target file and the entries that write it, in archive order, so that the last one that
// succeeds stays.
struct FileJob
{
    QStringList levels;                      // below the base directory, the file name last
    std::vector<qsizetype> entries;          // positions in the catalogue's entry list
    std::vector<EntryAttributes> attributes; // one per entry
    quint64 totalSize = 0;
};

// One directory entry's levels below the base directory.
struct DirectoryJob
{
    QStringList levels;
};

// Which entries write what. Directories are made before any file, so a file never waits for
// a directory that a later entry makes; distinct targets are independent of each other.
struct ExtractionPlan
{
    std::vector<DirectoryJob> directories; // in archive order
    std::vector<FileJob> files;            // largest first, so parallel workers end together
    quint64 unusableEntries = 0;           // names that cannot be written anywhere
};

ExtractionPlan PlanExtraction(const std::vector<ZipEntry>& entries);
