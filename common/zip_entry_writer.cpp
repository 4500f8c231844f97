/*
 * ExtractFileEntry writes one entry from start to finish. It keeps read-only targets, opens a
 * ZipEntryStream, takes the times from the local extra field and copies pieces into a
 * ZipReplacementFile. The file is committed only after the stream proves intact. writeFailure
 * separates a full disk or quota from other write errors.
 */
#include "zip_entry_writer.h"

#include "platform/file_system.h"
#include "zip_entry_stream.h"
#include "zip_log.h"
#include "zip_replacement_file.h"
#include "zip_times.h"

#include <cerrno>

namespace {

EntryWriteResult writeFailure(const ZipReplacementFile& file)
{
    const int error = file.lastError();
    return error == ENOSPC || error == EDQUOT ? EntryWriteResult::NoSpace
                                              : EntryWriteResult::Failed;
}

} // namespace

EntryWriteResult ExtractFileEntry(const ZipArchive& archive, const ZipEntry& entry,
                                  const EntryAttributes& attributes, const QString& targetPath,
                                  std::span<char> output, std::span<char> input,
                                  const PieceWritten& afterPiece)
{
    // This check runs before the stream or any file is opened.
    if (platform::isReadOnlyFile(targetPath)) {
        qCInfo(lcZip) << "kept read-only file" << targetPath;
        return EntryWriteResult::KeptReadOnly;
    }
    ZipEntryStream data(archive, entry, input);
    if (!data.isOpen())
        return EntryWriteResult::Failed;
    const EntryTimes times = ResolveEntryTimes(entry.dosDateTime, data.localExtraField());

    ZipReplacementFile file(targetPath);
    if (!file.isOpen())
        return EntryWriteResult::Failed;
    for (;;) {
        const qint64 read = data.read(output);
        if (read < 0)
            return EntryWriteResult::Failed;
        if (read == 0)
            break;
        if (!file.write(output.data(), static_cast<size_t>(read)))
            return writeFailure(file);
        // The callback runs after each write, so the bytes it counts have been handed to the file.
        if (afterPiece && !afterPiece(read))
            return EntryWriteResult::Stopped; // the temporary file goes with `file`
    }
    // Size and checksum are known only after the last read, so this check comes before commit.
    if (!data.finishedIntact())
        return EntryWriteResult::Failed;
    if (!file.commit(attributes.permissions, times))
        return writeFailure(file);
    return EntryWriteResult::Written;
}
