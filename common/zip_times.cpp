/*
 * Turns an entry's two time sources into seconds since the epoch: the packed MS-DOS date and time
 * through mktime as local time, and the extended timestamp extra block read directly.
 * ResolveEntryTimes merges the two field by field.
 */
#include "zip_times.h"

#include "zip_bytes.h"

#include <ctime>

namespace {

constexpr quint16 kExtendedTimestampId = 0x5455;

} // namespace

std::optional<qint64> DosDateTimeToUnix(quint32 dosDateTime)
{
    const quint32 date = dosDateTime >> 16;
    const quint32 time = dosDateTime & 0xFFFF;
    std::tm fields{};
    // Seven year bits count from 1980 and tm_year from 1900, hence +80; months are stored from 1,
    // seconds in two-second steps, so a field of 31 means 62.
    fields.tm_year = static_cast<int>(date >> 9) + 80;
    fields.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    fields.tm_mday = static_cast<int>(date & 0x1F);
    fields.tm_hour = static_cast<int>(time >> 11);
    fields.tm_min = static_cast<int>((time >> 5) & 0x3F);
    fields.tm_sec = static_cast<int>(time & 0x1F) * 2;
    fields.tm_isdst = -1;
    // A copy, since mktime normalises its argument and the comparison needs the fields as stored.
    std::tm normalised = fields;
    const std::time_t seconds = std::mktime(&normalised);
    // mktime quietly rolls "February 30" or "25:00" over; such fields are no real moment.
    // The hour may move only across a daylight-saving gap.
    const bool sameDay = normalised.tm_year == fields.tm_year &&
                         normalised.tm_mon == fields.tm_mon && normalised.tm_mday == fields.tm_mday;
    // Checked on the raw fields because minutes of 60 or more roll into the next hour and may
    // leave the day unchanged.
    const bool validClock = fields.tm_hour < 24 && fields.tm_min < 60 && fields.tm_sec < 60;
    if (seconds == static_cast<std::time_t>(-1) || !sameDay || !validClock)
        return std::nullopt;
    return static_cast<qint64>(seconds);
}

EntryTimes ExtendedTimestamp(QByteArrayView extraField)
{
    EntryTimes times;
    qsizetype at = 0;
    while (at + 4 <= extraField.size()) {
        const quint64 id = ReadLittleEndian(extraField, at, 2);
        const auto size = static_cast<qsizetype>(ReadLittleEndian(extraField, at + 2, 2));
        const qsizetype data = at + 4;
        if (data + size > extraField.size())
            break; // a block that runs past the field is damage, not data
        if (id != kExtendedTimestampId) {
            at = data + size;
            continue;
        }
        // A block too short for its flags byte ends the search with no times.
        if (size < 1)
            break;
        const quint8 flags = static_cast<quint8>(extraField[data]);
        qsizetype next = data + 1;
        std::optional<qint64>* fields[] = {&times.lastWrite, &times.lastAccess, &times.creation};
        // Bits 0 to 2 match the order of `fields`; a clear flag leaves its time empty without
        // taking bytes.
        for (int bit = 0; bit < 3; ++bit) {
            if (!(flags & (1u << bit)))
                continue;
            // A flag without its four bytes promises more than the block holds.
            if (next + 4 > data + size)
                break;
            *fields[bit] = static_cast<qint64>(ReadLittleEndian(extraField, next, 4));
            next += 4;
        }
        break; // only the first such block counts
    }
    return times;
}

EntryTimes ResolveEntryTimes(quint32 dosDateTime, QByteArrayView localExtraField)
{
    const std::optional<qint64> dos = DosDateTimeToUnix(dosDateTime);
    const EntryTimes block = ExtendedTimestamp(localExtraField);
    return {block.lastWrite ? block.lastWrite : dos, block.lastAccess ? block.lastAccess : dos,
            block.creation ? block.creation : dos};
}
