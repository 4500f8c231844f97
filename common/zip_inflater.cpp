/*
 * Implements the two raw-deflate decoders behind RawInflater and the zip CRC-32, choosing ISA-L or
 * zlib at build time with MAROVIA_HAVE_ISAL. A process-wide atomic holds the engine that new
 * inflaters default to. It starts at the fastest built-in engine, and UseInflateEngine switches it
 * but refuses engines not compiled in. Each inflater wraps one library stream: setInput points it
 * at caller-owned bytes, and inflate decodes into a caller buffer and maps the result onto Ok, End
 * or Damaged.
 */
#include "zip_inflater.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <zlib.h>

#ifdef MAROVIA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace {

// Both libraries count in 32-bit units; larger pieces are handed over in parts.
unsigned int chunk(size_t size)
{
    // Clamping means a request above 4 GiB is only partly handled per call, and inputLeft then
    // counts only the clamped part.
    return static_cast<unsigned int>(std::min<size_t>(size, UINT_MAX));
}

constexpr InflateEngine bestEngine()
{
#ifdef MAROVIA_HAVE_ISAL
    return InflateEngine::Isal;
#else
    return InflateEngine::Zlib;
#endif
}

// constinit gives it its value before any code runs; being atomic, loads and stores from several
// threads do not race.
constinit std::atomic<InflateEngine> s_engine{bestEngine()};

class ZlibInflater final : public RawInflater
{
public:
    // Negative window bits select raw deflate without a zlib header; ready() is false if setup
    // failed, and the destructor only ends a stream that was set up.
    ZlibInflater() { m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK; }
    ~ZlibInflater() override
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }

    bool ready() const override { return m_ready; }
    void setInput(const char* data, size_t size) override
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = chunk(size);
    }
    size_t inputLeft() const override { return m_stream.avail_in; }
    Status inflate(char* out, size_t size, size_t* produced) override
    {
        m_stream.next_out = reinterpret_cast<Bytef*>(out);
        m_stream.avail_out = chunk(size);
        const int rc = ::inflate(&m_stream, Z_NO_FLUSH);
        *produced = chunk(size) - m_stream.avail_out;
        if (rc == Z_STREAM_END)
            return Status::End;
        // Every other zlib code, Z_BUF_ERROR included, is reported as Damaged.
        return rc == Z_OK ? Status::Ok : Status::Damaged;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

#ifdef MAROVIA_HAVE_ISAL
class IsalInflater final : public RawInflater
{
public:
    IsalInflater()
    {
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_DEFLATE; // raw deflate: zip entries have no wrapper
    }

    bool ready() const override { return true; }
    void setInput(const char* data, size_t size) override
    {
        m_state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
        m_state.avail_in = chunk(size);
    }
    size_t inputLeft() const override { return m_state.avail_in; }
    Status inflate(char* out, size_t size, size_t* produced) override
    {
        m_state.next_out = reinterpret_cast<uint8_t*>(out);
        m_state.avail_out = chunk(size);
        const int rc = isal_inflate(&m_state);
        *produced = chunk(size) - m_state.avail_out;
        // A non-negative result only means no error; whether the stream is finished is read from
        // block_state.
        if (rc < 0)
            return Status::Damaged;
        if (m_state.block_state == ISAL_BLOCK_FINISH)
            return Status::End;
        return Status::Ok;
    }

private:
    inflate_state m_state{};
};
#endif

} // namespace

bool InflateEngineAvailable(InflateEngine engine)
{
#ifdef MAROVIA_HAVE_ISAL
    return engine == InflateEngine::Isal || engine == InflateEngine::Zlib;
#else
    return engine == InflateEngine::Zlib;
#endif
}

InflateEngine CurrentInflateEngine()
{
    return s_engine.load();
}

bool UseInflateEngine(InflateEngine engine)
{
    if (!InflateEngineAvailable(engine))
        return false;
    s_engine = engine;
    return true;
}

const char* InflateEngineName(InflateEngine engine)
{
    return engine == InflateEngine::Isal ? "isa-l" : "zlib";
}

std::unique_ptr<RawInflater> MakeRawInflater(InflateEngine engine)
{
#ifdef MAROVIA_HAVE_ISAL
    if (engine == InflateEngine::Isal)
        return std::make_unique<IsalInflater>();
#endif
    (void)engine;
    // Builds without ISA-L, and the Zlib engine, get a zlib decoder; the void cast keeps the
    // parameter used when ISA-L is absent.
    return std::make_unique<ZlibInflater>();
}

quint32 ZipCrc32(quint32 crc, const char* data, size_t size)
{
#ifdef MAROVIA_HAVE_ISAL
    // The same reflected CRC-32 as zlib's, several times faster on large pieces.
    while (size > 0) {
        // Fed in pieces of at most UINT_MAX bytes, each one continuing the running CRC.
        const unsigned int n = chunk(size);
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), n);
        data += n;
        size -= n;
    }
    return crc;
#else
    while (size > 0) {
        const unsigned int n = chunk(size);
        crc = static_cast<quint32>(::crc32(crc, reinterpret_cast<const Bytef*>(data), n));
        data += n;
        size -= n;
    }
    return crc;
#endif
}
