/*
 * Converts a version text to a saturated signed 32-bit number, so that version texts compare as
 * integers.
 */
#include "version_number.h"

#include <algorithm>
#include <limits>

qint32 VersionNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    constexpr qint64 kMin = std::numeric_limits<qint32>::min();
    qint64 value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Capping at 2147483648, one past the maximum, keeps the 64-bit value from overflowing on
        // long digit runs: "-2147483648" stays exact, and "99999999999" clamps to 2147483647.
        if (value > -kMin)
            value = -kMin; // enough to saturate either way
    }
    if (negative)
        value = -value;
    return static_cast<qint32>(std::clamp(value, kMin, kMax));
}
