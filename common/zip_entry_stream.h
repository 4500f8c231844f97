#pragma once

#include "zip_archive.h"

#include <QByteArray>

#include <memory>
#include <span>

// Reads one entry's data, inflated and checked: the local header is read and checked against
// the archive's bounds, then the data comes in pieces. Holds its own inflate state, so that
// workers on one archive each read their own entry.
class ZipEntryStream
{
public:
    // `input` is scratch space for compressed bytes, reused across entries.
    ZipEntryStream(const ZipArchive& archive, const ZipEntry& entry, std::span<char> input);
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // False when the entry cannot be read at all: no local header where the directory says,
    // data outside the archive, encryption, or a method other than stored and deflated.
    bool isOpen() const { return m_open; }
    // The local header's extra field.
    const QByteArray& localExtraField() const { return m_localExtra; }

    // Fills `out` with the next piece of data; the count, 0 at the end, -1 when the data is
    // damaged or longer than the entry says.
    qint64 read(std::span<char> out);
    // True when the data ran to exactly the entry's size and matched its checksum.
    bool finishedIntact() const;

private:
    qint64 readStored(std::span<char> out);
    qint64 readDeflated(std::span<char> out);

    struct Inflater;

    const ZipArchive& m_archive;
    const ZipEntry& m_entry;
    std::span<char> m_input;
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_localExtra;
    quint64 m_dataOffset = 0; // next compressed byte to fetch
    quint64 m_dataLeft = 0;   // compressed bytes not fetched yet
    quint64 m_produced = 0;   // uncompressed bytes handed out
    quint32 m_crc = 0;
    bool m_open = false;
    bool m_ended = false; // the deflate stream said it is complete
};
