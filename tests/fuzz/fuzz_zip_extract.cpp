// Feeds arbitrary bytes to the extraction as an archive file. Besides crashes, hangs and
// leaks, it stops on anything written outside the target directory and on any link made in it.

#include "common/zip_archive.h"
#include "common/zip_extract.h"

#include <QString>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Inputs whose entries claim more than this in total are not unpacked: an archive of a few
// kilobytes can claim gigabytes, and the fuzzer would spend its time filling the disk.
constexpr quint64 kMostClaimedBytes = quint64{16} << 20;
// A file that grows past this fails to write instead of filling the disk, should the
// claimed sizes ever not bound what is written.
constexpr rlim_t kLargestFile = rlim_t{64} << 20;

fs::path g_sandbox;

void removeSandbox()
{
    std::error_code ignored;
    fs::remove_all(g_sandbox, ignored);
}

// Makes every directory below `root` writable again, so that it can be removed.
void makeRemovable(const fs::path& root)
{
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

quint64 claimedBytes(const QString& archivePath)
{
    ZipArchive archive(archivePath);
    if (!archive.isReadable())
        return 0;
    quint64 total = 0;
    for (const ZipEntry& entry : archive.catalogue().entries) {
        if (entry.uncompressedSize > kMostClaimedBytes - total)
            return kMostClaimedBytes + 1;
        total += entry.uncompressedSize;
    }
    return total;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_zip_extract: %s\n", what.c_str());
    std::abort();
}

// Only the target directory may remain beside the deleted archive, and nothing in it may be
// a link.
void checkSandbox(const fs::path& out)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(g_sandbox)) {
        if (entry.path() != out)
            fail("written outside the target directory: " + entry.path().string());
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec))
            fail("a link was made: " + it->path().string());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marovia-fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make a sandbox directory");
    g_sandbox = pattern;
    std::atexit(removeSandbox);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kLargestFile) {
        limit.rlim_cur = kLargestFile;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path archive = g_sandbox / "input.zip";
    const fs::path out = g_sandbox / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file)
            fail("cannot write the input");
    }
    const QString archivePath = QString::fromStdString(archive.string());
    if (claimedBytes(archivePath) <= kMostClaimedBytes) {
        ExtractZipToDirectory(archivePath, QString::fromStdString(out.string()), true);
        if (fs::exists(archive))
            fail("the archive was not deleted");
        checkSandbox(out);
    }
    std::error_code ignored;
    fs::remove(archive, ignored);
    makeRemovable(out);
    fs::remove_all(out, ignored);
    return 0;
}
