#include "zip_names.h"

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

} // namespace

std::optional<QString> DecodeEntryName(QByteArrayView stored)
{
    const qsizetype zero = stored.indexOf('\0');
    const QString text = QString::fromUtf8(zero >= 0 ? stored.first(zero) : stored);
    if (text.size() > kMaxEntryNameLength)
        return std::nullopt;
    return text;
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
