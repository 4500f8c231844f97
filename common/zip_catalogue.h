#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One entry as its central-directory header describes it, zip64 fields resolved.
struct ZipEntry
{
    qsizetype index = 0;         // position in the central directory, from 0
    QByteArray storedName;       // the name bytes as stored
    std::optional<QString> name; // decoded name; none when it cannot be used
    quint16 versionMadeBy = 0;
    quint16 flags = 0; // general purpose bit flag
    quint16 method = 0;
    quint32 dosDateTime = 0; // date in the high 16 bits
    quint32 crc32 = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localHeaderOffset = 0; // from the start of the file
    quint32 externalAttributes = 0;
    // The entry's data lies where an earlier entry's does (or runs into it): a crafted archive
    // that would write the same bytes many times over.
    bool sharesData = false;
};

// The entries of an archive whose headers could be read, and how many could not.
struct ZipCatalogue
{
    std::vector<ZipEntry> entries;
    quint64 unreadableEntries = 0;
    quint64 centralDirectoryOffset = 0; // where entry data must end
};

// Where the central directory lies, from the end-of-central-directory records.
struct ZipDirectoryLocation
{
    quint64 offset = 0; // from the start of the file, any prefix (a self-extractor) included
    quint64 size = 0;
    quint64 entryCount = 0;
    quint64 prefix = 0; // bytes before the archive proper; added to every stored offset
};

// Bytes of the file's end to search for the end records: the fixed record, the longest
// comment, and the zip64 locator before it.
inline constexpr qsizetype kZipTailSize = 22 + 0xFFFF + 20;

// Reads up to `size` bytes at `offset` of the archive file; fewer when the file ends.
using ZipReadAt = std::function<QByteArray(quint64 offset, qsizetype size)>;

// Finds the end-of-central-directory record in `tail`, the last bytes of a file of
// `fileSize` bytes, and the zip64 record that it may point to. None when there is no usable
// record or the directory it describes cannot lie in the file.
std::optional<ZipDirectoryLocation> LocateCentralDirectory(QByteArrayView tail, quint64 fileSize,
                                                           const ZipReadAt& readAt);

// The entries of the central directory held in `directory`, which `location` describes.
// Entries are read until the directory's bytes end or a header is damaged; entries the
// count promises but the bytes do not hold count as unreadable.
ZipCatalogue ParseCentralDirectory(QByteArrayView directory, const ZipDirectoryLocation& location);
