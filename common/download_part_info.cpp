/*
 * Keeps the side file beside a partial download: a validator line, a total-size line and, for a
 * file written in parts, a "parts" line of missing first-end ranges. ReadPartInfo refuses the
 * whole file over any malformed field, and WritePartInfo writes the same layout.
 */
#include "download_part_info.h"

#include "http_download.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr char kPartsTag[] = "parts";

// Parses "first-end" as a half-open range: "100-200" with total 300 gives {100, 200}, while
// "200-200" and "250-400" fail.
std::optional<DownloadPartInfo::Range> parseRange(const QByteArray& text, qint64 total)
{
    const qsizetype dash = text.indexOf('-');
    if (dash <= 0)
        return std::nullopt;
    bool okFirst = false;
    bool okEnd = false;
    const qint64 first = text.left(dash).toLongLong(&okFirst);
    const qint64 end = text.mid(dash + 1).toLongLong(&okEnd);
    if (!okFirst || !okEnd || first < 0 || first >= end || end > total)
        return std::nullopt;
    return DownloadPartInfo::Range{first, end};
}

} // namespace

std::optional<DownloadPartInfo> ReadPartInfo(const QString& localPath)
{
    QFile file(PartInfoPath(localPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A file "tag\n5\n" splits into "tag", "5" and "", so the empty third entry means a download
    // written from its start.
    if (lines.size() < 2 || lines[0].isEmpty())
        return std::nullopt;
    // The validator goes back into a request header: a damaged side file must not add lines.
    for (const char c : lines[0])
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    bool number = false;
    DownloadPartInfo info;
    info.validator = lines[0];
    info.total = lines[1].toLongLong(&number);
    if (!number || info.total <= 0)
        return std::nullopt;
    if (lines.size() < 3 || lines[2].isEmpty())
        return info;
    const QList<QByteArray> words = lines[2].split(' ');
    // lines[2] is not empty here, so split returns at least one word.
    if (words.front() != kPartsTag)
        return std::nullopt;
    info.inParts = true;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const std::optional<DownloadPartInfo::Range> range = parseRange(words[i], info.total);
        // Overlaps or disorder would make bytes count twice or not at all.
        if (!range || (!info.missing.empty() && range->first < info.missing.back().second))
            return std::nullopt;
        info.missing.push_back(*range);
    }
    return info;
}

bool WritePartInfo(const QString& localPath, const DownloadPartInfo& info)
{
    QByteArray text = info.validator + '\n' + QByteArray::number(info.total) + '\n';
    if (info.inParts) {
        text += kPartsTag;
        for (const auto& [first, end] : info.missing)
            text += ' ' + QByteArray::number(first) + '-' + QByteArray::number(end);
        text += '\n';
    }
    // QSaveFile replaces the side file only on commit, so a failed write leaves the earlier one
    // whole.
    QSaveFile file(PartInfoPath(localPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}

void RemovePartInfo(const QString& localPath)
{
    QFile::remove(PartInfoPath(localPath));
}
