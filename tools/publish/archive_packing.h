#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// One entry of an archive to pack: a file from disk, or bytes made by the tool.
struct PackItem
{
    QString name;       // the entry's name, '/'-separated
    QString sourcePath; // empty: `data` is the content
    QByteArray data;
    quint32 permissions = 0644;
    QDateTime modified;
    qint64 size = 0; // of the source file, for progress
};

struct PackProgress
{
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    int filesDone = 0;
    int filesTotal = 0;
};
using PackReporter = std::function<void(const PackProgress&)>;

// Packs the items, in their order, into a new archive at `archivePath`: UTF-8 names flagged,
// Unix permissions kept, deflated. The archive appears whole or not at all: false, with the
// reason in `error`, leaves any earlier archive of that name as it was.
bool PackArchive(const QString& archivePath, const std::vector<PackItem>& items,
                 const PackReporter& report, QString* error);
