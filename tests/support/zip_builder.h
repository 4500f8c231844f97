#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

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
    // The MS-DOS date and time, local wall-clock time with two-second steps.
    QDateTime modified = QDateTime(QDate(2021, 6, 15), QTime(10, 20, 30));
    QByteArray localExtra;   // the local header's extra field, verbatim
    QByteArray centralExtra; // the central header's extra field, verbatim
    bool stored = false;     // stored as is instead of deflated
    QByteArray password;     // non-empty: traditional PKWARE encryption
};

// Builds zip archives for tests, entry by entry, with the exact names, modes and extra fields
// that a case needs.
class ZipBuilder
{
public:
    ZipBuilder& addFile(const QByteArray& name, const QByteArray& data,
                        const ZipEntryOptions& options = {});
    // A directory entry: the directory bit of the options' host (Unix 040755 unless a mode is
    // given). The name is kept as given, normally ending with '/'.
    ZipBuilder& addDirectory(const QByteArray& name, ZipEntryOptions options = {});
    // A Unix symbolic link (mode 0120777) whose data is the link text.
    ZipBuilder& addSymlink(const QByteArray& name, const QByteArray& target);

    // Writes the archive; false when minizip refused something.
    bool save(const QString& path) const;

    // An extended timestamp ("UT") extra block: the flags byte, then the given times in
    // order, each as four little-endian bytes.
    static QByteArray extendedTimestamp(quint8 flags, std::initializer_list<quint32> times);
    // Overwrites `count` bytes of the stored data of the entry at `index` (in archive
    // order), starting `skip` bytes in, with a pattern unlike deflate output. False when
    // there is no such entry or its data is shorter.
    static bool damageData(const QString& archivePath, int index, qint64 skip = 0,
                           qint64 count = 16);

private:
    struct Entry
    {
        QByteArray name;
        QByteArray data;
        ZipEntryOptions options;
    };
    std::vector<Entry> m_entries;
};
