#pragma once

#include "common/zip_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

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

    // Writes the archive; false when the writer refused something. Entries without a time
    // get defaultModified().
    bool save(const QString& path) const;

    // An extended timestamp ("UT") extra block: the flags byte, then the given times in
    // order, each as four little-endian bytes.
    // 2021-06-15 10:20:30, local time.
    static QDateTime defaultModified() { return QDateTime(QDate(2021, 6, 15), QTime(10, 20, 30)); }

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
        bool directory = false;
    };
    std::vector<Entry> m_entries;
};
