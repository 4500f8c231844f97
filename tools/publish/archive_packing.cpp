/*
 * Writes a list of items into a zip archive through ZipWriter and sends progress to an optional
 * reporter. A first pass sums the bytes to write, taking in-memory data by its size and files by
 * their recorded size. The second pass adds each entry, reporting during a file's copy and after
 * each entry, and stops at the first failure with ZipWriter's error. The archive is finished only
 * by the final commit.
 */
#include "archive_packing.h"

#include "common/zip_writer.h"

bool PackArchive(const QString& archivePath, const std::vector<PackItem>& items,
                 const PackReporter& report, QString* error)
{
    PackProgress progress;
    progress.filesTotal = static_cast<int>(items.size());
    for (const PackItem& item : items)
        progress.bytesTotal += item.sourcePath.isEmpty() ? item.data.size() : item.size;

    ZipWriter zip(archivePath);
    for (const PackItem& item : items) {
        ZipEntryOptions options;
        // 0100000 is the regular-file type in Unix mode bits, so the default 0644 becomes 0100644.
        options.unixMode = 0100000 | item.permissions;
        options.modified =
            item.modified.isValid() ? item.modified.toLocalTime() : QDateTime::currentDateTime();
        options.utf8Name = true;
        const QByteArray name = item.name.toUtf8();
        const qint64 before = progress.bytesDone;
        bool added = false;
        if (item.sourcePath.isEmpty()) {
            added = zip.addData(name, item.data, options);
            progress.bytesDone += item.data.size();
        } else {
            added = zip.addFile(name, item.sourcePath, options, [&](qint64 done) {
                // Bytes copied within the file are added to the count before it, so the total
                // climbs steadily from one file to the next.
                progress.bytesDone = before + done;
                if (report)
                    report(progress);
            });
        }
        if (!added) {
            *error = zip.error();
            return false;
        }
        ++progress.filesDone;
        if (report)
            report(progress);
    }
    if (!zip.commit()) {
        *error = zip.error();
        return false;
    }
    return true;
}
