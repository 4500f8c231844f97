#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Longest entry name, in UTF-16 units, that the extraction accepts (MAX_PATH less one).
inline constexpr qsizetype kMaxEntryNameLength = 259;

// The stored name bytes as text, up to the first zero byte: UTF-8 when the entry says so
// (`utf8Flag`) or the bytes are valid UTF-8, code page 936 otherwise, as archives made on
// Chinese Windows store them. A byte that forms no character is written as %XX, so that
// different stored names stay different. None when the text is longer than
// kMaxEntryNameLength.
std::optional<QString> DecodeEntryName(QByteArrayView stored, bool utf8Flag);

// What a stored name points at, decided on its bytes alone: two entries write the same file
// only when these agree. Decoding can give two different stored names the same text; such
// entries must not overwrite each other.
QString StoredNameIdentity(QByteArrayView stored);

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
