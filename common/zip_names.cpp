#include "zip_names.h"

#include "common/paths_text.h"

#include <array>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// A level that would stay where it is or climb out when used as a path component.
bool isUnusableLevel(QStringView level)
{
    return level.isEmpty() || level == u"." || level == u"..";
}

// Applies the first cleaning rule that fits; false when none does.
bool applyFirstRule(QString& name)
{
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) {
        name.remove(0, 2);
        return true;
    }
    if (!name.isEmpty() && isSeparator(name.at(0))) {
        name.remove(0, 1);
        return true;
    }
    // Checked in this order: the first sequence found decides how much is dropped.
    static constexpr std::array<QStringView, 4> kClimbs{u"\\..\\", u"\\../", u"/../", u"/..\\"};
    for (const QStringView climb : kClimbs) {
        const qsizetype at = name.indexOf(climb);
        if (at >= 0) {
            name.remove(0, at + climb.size());
            return true;
        }
    }
    if (name.size() >= 3 && name.startsWith(u"..") && isSeparator(name.at(2))) {
        name.remove(0, 3);
        return true;
    }
    return false;
}

QByteArrayView upToZero(QByteArrayView stored)
{
    const qsizetype zero = stored.indexOf('\0');
    return zero >= 0 ? stored.first(zero) : stored;
}

// Length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0.
qsizetype utf8SequenceAt(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<quint8>(bytes[i]); };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

bool isValidUtf8(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceAt(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void appendEscaped(QString& text, quint8 byte)
{
    text += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

QString decodeUtf8(QByteArrayView bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceAt(bytes, at);
        if (length == 0) {
            appendEscaped(text, static_cast<quint8>(bytes[at++]));
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(at, length));
        at += length;
    }
    return text;
}

bool isCp936Lead(quint8 byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

bool isCp936Trail(quint8 byte)
{
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Decodes a run of ASCII bytes and well-formed pairs; a pair the code page leaves unassigned
// is escaped like a byte that forms no character.
void appendCp936Run(QString& text, QByteArrayView run)
{
    const QString whole = FromAnsi(run);
    // The converter writes '?' for what it cannot decode; when every '?' is a real one, the
    // whole run decoded cleanly.
    if (whole.count(QLatin1Char('?')) == run.count('?')) {
        text += whole;
        return;
    }
    for (qsizetype at = 0; at < run.size();) {
        const qsizetype length = static_cast<quint8>(run[at]) < 0x80 ? 1 : 2;
        const QString character = FromAnsi(run.sliced(at, length));
        if (length == 1 || character != QLatin1String("?")) {
            text += character;
        } else {
            appendEscaped(text, static_cast<quint8>(run[at]));
            appendEscaped(text, static_cast<quint8>(run[at + 1]));
        }
        at += length;
    }
}

// Code page 936 as Chinese Windows writes names: ASCII, the euro sign 0x80, and pairs of a
// lead byte 0x81-0xFE and a trail byte 0x40-0xFE.
QString decodeCp936(QByteArrayView bytes)
{
    QString text;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            appendCp936Run(text, bytes.sliced(runStart, end - runStart));
    };
    for (qsizetype at = 0; at < bytes.size();) {
        const quint8 byte = static_cast<quint8>(bytes[at]);
        if (byte < 0x80) {
            ++at;
        } else if (isCp936Lead(byte) && at + 1 < bytes.size() &&
                   isCp936Trail(static_cast<quint8>(bytes[at + 1]))) {
            at += 2;
        } else {
            flush(at);
            if (byte == 0x80)
                text += QChar(0x20AC);
            else
                appendEscaped(text, byte);
            runStart = ++at;
        }
    }
    flush(bytes.size());
    return text;
}

} // namespace

std::optional<QString> DecodeEntryName(QByteArrayView stored, bool utf8Flag)
{
    const QByteArrayView bytes = upToZero(stored);
    const QString text = (utf8Flag || isValidUtf8(bytes)) ? decodeUtf8(bytes) : decodeCp936(bytes);
    if (text.size() > kMaxEntryNameLength)
        return std::nullopt;
    return text;
}

QString StoredNameIdentity(QByteArrayView stored)
{
    return EntryLevels(CleanEntryName(QString::fromLatin1(upToZero(stored))))
        .join(QLatin1Char('/'));
}

QString CleanEntryName(const QString& name)
{
    QString cleaned = name;
    while (applyFirstRule(cleaned)) {
    }
    return cleaned;
}

QStringList EntryLevels(const QString& cleanedName)
{
    QStringList levels;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= cleanedName.size(); ++i) {
        if (i < cleanedName.size() && !isSeparator(cleanedName.at(i)))
            continue;
        const QStringView level = QStringView(cleanedName).sliced(start, i - start);
        if (!isUnusableLevel(level))
            levels.append(level.toString());
        start = i + 1;
    }
    return levels;
}

std::optional<QStringList> FileEntryLevels(const QString& cleanedName)
{
    qsizetype last = cleanedName.size();
    while (last > 0 && !isSeparator(cleanedName.at(last - 1)))
        --last;
    if (isUnusableLevel(QStringView(cleanedName).sliced(last)))
        return std::nullopt;
    return EntryLevels(cleanedName);
}
