#pragma once

#include <QString>

#include <optional>

namespace platform {

// True when the path can be stat'ed, file or directory alike.
bool pathExists(const QString& path);

// Creates one directory level; the outcome is not reported, as callers check the
// effect where it matters.
void makeDirectory(const QString& path);

// True when `path` is a regular file that nobody may write (no write bit at all); such a file
// is left alone by extraction and installation. Decided from the mode, not from a refused
// open, as root may write anything. A link is never read-only in this sense.
bool isReadOnlyFile(const QString& path);

// Removes a file if it is there; true when it is gone afterwards.
bool removeFile(const QString& path);

// Bytes an unprivileged writer may still put on the file system that holds `path`, or the
// nearest existing folder above it. None when nothing there can be asked.
std::optional<quint64> availableSpace(const QString& path);

// Writes a file's data through to the disk; false when that failed.
bool flushToDisk(const QString& path);

// Gives `from` the name `to` in one step, replacing a file of that name; both on one file
// system. False when nothing moved.
bool replaceFile(const QString& from, const QString& to);

} // namespace platform
