#include "zip_entry_writer.h"

#include "platform/file_system.h"
#include "zip_replacement_file.h"
#include "zip_times.h"

#include <QByteArray>

#include <algorithm>
#include <climits>

namespace {

constexpr quint32 kEncryptedFlag = 0x0001;

// The entry opened for reading, closed again on every path out.
class OpenEntry
{
public:
    explicit OpenEntry(unzFile file) : m_file(file), m_open(unzOpenCurrentFile(file) == UNZ_OK) {}
    ~OpenEntry() { close(); }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;

    bool isOpen() const { return m_open; }

    QByteArray localExtraField() const
    {
        const int size = unzGetLocalExtrafield(m_file, nullptr, 0);
        QByteArray extra(std::max(size, 0), '\0');
        if (size > 0 &&
            unzGetLocalExtrafield(m_file, extra.data(), static_cast<unsigned>(size)) != size)
            extra.clear();
        return extra;
    }

    // False when the data fails its checksum.
    bool close()
    {
        if (!m_open)
            return false;
        m_open = false;
        return unzCloseCurrentFile(m_file) == UNZ_OK;
    }

private:
    unzFile m_file;
    bool m_open;
};

} // namespace

bool ExtractFileEntry(ZipArchive& archive, const ZipEntry& entry, const EntryAttributes& attributes,
                      const QString& targetPath, std::span<char> buffer)
{
    // No password is ever supplied; reading anyway would write garbage.
    if ((entry.flags & kEncryptedFlag) || platform::isReadOnlyFile(targetPath) ||
        !archive.goTo(entry))
        return false;
    OpenEntry data(archive.handle());
    if (!data.isOpen())
        return false;
    const EntryTimes times = ResolveEntryTimes(entry.dosDateTime, data.localExtraField());

    ZipReplacementFile file(targetPath);
    if (!file.isOpen())
        return false;
    const auto chunk = static_cast<unsigned>(std::min<size_t>(buffer.size(), INT_MAX));
    quint64 total = 0;
    for (;;) {
        const int read = unzReadCurrentFile(archive.handle(), buffer.data(), chunk);
        if (read < 0)
            return false;
        if (read == 0)
            break;
        if (!file.write(buffer.data(), static_cast<size_t>(read)))
            return false;
        total += static_cast<quint64>(read);
    }
    // The checksum is only compared when the data ran to its stated length, so a stream
    // that ends early must be caught here.
    if (total != entry.uncompressedSize || !data.close())
        return false;
    return file.commit(attributes.permissions, times);
}
