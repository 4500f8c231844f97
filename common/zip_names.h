#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Longest entry name, in UTF-16 units, that the extraction accepts (MAX_PATH less one).
inline constexpr qsizetype kMaxEntryNameLength = 259;

// The stored name bytes as UTF-8 text, up to the first zero byte (malformed sequences become
// U+FFFD). None when the text is longer than kMaxEntryNameLength.
std::optional<QString> DecodeEntryName(QByteArrayView stored);

// Strips drive prefixes, leading separators and climbing sequences ("..\", "/../" and the
// like), one rule at a time from the first, until none applies. Both '\' and '/' separate
// levels.
QString CleanEntryName(const QString& name);

// The levels of a cleaned name, top-down, without empty, "." and ".." levels, so that joining
// them below a directory can never leave it.
QStringList EntryLevels(const QString& cleanedName);

// The levels of a file entry's cleaned name, the file name last. None when the text after the
// last separator cannot name a file (empty, "." or "..").
std::optional<QStringList> FileEntryLevels(const QString& cleanedName);
