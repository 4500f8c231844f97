/*
 * Builds a zip archive through minizip in a temporary file beside the target and moves it into
 * place only in commit(). ensureOpen creates the temporary on the first entry or on commit; each
 * entry then runs openEntry, writeChunk for each piece and closeEntry. Every failure goes through
 * fail(), which keeps the first message and sets m_failed so later calls return false. The
 * destructor removes whatever temporary is left.
 */
#include "zip_writer.h"

#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <minizip/zip.h>
#include <zlib.h>

namespace {

constexpr quint32 kDosHost = 0;
constexpr quint32 kUnixHost = 3;
constexpr quint32 kVersion = 20; // 2.0: deflate, directories
constexpr uLong kUtf8NameFlag = 0x800;
// One MiB per write, which also keeps each length within minizip's unsigned size argument.
constexpr qint64 kChunk = 1 << 20;
// Above this a file's sizes may not fit the classic 32-bit fields once stored.
constexpr qint64 kZip64Threshold = 0xFFFF0000LL;

zip_fileinfo fileInfo(const ZipEntryOptions& options)
{
    zip_fileinfo info{};
    // The format holds 1980 to 2107: earlier or invalid times become its first moment, later ones
    // 23:59:58 of its last day, since seconds go in two-second steps.
    QDateTime when =
        options.modified.isValid() ? options.modified : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    if (when.date().year() < 1980)
        when = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    if (when.date().year() > 2107)
        when = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    const QDate date = when.date();
    const QTime time = when.time();
    info.tmz_date.tm_year = static_cast<uInt>(date.year());
    info.tmz_date.tm_mon = static_cast<uInt>(date.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(date.day());
    info.tmz_date.tm_hour = static_cast<uInt>(time.hour());
    info.tmz_date.tm_min = static_cast<uInt>(time.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(time.second());
    info.external_fa = options.dosAttributes;
    // The Unix mode fills the high 16 bits: 0100644 becomes 0x81A40000 beside the DOS byte.
    if (options.unixMode)
        info.external_fa |= *options.unixMode << 16;
    return info;
}

quint32 versionMadeBy(const ZipEntryOptions& options)
{
    // An explicit host wins, else a Unix mode means host 3: (3 << 8) | 20 = 788.
    const quint32 host =
        options.hostSystem ? *options.hostSystem : (options.unixMode ? kUnixHost : kDosHost);
    return (host << 8) | kVersion;
}

} // namespace

ZipWriter::ZipWriter(QString path) : m_path(std::move(path)) {}

ZipWriter::~ZipWriter()
{
    discard();
}

bool ZipWriter::fail(const QString& what)
{
    // Later failures keep the first message; returning false lets callers write return fail(...).
    if (!m_failed)
        m_error = what;
    m_failed = true;
    return false;
}

void ZipWriter::discard()
{
    if (m_zip) {
        zipClose(static_cast<zipFile>(m_zip), nullptr);
        m_zip = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}

bool ZipWriter::ensureOpen()
{
    if (m_failed)
        return false;
    if (m_zip)
        return true;
    // A temporary name beside the archive, so that the final rename stays on one file system.
    const QFileInfo target(m_path);
    // The dot hides the name while it is written; QTemporaryFile only reserves a unique name and,
    // with auto-removal off, leaves the file for minizip to open anew.
    QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QStringLiteral(".XXXXXX"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        return fail(QStringLiteral("cannot create a file in %1: %2")
                        .arg(target.absolutePath(), reserve.errorString()));
    m_tempPath = reserve.fileName();
    reserve.close();
    m_zip = zipOpen64(QFile::encodeName(m_tempPath).constData(), APPEND_STATUS_CREATE);
    if (!m_zip)
        return fail(QStringLiteral("cannot write %1").arg(m_tempPath));
    return true;
}

bool ZipWriter::openEntry(const QByteArray& name, const ZipEntryOptions& options, bool large,
                          unsigned long crc)
{
    if (!ensureOpen())
        return false;
    // The header stores the name length in 16 bits; the message quotes at most 80 bytes.
    if (name.size() > 0xFFFF)
        return fail(QStringLiteral("a name longer than an archive can hold: %1")
                        .arg(QString::fromUtf8(name.left(80))));
    const zip_fileinfo info = fileInfo(options);
    const char* password = options.password.isEmpty() ? nullptr : options.password.constData();
    // Stored entries get method and level 0, deflated ones a raw stream (-MAX_WBITS) at the
    // default level; `large` sets the zip64 flag.
    const int result = zipOpenNewFileInZip4_64(
        static_cast<zipFile>(m_zip), name.constData(), &info, options.localExtra.constData(),
        static_cast<uInt>(options.localExtra.size()), options.centralExtra.constData(),
        static_cast<uInt>(options.centralExtra.size()), nullptr, options.stored ? 0 : Z_DEFLATED,
        options.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
        Z_DEFAULT_STRATEGY, password, crc, versionMadeBy(options),
        options.utf8Name ? kUtf8NameFlag : 0, large ? 1 : 0);
    if (result != ZIP_OK)
        return fail(QStringLiteral("cannot start the entry %1 (error %2)")
                        .arg(QString::fromUtf8(name))
                        .arg(result));
    return true;
}

bool ZipWriter::writeChunk(const char* data, qint64 size)
{
    if (zipWriteInFileInZip(static_cast<zipFile>(m_zip), data, static_cast<unsigned>(size)) !=
        ZIP_OK)
        return fail(QStringLiteral("cannot write %1 (disk full?)").arg(m_tempPath));
    return true;
}

bool ZipWriter::closeEntry()
{
    if (zipCloseFileInZip(static_cast<zipFile>(m_zip)) != ZIP_OK)
        return fail(QStringLiteral("cannot write %1 (disk full?)").arg(m_tempPath));
    return true;
}

bool ZipWriter::addData(const QByteArray& name, const QByteArray& data,
                        const ZipEntryOptions& options)
{
    // The CRC of the whole buffer is known before the entry opens, which is why only this path may
    // encrypt.
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    if (!openEntry(name, options, data.size() >= kZip64Threshold, crc))
        return false;
    // Empty data writes no chunk yet still opens and closes an entry, as addDirectory needs.
    for (qint64 at = 0; at < data.size(); at += kChunk) {
        if (!writeChunk(data.constData() + at, std::min(kChunk, data.size() - at)))
            return false;
    }
    return closeEntry();
}

bool ZipWriter::addDirectory(const QByteArray& name, ZipEntryOptions options)
{
    options.dosAttributes |= 0x10;
    const bool unix = options.unixMode || (options.hostSystem && *options.hostSystem == kUnixHost);
    // A Unix host with no mode gets 040755, the directory type with rwxr-xr-x; 0x10 above is the
    // MS-DOS directory bit.
    if (unix && !options.unixMode)
        options.unixMode = 040755;
    return addData(name, {}, options);
}

bool ZipWriter::addFile(const QByteArray& name, const QString& sourcePath,
                        const ZipEntryOptions& options, const FileProgress& progress)
{
    if (m_failed)
        return false;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));
    // openEntry gets a CRC of 0 here, as the file is not read ahead.
    if (!options.password.isEmpty())
        return fail(QStringLiteral("encrypted entries are written from memory only"));
    if (!openEntry(name, options, source.size() >= kZip64Threshold, 0))
        return false;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = source.read(buffer.data(), kChunk);
        if (got < 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));
        if (got == 0)
            break;
        if (!writeChunk(buffer.constData(), got))
            return false;
        done += got;
        // progress gets the running total, not the chunk size.
        if (progress)
            progress(done);
    }
    return closeEntry();
}

bool ZipWriter::commit()
{
    // Opening here too means a writer with no entries still produces an empty archive.
    if (!ensureOpen())
        return false;
    const int closed = zipClose(static_cast<zipFile>(m_zip), nullptr);
    // Nulled at once so discard below does not close the handle a second time.
    m_zip = nullptr;
    if (closed != ZIP_OK) {
        fail(QStringLiteral("cannot finish %1 (disk full?)").arg(m_tempPath));
        discard();
        return false;
    }
    // On disk before it takes the archive's name: a crash then leaves the old one or the new.
    if (!platform::flushToDisk(m_tempPath)) {
        fail(QStringLiteral("cannot flush %1").arg(m_tempPath));
        discard();
        return false;
    }
    // The archive gets owner read-write and read for group and others, whatever mode the temporary
    // was made with.
    QFile::setPermissions(m_tempPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::ReadOther);
    if (!platform::replaceFile(m_tempPath, m_path)) {
        fail(QStringLiteral("cannot move the archive to %1").arg(m_path));
        discard();
        return false;
    }
    // The temporary name is now the archive's, so the destructor must not remove it.
    m_tempPath.clear();
    return true;
}
