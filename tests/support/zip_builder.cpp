/*
 * Collects entries in order and hands them to ZipWriter only when save() runs, so a test can set
 * exact names, Unix modes and times first. The static helpers work on bytes: extendedTimestamp()
 * builds an extra field for the options, and damageData() reopens a finished archive with minizip
 * to overwrite one entry's stored data.
 */
#include "support/zip_builder.h"

#include <QFile>

#include <minizip/unzip.h>
#include <zlib.h>

namespace {

struct StoredData
{
    qint64 offset = -1;
    qint64 size = 0;
};

// Gives where the entry's stored bytes start in the file, and their length. The offset stays -1 if
// the archive cannot be opened, if `index` is past the last entry or if the entry cannot be
// opened. The stream position is read after unzOpenCurrentFile, which has moved past the local
// header.
StoredData locateData(const QString& archivePath, int index)
{
    StoredData data;
    unzFile zip = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!zip)
        return data;
    unz_file_info64 info{};
    bool found = unzGoToFirstFile(zip) == UNZ_OK;
    for (int i = 0; found && i < index; ++i)
        found = unzGoToNextFile(zip) == UNZ_OK;
    if (found &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        data.offset = static_cast<qint64>(unzGetCurrentFileZStreamPos64(zip));
        data.size = static_cast<qint64>(info.compressed_size);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

} // namespace

ZipBuilder& ZipBuilder::addFile(const QByteArray& name, const QByteArray& data,
                                const ZipEntryOptions& options)
{
    m_entries.push_back({name, data, options});
    return *this;
}

ZipBuilder& ZipBuilder::addDirectory(const QByteArray& name, ZipEntryOptions options)
{
    m_entries.push_back({name, {}, std::move(options), true});
    return *this;
}

ZipBuilder& ZipBuilder::addSymlink(const QByteArray& name, const QByteArray& target)
{
    ZipEntryOptions options;
    // The symbolic-link type bits with permissions 0777; the link text travels as the entry's
    // data.
    options.unixMode = 0120777;
    return addFile(name, target, options);
}

bool ZipBuilder::save(const QString& path) const
{
    ZipWriter zip(path);
    bool ok = true;
    for (const Entry& entry : m_entries) {
        ZipEntryOptions options = entry.options;
        if (!options.modified.isValid())
            options.modified = defaultModified();
        // Once one entry fails, `ok` short-circuits: no later entry reaches the writer and
        // commit() is not called.
        ok = ok && (entry.directory ? zip.addDirectory(entry.name, options)
                                    : zip.addData(entry.name, entry.data, options));
    }
    return ok && zip.commit();
}

QByteArray ZipBuilder::extendedTimestamp(quint8 flags, std::initializer_list<quint32> times)
{
    QByteArray block;
    // One flags byte plus four bytes per time: two times give 9, so the whole block is 4 + 9 = 13
    // bytes.
    const auto dataSize = static_cast<quint16>(1 + 4 * times.size());
    block.append("UT", 2);
    block.append(static_cast<char>(dataSize & 0xFF));
    block.append(static_cast<char>(dataSize >> 8));
    block.append(static_cast<char>(flags));
    for (const quint32 t : times) {
        for (int shift = 0; shift < 32; shift += 8)
            block.append(static_cast<char>((t >> shift) & 0xFF));
    }
    return block;
}

bool ZipBuilder::damageData(const QString& archivePath, int index, qint64 skip, qint64 count)
{
    const StoredData data = locateData(archivePath, index);
    QFile file(archivePath);
    // The damaged span must lie inside the stored data: with size 100, skip 90 and count 16 this
    // returns false without writing.
    if (data.offset < 0 || skip + count > data.size || !file.open(QIODevice::ReadWrite) ||
        !file.seek(data.offset + skip))
        return false;
    // 0xFF bytes make an invalid deflate block type early on and wrong bytes anywhere else.
    return file.write(QByteArray(count, '\xFF')) == count;
}
