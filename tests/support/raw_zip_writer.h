#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Writes zip archives byte by byte, for layouts no ordinary writer makes: zip64 records,
// entries far into a sparse file, central entries that point at another entry's data. Every
// entry is stored (not deflated).
struct RawZipEntry
{
    RawZipEntry(QByteArray entryName, QByteArray entryData)
        : name(std::move(entryName)), data(std::move(entryData))
    {
    }

    QByteArray name;
    QByteArray data;
    quint16 versionMadeBy = 0x031E;              // Unix host
    quint32 externalAttributes = 0100644u << 16; // a plain file, rw-r--r--
    bool zip64 = false;                          // sizes and offset in a zip64 extra block
    std::optional<quint64> placeAt;              // local header at this offset (a hole before it)
    std::optional<size_t> sameDataAs;            // no local entry of its own: points at that one's
};

// False when the file could not be written. `zip64End` adds the zip64 end records.
bool WriteRawZip(const QString& path, const std::vector<RawZipEntry>& entries, bool zip64End);
