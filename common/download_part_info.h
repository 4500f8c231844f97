#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What an unfinished download into a file learnt from the server, kept beside the file so
// that a later run can continue it.
struct DownloadPartInfo
{
    using Range = std::pair<qint64, qint64>; // [first, end)

    QByteArray validator; // sent back as If-Range
    qint64 total = 0;
    // True when the file was written in several places at once: it has its full size, and
    // only `missing` tells what is still to come. Otherwise it was written from its start,
    // and its size tells how far it got.
    bool inParts = false;
    std::vector<Range> missing; // ascending, disjoint, inside [0, total)
};

// The side file's content; none when there is none or it is damaged in any way.
std::optional<DownloadPartInfo> ReadPartInfo(const QString& localPath);
bool WritePartInfo(const QString& localPath, const DownloadPartInfo& info);
void RemovePartInfo(const QString& localPath);
