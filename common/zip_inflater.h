#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>

// The raw-deflate decoders an extraction can use. ISA-L's is several times faster; zlib's is
// there on every system. Both check nothing themselves: the entry's CRC is checked by the
// reader.
enum class InflateEngine {
    Zlib,
    Isal,
};

// True when the engine was built in.
bool InflateEngineAvailable(InflateEngine engine);
// The engine new entry readers use: the fastest built in, unless UseInflateEngine chose.
InflateEngine CurrentInflateEngine();
// Makes new entry readers use `engine` (when built in; false otherwise), so that tests and
// benchmarks can compare the two on one build.
bool UseInflateEngine(InflateEngine engine);
const char* InflateEngineName(InflateEngine engine);

// One raw-deflate stream being decoded.
class RawInflater
{
public:
    enum class Status {
        Ok,      // made progress; more input or more room is needed
        End,     // the stream is complete
        Damaged, // the data is not valid deflate
    };

    virtual ~RawInflater() = default;
    virtual bool ready() const = 0;
    // The input must stay valid until it has been consumed.
    virtual void setInput(const char* data, size_t size) = 0;
    virtual size_t inputLeft() const = 0;
    // Decodes into `out` (at most 4 GiB at a time); `*produced` tells how much was written.
    virtual Status inflate(char* out, size_t size, size_t* produced) = 0;
};

std::unique_ptr<RawInflater> MakeRawInflater(InflateEngine engine = CurrentInflateEngine());

// The CRC-32 of zip entries, continued from `crc` (0 to start).
quint32 ZipCrc32(quint32 crc, const char* data, size_t size);
