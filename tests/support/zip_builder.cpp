#include "support/zip_builder.h"

#include <QFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace {

constexpr quint32 kDosHost = 0;
constexpr quint32 kUnixHost = 3;
constexpr quint32 kVersion = 20; // 2.0: deflate, directories

zip_fileinfo fileInfo(const ZipEntryOptions& options)
{
    zip_fileinfo info{};
    const QDate date = options.modified.date();
    const QTime time = options.modified.time();
    info.tmz_date.tm_year = static_cast<uInt>(date.year());
    info.tmz_date.tm_mon = static_cast<uInt>(date.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(date.day());
    info.tmz_date.tm_hour = static_cast<uInt>(time.hour());
    info.tmz_date.tm_min = static_cast<uInt>(time.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(time.second());
    info.external_fa = options.dosAttributes;
    if (options.unixMode)
        info.external_fa |= *options.unixMode << 16;
    return info;
}

quint32 versionMadeBy(const ZipEntryOptions& options)
{
    const quint32 host =
        options.hostSystem ? *options.hostSystem : (options.unixMode ? kUnixHost : kDosHost);
    return (host << 8) | kVersion;
}

struct StoredData
{
    qint64 offset = -1;
    qint64 size = 0;
};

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
    options.dosAttributes |= 0x10;
    const bool unix = options.unixMode || (options.hostSystem && *options.hostSystem == kUnixHost);
    if (unix && !options.unixMode)
        options.unixMode = 040755;
    return addFile(name, {}, options);
}

ZipBuilder& ZipBuilder::addSymlink(const QByteArray& name, const QByteArray& target)
{
    ZipEntryOptions options;
    options.unixMode = 0120777;
    return addFile(name, target, options);
}

bool ZipBuilder::save(const QString& path) const
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Entry& entry : m_entries) {
        const ZipEntryOptions& o = entry.options;
        const zip_fileinfo info = fileInfo(o);
        const char* password = o.password.isEmpty() ? nullptr : o.password.constData();
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()),
                                static_cast<uInt>(entry.data.size()));
        ok = ok && zipOpenNewFileInZip4_64(
                       zip, entry.name.constData(), &info, o.localExtra.constData(),
                       static_cast<uInt>(o.localExtra.size()), o.centralExtra.constData(),
                       static_cast<uInt>(o.centralExtra.size()), nullptr, o.stored ? 0 : Z_DEFLATED,
                       o.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                       Z_DEFAULT_STRATEGY, password, crc, versionMadeBy(o), 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.data.constData(),
                                       static_cast<unsigned>(entry.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

QByteArray ZipBuilder::extendedTimestamp(quint8 flags, std::initializer_list<quint32> times)
{
    QByteArray block;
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
    if (data.offset < 0 || skip + count > data.size || !file.open(QIODevice::ReadWrite) ||
        !file.seek(data.offset + skip))
        return false;
    // 0xFF bytes make an invalid deflate block type early on and wrong bytes anywhere else.
    return file.write(QByteArray(count, '\xFF')) == count;
}
