#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The unsigned little-endian number of `size` bytes (at most 8) at `at`, as zip records
// store every number. The caller has checked that the bytes are there.
inline quint64 ReadLittleEndian(QByteArrayView bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

// The fixed part of a local file header, before its name and extra field.
inline constexpr qsizetype kZipLocalHeaderSize = 30;
