#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// An entry's times in seconds since 1970-01-01 UTC; absent ones are left as the system sets
// them. Linux keeps no settable creation time, but it is carried for completeness.
struct EntryTimes
{
    std::optional<qint64> lastWrite;
    std::optional<qint64> lastAccess;
    std::optional<qint64> creation;

    bool operator==(const EntryTimes&) const = default;
};

// An MS-DOS date and time (date in the high 16 bits), read as local time. None when the
// fields do not form a real date and time.
std::optional<qint64> DosDateTimeToUnix(quint32 dosDateTime);

// The times of the first extended timestamp block ("UT", 0x5455) in an extra field: a flags
// byte, then a little-endian 32-bit count of seconds for each of last-write (bit 0),
// last-access (bit 1) and creation (bit 2) whose flag is set. Empty when there is no block.
EntryTimes ExtendedTimestamp(QByteArrayView extraField);

// The DOS date and time for all three times, each replaced by the local header's extended
// timestamp where that holds one.
EntryTimes ResolveEntryTimes(quint32 dosDateTime, QByteArrayView localExtraField);
