#pragma once

#include <QString>

#include <minizip/unzip.h>

#include <optional>
#include <vector>

// One entry as its central-directory header describes it.
struct ZipEntry
{
    qsizetype index = 0;         // position in the central directory, from 0
    unz64_file_pos position{};   // where a reader finds the entry again
    std::optional<QString> name; // decoded name; none when it cannot be used
    quint16 versionMadeBy = 0;
    quint32 externalAttributes = 0;
    quint32 dosDateTime = 0;
    quint32 flags = 0; // general purpose bit flag
    quint64 uncompressedSize = 0;
};

// The entries of an archive whose headers could be read, and how many could not.
struct ZipCatalogue
{
    std::vector<ZipEntry> entries;
    quint64 unreadableEntries = 0;
};

// An open archive; one per thread, as a minizip handle keeps a read position.
class ZipArchive
{
public:
    explicit ZipArchive(const QString& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False when the file is not a readable zip archive. An archive without entries is
    // readable but has no handle.
    bool isReadable() const { return m_file != nullptr || m_empty; }
    unzFile handle() const { return m_file; }

    // Every entry that the central directory counts, in its order. A damaged header ends the
    // walk: it and every entry after it count as unreadable.
    ZipCatalogue readCatalogue();

    // Makes `entry` the current one.
    bool goTo(const ZipEntry& entry);

private:
    unzFile m_file = nullptr;
    bool m_empty = false;
};
