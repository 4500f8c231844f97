/*
 * Reads an archive's end records and central directory into a catalogue. LocateCentralDirectory
 * searches the file's tail for the last usable end record, follows a zip64 locator when one sits
 * just before it, and works out how many prefix bytes come before the archive proper.
 * ParseCentralDirectory then walks the headers in the bytes that location names, resolving zip64
 * fields, shifting every offset by the prefix and decoding names. Entries it cannot read are only
 * counted, and once all are read it flags entries whose data overlaps another's.
 */
#include "zip_catalogue.h"

#include "zip_bytes.h"
#include "zip_names.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndRecordSignature = 0x06064b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kZip64LocatorSize = 20;
constexpr qsizetype kZip64EndRecordSize = 56;
constexpr qsizetype kCentralHeaderSize = 46;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint32 kMax32 = 0xFFFFFFFF;

quint16 le16(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint16>(ReadLittleEndian(bytes, at, 2));
}

quint32 le32(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint32>(ReadLittleEndian(bytes, at, 4));
}

// The last end record in `tail` whose comment fits in what follows it.
std::optional<qsizetype> findEndRecord(QByteArrayView tail)
{
    // The scan runs backwards from the last place a 22-byte record fits, so the first match is the
    // record nearest the end. A match must also leave room for the comment whose length sits at
    // +20. For example, in a 100-byte tail a candidate at 70 with an 8-byte comment passes
    // (70+22+8=100), but one with a 9-byte comment is skipped and the scan goes on at 69.
    for (qsizetype at = tail.size() - kEndRecordSize; at >= 0; --at) {
        if (le32(tail, at) == kEndRecordSignature &&
            at + kEndRecordSize + le16(tail, at + 20) <= tail.size())
            return at;
    }
    // A tail shorter than one record never enters the loop and ends here.
    return std::nullopt;
}

// Replaces the 32-bit fields that say "see the zip64 block" with that block's values, in the
// order the format fixes: uncompressed size, compressed size, local header offset.
bool applyZip64Extra(QByteArrayView extra, ZipEntry& entry)
{
    // Only a 32-bit field at its maximum value has a replacement in the zip64 block.
    const bool needUncompressed = entry.uncompressedSize == kMax32;
    const bool needCompressed = entry.compressedSize == kMax32;
    const bool needOffset = entry.localHeaderOffset == kMax32;
    if (!needUncompressed && !needCompressed && !needOffset)
        return true;
    // Each extra block is a 2-byte id and a 2-byte size followed by its data; a block whose size
    // runs past the field ends the walk.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = le16(extra, at);
        const qsizetype size = le16(extra, at + 2);
        const qsizetype data = at + 4;
        if (data + size > extra.size())
            break;
        if (id != kZip64ExtraId) {
            at = data + size;
            continue;
        }
        qsizetype next = data;
        for (auto [needed, field] : {std::pair{needUncompressed, &entry.uncompressedSize},
                                     std::pair{needCompressed, &entry.compressedSize},
                                     std::pair{needOffset, &entry.localHeaderOffset}}) {
            if (!needed)
                continue;
            // Only the needed fields are stored, in this order. If just the uncompressed size and
            // the offset are needed, they are read at data and data+8, so a 16-byte block is
            // enough.
            if (next + 8 > data + size)
                return false;
            *field = ReadLittleEndian(extra, next, 8);
            next += 8;
        }
        return true;
    }
    // The caller counts an entry that gets false here as unreadable.
    return false; // the header promises a zip64 block that is not there
}

// Marks every entry whose data span meets one that an earlier-placed entry already covers.
// A span is at least the local header and the compressed data.
void markSharedData(std::vector<ZipEntry>& entries)
{
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort is stable, so entries at the same offset stay in directory order and the first of
    // them keeps the data while the rest are marked.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    quint64 coveredUntil = 0;
    bool first = true;
    for (const size_t i : order) {
        ZipEntry& entry = entries[i];
        const quint64 start = entry.localHeaderOffset;
        // Name and extra lengths are left out, so this end is a lower bound of the span.
        const quint64 end = start + kZipLocalHeaderSize + entry.compressedSize;
        // A marked entry does not extend the coverage. For example, A at 0 with 100 compressed
        // bytes covers up to 130; B at 120 is marked, C at 130 is not.
        if (!first && start < coveredUntil) {
            entry.sharesData = true;
            continue;
        }
        first = false;
        // If the addition wraps past the top, end falls below start; start+1 still covers the
        // header's first byte.
        coveredUntil = std::max(end, start + 1);
    }
}

} // namespace

std::optional<ZipDirectoryLocation> LocateCentralDirectory(QByteArrayView tail, quint64 fileSize,
                                                           const ZipReadAt& readAt)
{
    // This check also keeps the subtraction that gives tailStart from going below zero.
    if (static_cast<quint64>(tail.size()) > fileSize)
        return std::nullopt;
    const std::optional<qsizetype> end = findEndRecord(tail);
    if (!end)
        return std::nullopt;
    const quint64 tailStart = fileSize - static_cast<quint64>(tail.size());
    const quint64 endAt = tailStart + static_cast<quint64>(*end);

    ZipDirectoryLocation location;
    // The record holds the total entry count at +10, the directory size at +12 and its offset at
    // +16.
    location.entryCount = le16(tail, *end + 10);
    location.size = le32(tail, *end + 12);
    location.offset = le32(tail, *end + 16);
    quint64 directoryEnd = endAt;

    const qsizetype locator = *end - kZip64LocatorSize;
    // A zip64 locator is 20 bytes long and lies immediately before the end record.
    if (locator >= 0 && le32(tail, locator) == kZip64LocatorSignature) {
        // The zip64 record can lie before the tail, so it is fetched through readAt.
        const quint64 recordAt = ReadLittleEndian(tail, locator + 8, 8);
        const QByteArray record = readAt(recordAt, kZip64EndRecordSize);
        if (record.size() < kZip64EndRecordSize || le32(record, 0) != kZip64EndRecordSignature)
            return std::nullopt;
        location.entryCount = ReadLittleEndian(record, 32, 8);
        location.size = ReadLittleEndian(record, 40, 8);
        location.offset = ReadLittleEndian(record, 48, 8);
        // The zip64 record follows the directory, so that is where the directory ends.
        directoryEnd = recordAt;
    } else if (location.size == kMax32 || location.offset == kMax32) {
        return std::nullopt; // a zip64 archive whose locator is gone
    }

    // The directory ends where the end records begin; anything before the offset it names
    // is a prefix such as a self-extractor's program.
    if (location.size > directoryEnd || location.offset > directoryEnd - location.size)
        return std::nullopt;
    // For example, a 1000-byte directory ending at 5000 whose stated offset is 3000 gives a prefix
    // of 1000 and a real offset of 4000.
    location.prefix = directoryEnd - location.size - location.offset;
    location.offset += location.prefix;
    return location;
}

ZipCatalogue ParseCentralDirectory(QByteArrayView directory, const ZipDirectoryLocation& location)
{
    ZipCatalogue catalogue;
    catalogue.centralDirectoryOffset = location.offset;
    qsizetype at = 0;
    // The walk stops at the first header that lacks its signature or its fixed 46 bytes.
    while (at + kCentralHeaderSize <= directory.size() &&
           le32(directory, at) == kCentralHeaderSignature) {
        const qsizetype nameSize = le16(directory, at + 28);
        const qsizetype extraSize = le16(directory, at + 30);
        const qsizetype commentSize = le16(directory, at + 32);
        // The variable parts (name at +28, extra at +30, comment at +32) must all fit; a header
        // that overruns them ends the walk.
        const qsizetype next = at + kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (next > directory.size())
            break;
        ZipEntry entry;
        // The index counts only the entries kept so far.
        entry.index = static_cast<qsizetype>(catalogue.entries.size());
        entry.versionMadeBy = le16(directory, at + 4);
        entry.flags = le16(directory, at + 8);
        entry.method = le16(directory, at + 10);
        entry.dosDateTime = (quint32{le16(directory, at + 14)} << 16) | le16(directory, at + 12);
        entry.crc32 = le32(directory, at + 16);
        entry.compressedSize = le32(directory, at + 20);
        entry.uncompressedSize = le32(directory, at + 24);
        entry.externalAttributes = le32(directory, at + 38);
        entry.localHeaderOffset = le32(directory, at + 42);
        entry.storedName = directory.sliced(at + kCentralHeaderSize, nameSize).toByteArray();
        const QByteArrayView extra =
            directory.sliced(at + kCentralHeaderSize + nameSize, extraSize);
        // The position moves on before the zip64 check, so a rejected header is skipped and the
        // walk continues.
        at = next;
        if (!applyZip64Extra(extra, entry)) {
            ++catalogue.unreadableEntries;
            continue;
        }
        // This comes after zip64 resolution, which may replace the offset.
        entry.localHeaderOffset += location.prefix;
        entry.name = DecodeEntryName(entry.storedName, entry.flags & kUtf8NameFlag);
        catalogue.entries.push_back(std::move(entry));
    }
    // With a count of 10 and 8 entries seen, 2 are unreadable. With damage, a count of 5 and 8
    // seen, max(5, 9) - 8 gives 1.
    const quint64 seen = catalogue.entries.size() + catalogue.unreadableEntries;
    const bool damaged = at < directory.size();
    // More entries than counted is a count that wrapped at 65,535 without zip64 records, no
    // damage; bytes left over, or fewer entries than counted, are.
    if (damaged)
        catalogue.unreadableEntries += std::max<quint64>(location.entryCount, seen + 1) - seen;
    else if (location.entryCount > seen)
        catalogue.unreadableEntries += location.entryCount - seen;
    // Marking waits until every entry is in, so every offset can be compared.
    markSharedData(catalogue.entries);
    return catalogue;
}
