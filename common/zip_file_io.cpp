/*
 * Gives minizip read-only file callbacks that serve reads from one cached block per archive,
 * filled with pread. openFile allocates a Stream holding the descriptor, the file size, a logical
 * position and the block. seekFile and tellFile only move or report that position. readFile copies
 * from the block when the position lies inside it, refills the block otherwise, and skips it for
 * large requests. closeFile closes and frees the Stream, and testError reports whether any pread
 * failed.
 */
#include "zip_file_io.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 256 KiB is both the size of the cached block and the request size from which readFile reads
// straight into the caller's buffer.
constexpr size_t kReadAhead = size_t{256} << 10;

// One open archive file: a read position and the block last read around it.
struct Stream
{
    int fd = -1;
    quint64 size = 0;
    quint64 position = 0;
    // The block holds file bytes [blockStart, blockStart + blockLength); a length of 0 caches
    // nothing, so the first read always fills it.
    quint64 blockStart = 0;
    size_t blockLength = 0;
    // Sticky: set by any failed pread and never cleared, so testError keeps reporting the error.
    bool failed = false;
    std::unique_ptr<char[]> block;
};

// Reads up to `size` bytes at `offset`; fewer only at the end of the file or on an error.
size_t readAt(Stream& s, char* out, size_t size, quint64 offset)
{
    size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own offset untouched, so seeking only changes position and
        // costs no system call.
        const ssize_t n = ::pread(s.fd, out + done, size - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried, while n == 0 is end of file, which stops the loop
        // without marking failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            s.failed = true;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

voidpf ZCALLBACK openFile(voidpf, const void* filename, int mode)
{
    // Any mode with write bits gets no stream, so only plain reads ever open.
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // No exception may cross minizip's C frames.
    auto* s = new (std::nothrow) Stream;
    if (s)
        s->block.reset(new (std::nothrow) char[kReadAhead]);
    if (!s || !s->block) {
        delete s;
        ::close(fd);
        return nullptr;
    }
    s->fd = fd;
    s->size = static_cast<quint64>(info.st_size);
    return s;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buf, uLong size)
{
    auto& s = *static_cast<Stream*>(stream);
    auto* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < size) {
        const bool inBlock =
            s.position >= s.blockStart && s.position < s.blockStart + s.blockLength;
        if (inBlock) {
            const size_t at = static_cast<size_t>(s.position - s.blockStart);
            const size_t n = std::min<size_t>(s.blockLength - at, size - done);
            std::memcpy(out + done, s.block.get() + at, n);
            done += n;
            s.position += n;
            continue;
        }
        // With 300 KiB still wanted and the position outside the block, one pread fills the
        // caller's buffer and the cached block stays as it was.
        if (size - done >= kReadAhead) {
            // Too large to gain from the block: straight into the caller's buffer.
            const size_t n = readAt(s, out + done, size - done, s.position);
            done += n;
            s.position += n;
            // A direct read ends the call, since a short result means end of file or an error.
            break;
        }
        s.blockStart = s.position;
        s.blockLength = readAt(s, s.block.get(), kReadAhead, s.position);
        // An empty refill (end of file or error) returns what was already copied.
        if (s.blockLength == 0)
            break;
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK writeFile(voidpf, voidpf, const void*, uLong)
{
    // Reports every write as 0 bytes written.
    return 0;
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream)
{
    return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& s = *static_cast<Stream*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        s.position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        s.position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        s.position = s.size + offset;
        return 0;
    default:
        return -1;
    }
}

int ZCALLBACK closeFile(voidpf, voidpf stream)
{
    auto* s = static_cast<Stream*>(stream);
    // The Stream is freed even when close fails; close's result goes back to minizip.
    const int rc = ::close(s->fd);
    delete s;
    return rc;
}

int ZCALLBACK testError(voidpf, voidpf stream)
{
    return static_cast<Stream*>(stream)->failed ? 1 : 0;
}

} // namespace

zlib_filefunc64_def ReadAheadFileFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = testError;
    return functions;
}
