#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// How one entry is stored. By default an entry comes from an MS-DOS host with the archive
// attribute and is deflated.
struct ZipEntryOptions
{
    // A full Unix mode (type and permission bits, 0100755 say); makes the host Unix (3).
    std::optional<quint32> unixMode;
    // MS-DOS attribute bits for the low byte of the external attributes (0x01 read-only,
    // 0x10 directory, 0x20 archive).
    quint32 dosAttributes = 0x20;
    // Overrides the host byte of the version-made-by field (11 for NTFS, say).
    std::optional<quint8> hostSystem;
    // The MS-DOS date and time, local wall-clock time with two-second steps; clamped to the
    // years the format can hold (1980-2107). Invalid: 1980-01-01.
    QDateTime modified;
    QByteArray localExtra;   // the local header's extra field, verbatim
    QByteArray centralExtra; // the central header's extra field, verbatim
    bool stored = false;     // stored as is instead of deflated
    bool utf8Name = false;   // sets the flag that declares the name UTF-8
    QByteArray password;     // non-empty: traditional PKWARE encryption (to test readers)
};

// Writes one zip archive entry by entry. Nothing appears under the archive's name until
// commit() has written, flushed and renamed the whole of it; a writer dropped before that
// leaves no file behind.
class ZipWriter
{
public:
    // Called with the bytes read so far of the file being added.
    using FileProgress = std::function<void(qint64 done)>;

    explicit ZipWriter(QString path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool addData(const QByteArray& name, const QByteArray& data,
                 const ZipEntryOptions& options = {});
    // Streams a file from disk into the archive; large files get zip64 sizes.
    bool addFile(const QByteArray& name, const QString& sourcePath,
                 const ZipEntryOptions& options = {}, const FileProgress& progress = {});
    // A folder entry: the name as given (normally ending with '/'), the directory bit set.
    bool addDirectory(const QByteArray& name, ZipEntryOptions options = {});

    // Finishes the archive and moves it to its name; false, with nothing left behind, when
    // anything failed along the way.
    bool commit();

    // What went wrong first, for a message.
    QString error() const { return m_error; }

private:
    bool ensureOpen();
    // `crc` of the data to come: encryption needs it up front, other entries ignore it.
    bool openEntry(const QByteArray& name, const ZipEntryOptions& options, bool large,
                   unsigned long crc);
    bool writeChunk(const char* data, qint64 size);
    bool closeEntry();
    bool fail(const QString& what);
    void discard();

    QString m_path;
    QString m_tempPath;
    void* m_zip = nullptr;
    bool m_failed = false;
    QString m_error;
};
