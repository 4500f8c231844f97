#pragma once

#include "zip_times.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// A new file's content, written beside its target under a temporary name and moved over the
// target only when complete. An interrupted extraction thus never leaves a half-written
// file, and a running program can be replaced. Anything not committed is removed.
class ZipReplacementFile
{
public:
    explicit ZipReplacementFile(const QString& targetPath);
    ~ZipReplacementFile();
    ZipReplacementFile(const ZipReplacementFile&) = delete;
    ZipReplacementFile& operator=(const ZipReplacementFile&) = delete;

    // False when the temporary file could not be created.
    bool isOpen() const { return m_fd >= 0; }
    bool write(const char* data, size_t size);
    // Gives the file its permission bits and times, then moves it over the target.
    bool commit(quint32 permissions, const EntryTimes& times);
    // The errno of the last failed write or commit, 0 when none failed.
    int lastError() const { return m_error; }

private:
    void discard();

    QByteArray m_target;
    QByteArray m_temporary;
    int m_fd = -1;
    int m_error = 0;
};

// Removes what an extraction that was killed half-way left in `directory`: files of the
// temporary names that ZipReplacementFile writes and nothing else uses.
void RemoveLeftoverTemporaries(const QString& directory);
