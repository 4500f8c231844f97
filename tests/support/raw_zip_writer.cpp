/*
 * Builds a stored zip archive by hand in three passes: each entry's local header and data are
 * written in order while their start offsets are collected, then a central directory is built from
 * those offsets, then the end records point at that directory. The `offsets` vector runs parallel
 * to `entries`, one slot per entry, and is the only state the passes share. Per-entry `zip64` and
 * the archive-wide `zip64End` are independent, so tests can mix zip64 entries with a classic end
 * record or the reverse.
 */
#include "raw_zip_writer.h"

#include <QFile>

#include <zlib.h>

namespace {

// A size or offset field of all ones tells a zip reader that the real value sits in the entry's
// zip64 extra block.
constexpr quint32 kMax32 = 0xFFFFFFFF;

// Appends `value` little-endian, lowest byte first; put(out, 0x1234, 2) appends 0x34 then 0x12.
void put(QByteArray& out, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The zlib CRC-32 of the data, written into both the local and the central header of an entry.
quint32 crcOf(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// One fixed timestamp for every entry, so the same entries always give the same bytes.
constexpr quint32 kDosTime = (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5);

} // namespace

bool WriteRawZip(const QString& path, const std::vector<RawZipEntry>& entries, bool zip64End)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One offset per entry at the same index as `entries`, including entries that share another
    // entry's data.
    std::vector<quint64> offsets;
    for (const RawZipEntry& e : entries) {
        // Uses `.at`, so `sameDataAs` must name an earlier entry: a later index has no offset yet
        // and throws. No local header or data is written for this entry; only its central entry
        // appears, pointing at the other one's header.
        if (e.sameDataAs) {
            offsets.push_back(offsets.at(*e.sameDataAs));
            continue;
        }
        // Seeking past the current end leaves a gap before this header, and the recorded offset is
        // wherever the seek landed.
        if (e.placeAt && !file.seek(static_cast<qint64>(*e.placeAt)))
            return false;
        offsets.push_back(static_cast<quint64>(file.pos()));
        QByteArray local;
        put(local, 0x04034b50, 4);
        // Version needed: 45 for zip64 entries, 20 otherwise.
        put(local, e.zip64 ? 45 : 20, 2);
        put(local, 0, 2); // flags
        put(local, 0, 2); // stored
        put(local, kDosTime, 4);
        put(local, crcOf(e.data), 4);
        // Compressed and uncompressed sizes are equal because every entry is stored.
        put(local, e.zip64 ? kMax32 : static_cast<quint64>(e.data.size()), 4);
        put(local, e.zip64 ? kMax32 : static_cast<quint64>(e.data.size()), 4);
        put(local, static_cast<quint64>(e.name.size()), 2);
        // Extra length 20 is the zip64 block: 2-byte id, 2-byte length, and two 8-byte sizes.
        put(local, e.zip64 ? 20 : 0, 2);
        local += e.name;
        if (e.zip64) {
            // Zip64 extra block id 0x0001 with 16 data bytes: the two real sizes.
            put(local, 0x0001, 2);
            put(local, 16, 2);
            put(local, static_cast<quint64>(e.data.size()), 8);
            put(local, static_cast<quint64>(e.data.size()), 8);
        }
        if (file.write(local) != local.size() || file.write(e.data) != e.data.size())
            return false;
    }

    // The directory starts where the last write ended, which follows a placed entry's data too.
    const quint64 directoryAt = static_cast<quint64>(file.pos());
    QByteArray directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawZipEntry& e = entries[i];
        put(directory, 0x02014b50, 4);
        put(directory, e.versionMadeBy, 2);
        put(directory, e.zip64 ? 45 : 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, kDosTime, 4);
        put(directory, crcOf(e.data), 4);
        put(directory, e.zip64 ? kMax32 : static_cast<quint64>(e.data.size()), 4);
        put(directory, e.zip64 ? kMax32 : static_cast<quint64>(e.data.size()), 4);
        put(directory, static_cast<quint64>(e.name.size()), 2);
        // 28 is 4 header bytes plus 24: two sizes and the offset.
        put(directory, e.zip64 ? 28 : 0, 2);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, e.externalAttributes, 4);
        // Under zip64 the offset moves into the extra block. For a `sameDataAs` entry it is the
        // other entry's header offset.
        put(directory, e.zip64 ? kMax32 : offsets[i], 4);
        directory += e.name;
        if (e.zip64) {
            put(directory, 0x0001, 2);
            put(directory, 24, 2);
            put(directory, static_cast<quint64>(e.data.size()), 8);
            put(directory, static_cast<quint64>(e.data.size()), 8);
            put(directory, offsets[i], 8);
        }
    }
    QByteArray end;
    const quint64 count = entries.size();
    const quint64 size = static_cast<quint64>(directory.size());
    // The zip64 end record sits right after the directory, and a locator giving its position
    // follows it.
    if (zip64End) {
        const quint64 recordAt = directoryAt + size;
        put(end, 0x06064b50, 4);
        // 44 is the record's length without its 4-byte signature and this 8-byte field: 56 - 12.
        put(end, 44, 8);
        put(end, 45, 2);
        put(end, 45, 2);
        put(end, 0, 4);
        put(end, 0, 4);
        put(end, count, 8);
        put(end, count, 8);
        put(end, size, 8);
        put(end, directoryAt, 8);
        // Locator: disk 0, the record's offset, and a total of 1 disk.
        put(end, 0x07064b50, 4);
        put(end, 0, 4);
        put(end, recordAt, 8);
        put(end, 1, 4);
    }
    // The classic end record always comes last. With `zip64End`, its counts, size and offset are
    // all-ones markers that send readers to the zip64 record.
    put(end, 0x06054b50, 4);
    put(end, 0, 2);
    put(end, 0, 2);
    put(end, zip64End ? 0xFFFF : count, 2);
    put(end, zip64End ? 0xFFFF : count, 2);
    put(end, zip64End ? kMax32 : size, 4);
    put(end, zip64End ? kMax32 : directoryAt, 4);
    put(end, 0, 2);
    return file.write(directory) == directory.size() && file.write(end) == end.size();
}
