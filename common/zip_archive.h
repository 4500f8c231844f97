#pragma once

#include "zip_catalogue.h"

#include <QByteArray>
#include <QString>

// An archive file opened for reading: its catalogue, and its bytes for any thread to read
// (positioned reads share no file offset).
class ZipArchive
{
public:
    explicit ZipArchive(const QString& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False when the file is not a readable zip archive.
    bool isReadable() const { return m_readable; }
    // Every entry that the central directory holds, in its order.
    const ZipCatalogue& catalogue() const { return m_catalogue; }

    // Reads up to `size` bytes at `offset` into `out`; the count read, or -1 on an error.
    qint64 readAt(char* out, qint64 size, quint64 offset) const;
    QByteArray readAt(quint64 offset, qsizetype size) const;
    quint64 size() const { return m_size; }

private:
    int m_fd = -1;
    quint64 m_size = 0;
    bool m_readable = false;
    ZipCatalogue m_catalogue;
};
