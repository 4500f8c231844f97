#include "zip_archive.h"

#include "common/paths_text.h"
#include "zip_file_io.h"
#include "zip_names.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kMaxCommentSize = 0xFFFF;

// True for an archive that is nothing but an end-of-central-directory record counting no
// entries (and maybe a comment). minizip takes a record found at offset 0 for no record at
// all, so it cannot open the archive that every zip tool writes for an empty set of files.
bool isEmptyArchive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndRecordSize ||
        file.size() > kEndRecordSize + kMaxCommentSize)
        return false;
    const QByteArray bytes = file.readAll();
    const auto at = [&bytes](qsizetype i) { return static_cast<quint8>(bytes[i]); };
    const qsizetype commentSize = at(20) | (at(21) << 8);
    for (qsizetype i = 4; i < 20; ++i) {
        if (at(i) != 0)
            return false; // disk numbers, entry counts, directory size and offset all zero
    }
    return bytes.startsWith("PK\x05\x06") && commentSize == bytes.size() - kEndRecordSize;
}

} // namespace

ZipArchive::ZipArchive(const QString& path)
{
    zlib_filefunc64_def functions = ReadAheadFileFunctions();
    m_file = unzOpen2_64(ToNarrowPath(path).constData(), &functions);
    if (!m_file)
        m_empty = isEmptyArchive(path);
}

ZipArchive::~ZipArchive()
{
    if (m_file)
        unzClose(m_file);
}

ZipCatalogue ZipArchive::readCatalogue()
{
    ZipCatalogue catalogue;
    unz_global_info64 global{};
    if (!m_file || unzGetGlobalInfo64(m_file, &global) != UNZ_OK)
        return catalogue;

    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        const int stepped = i == 0 ? unzGoToFirstFile(m_file) : unzGoToNextFile(m_file);
        ZipEntry entry;
        entry.index = static_cast<qsizetype>(i);
        unz_file_info64 info{};
        if (stepped != UNZ_OK || unzGetFilePos64(m_file, &entry.position) != UNZ_OK ||
            unzGetCurrentFileInfo64(m_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            // Headers are found only by walking; the count may be damaged too, so the rest
            // is counted, not visited.
            catalogue.unreadableEntries += global.number_entry - i;
            break;
        }
        QByteArray name(static_cast<qsizetype>(info.size_filename) + 1, '\0');
        if (unzGetCurrentFileInfo64(m_file, &info, name.data(), static_cast<uLong>(name.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK) {
            ++catalogue.unreadableEntries;
            continue;
        }
        name.chop(1);
        entry.name = DecodeEntryName(name);
        entry.versionMadeBy = static_cast<quint16>(info.version);
        entry.externalAttributes = static_cast<quint32>(info.external_fa);
        entry.dosDateTime = static_cast<quint32>(info.dosDate);
        entry.flags = static_cast<quint32>(info.flag);
        entry.uncompressedSize = info.uncompressed_size;
        catalogue.entries.push_back(std::move(entry));
    }
    return catalogue;
}

bool ZipArchive::goTo(const ZipEntry& entry)
{
    return m_file && unzGoToFilePos64(m_file, &entry.position) == UNZ_OK;
}
