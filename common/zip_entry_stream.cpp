/*
 * ZipEntryStream turns one entry's stored or deflated bytes into checked data. Its constructor
 * checks the method, flags, local header and bounds, and opens the stream only if every check
 * passes. read() then passes pieces through readStored or readDeflated, counting bytes and
 * updating a running CRC, and finishedIntact() compares both with the directory after the last
 * read. Compressed bytes go into the caller's scratch buffer, which is refilled from the archive
 * whenever the decoder has used it up.
 */
#include "zip_entry_stream.h"

#include "zip_bytes.h"
#include "zip_inflater.h"

#include <algorithm>

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;

} // namespace

struct ZipEntryStream::Inflater
{
    // Each stream builds its own decoder, so streams on other threads share no inflate state.
    std::unique_ptr<RawInflater> decoder = MakeRawInflater();
};

ZipEntryStream::ZipEntryStream(const ZipArchive& archive, const ZipEntry& entry,
                               std::span<char> input)
    : m_archive(archive), m_entry(entry), m_input(input)
{
    // No password is ever supplied; reading anyway would write garbage.
    if ((entry.flags & kEncryptedFlag) || (entry.method != kStored && entry.method != kDeflated))
        return;
    // Stored data is copied as it is, so its two sizes must match.
    if (entry.method == kStored && entry.compressedSize != entry.uncompressedSize)
        return;
    // Only the name and extra lengths at +26 and +28 are taken from the local header; sizes and
    // CRC come from the directory.
    const QByteArray header = archive.readAt(entry.localHeaderOffset, kZipLocalHeaderSize);
    if (header.size() != kZipLocalHeaderSize ||
        ReadLittleEndian(header, 0, 4) != kLocalHeaderSignature)
        return;
    const quint64 nameSize = ReadLittleEndian(header, 26, 2);
    const quint64 extraSize = ReadLittleEndian(header, 28, 2);
    // For example, a header at 1000 with a 10-byte name and a 20-byte extra field puts the data at
    // 1060.
    m_dataOffset = entry.localHeaderOffset + kZipLocalHeaderSize + nameSize + extraSize;
    m_dataLeft = entry.compressedSize;
    // Entry data lies before the central directory; a size reaching past it is damage.
    const quint64 limit = archive.catalogue().centralDirectoryOffset;
    // Checking the offset first lets limit - m_dataOffset be subtracted without wrapping.
    if (m_dataOffset > limit || m_dataLeft > limit - m_dataOffset)
        return;
    // The extra field lies right before the data; the writer reads entry times from it.
    m_localExtra = archive.readAt(m_dataOffset - extraSize, static_cast<qsizetype>(extraSize));
    if (static_cast<quint64>(m_localExtra.size()) != extraSize)
        return;
    if (entry.method == kDeflated) {
        m_inflater = std::make_unique<Inflater>();
        // Without scratch space readDeflated could fetch no compressed bytes.
        if (!m_inflater->decoder->ready() || m_input.empty())
            return;
    }
    m_crc = 0;
    m_open = true;
}

ZipEntryStream::~ZipEntryStream() = default;

qint64 ZipEntryStream::read(std::span<char> out)
{
    // An empty `out` gives 0 while open, which callers take as the end.
    if (!m_open || out.empty())
        return m_open ? 0 : -1;
    const qint64 n = m_inflater ? readDeflated(out) : readStored(out);
    if (n < 0) {
        m_open = false;
        return -1;
    }
    m_produced += static_cast<quint64>(n);
    // The declared size bounds what an entry may write; a stream that goes on is damage.
    if (m_produced > m_entry.uncompressedSize) {
        m_open = false;
        return -1;
    }
    // The CRC covers exactly the bytes handed out, in order.
    m_crc = ZipCrc32(m_crc, out.data(), static_cast<size_t>(n));
    return n;
}

qint64 ZipEntryStream::readStored(std::span<char> out)
{
    // Reaching 0 here means all the data has been copied, which is the stored stream's end.
    const qint64 want = static_cast<qint64>(std::min<quint64>(out.size(), m_dataLeft));
    if (want == 0)
        return 0;
    const qint64 n = m_archive.readAt(out.data(), want, m_dataOffset);
    if (n != want)
        return -1;
    m_dataOffset += static_cast<quint64>(n);
    m_dataLeft -= static_cast<quint64>(n);
    return n;
}

qint64 ZipEntryStream::readDeflated(std::span<char> out)
{
    RawInflater& decoder = *m_inflater->decoder;
    size_t filled = 0;
    while (filled < out.size() && !m_ended) {
        // With no compressed bytes left the decoder may still hold the stream's last bits;
        // when it cannot make progress from them the stream ended early.
        if (decoder.inputLeft() == 0 && m_dataLeft > 0) {
            // Refills happen only once the decoder has used all its input, limited by the buffer
            // and the bytes left: 100 bytes left with a 256 KiB buffer reads 100.
            const qint64 want = static_cast<qint64>(std::min<quint64>(m_input.size(), m_dataLeft));
            const qint64 n = m_archive.readAt(m_input.data(), want, m_dataOffset);
            if (n != want)
                return -1;
            m_dataOffset += static_cast<quint64>(n);
            m_dataLeft -= static_cast<quint64>(n);
            decoder.setInput(m_input.data(), static_cast<size_t>(n));
        }
        const size_t inputBefore = decoder.inputLeft();
        size_t produced = 0;
        const RawInflater::Status status =
            decoder.inflate(out.data() + filled, out.size() - filled, &produced);
        filled += produced;
        if (status == RawInflater::Status::End)
            m_ended = true;
        else if (status == RawInflater::Status::Damaged)
            return -1;
        else if (produced == 0 && decoder.inputLeft() == inputBefore)
            return -1; // no progress with room to write: the stream is cut short or stuck
    }
    return static_cast<qint64>(filled);
}

bool ZipEntryStream::finishedIntact() const
{
    // A deflated entry must have hit its end marker, and a stored one must have copied every byte.
    // A stream closed by an error is never intact.
    const bool complete = m_inflater ? m_ended : m_dataLeft == 0;
    return m_open && complete && m_produced == m_entry.uncompressedSize && m_crc == m_entry.crc32;
}
