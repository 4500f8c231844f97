/*
 * Exercises ExtractZipToDirectory and ExtractZip, which unpack a zip archive into a base directory
 * and report either a bool or a typed ExtractResult. The fixture keeps the archive at temp/in.zip
 * beside temp/root/ and uses root/out/ as the base, so comparing root's sorted tree exposes any
 * write outside the base. Archives come from ZipBuilder, or from WriteRawZip for hand-shaped
 * records such as shared data, Zip64 fields and far offsets; damageData spoils one entry's data.
 * The tests pin the extractor's rules for names, folders, permissions, times, replacement, damage,
 * archive order, progress and stopping.
 */
#include "common/zip_extract.h"

#include "support/raw_zip_writer.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"
#include "support/zip_builder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

#include <functional>
#include <stop_token>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Readable failure messages for paths and trees.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace Qt::StringLiterals;

// Parameterised cases show their name, not their bytes.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    // The case name becomes the test suffix, so it must be unique within each suite.
    return info.param.name;
}

// Every path below `root`, relative to it, directories marked with a trailing '/'. Links
// are listed, not followed, so anything written through one shows up where it lands.
QStringList tree(const QString& root)
{
    QStringList paths;
    // Hidden and System make dot-named leftovers and special files show up. NoDotAndDotDot keeps .
    // and .. out of the list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = QDir(root).relativeFilePath(info.filePath());
        // A link to a folder gets no trailing '/', so a link in the tree can be told apart from a
        // real folder.
        if (info.isDir() && !info.isSymLink())
            relative += QLatin1Char('/');
        paths << relative;
    }
    // Sorting makes the result independent of directory iteration order. Expectations are written
    // sorted, which is why out/.mzx-notours comes before out/a.txt.
    paths.sort();
    return paths;
}

// lstat reports a link itself rather than its target. On failure the path is recorded as a test
// failure and the zeroed struct is returned, so the caller's checks fail instead of reading
// garbage.
struct stat statOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// The same size and seed always give the same bytes, so tests can recompute what a file should
// hold instead of storing it.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        // Even positions hold i / 64, so positions 0, 2, ..., 62 are all 0 and 64, 66, ..., 126
        // are all 1. Odd positions take the state's top byte.
        state = state * 1103515245u + 12345u;
        // Half the bytes repeat, so deflate has something to do but not everything.
        bytes[i] = static_cast<char>((i & 1) ? (state >> 24) : (i / 64));
    }
    return bytes;
}

// The archive sits beside `root/`, and the base directory is `root/out/`, so that anything
// escaping the base shows up in root's tree.
class ZipExtractTest : public ::testing::Test
{
protected:
    // Only root/ is made here, so the extractor must create the base itself.
    // BaseIsMadeOneLevelOnly shows it makes that last level only.
    void SetUp() override { QDir().mkpath(temp.file(u"root"_s)); }

    bool extract(const ZipBuilder& builder, bool deleteArchive = false)
    {
        // The save is only EXPECTed, so a failed save still runs the extraction and both failures
        // are reported.
        EXPECT_TRUE(builder.save(archive));
        return ExtractZipToDirectory(archive, base, deleteArchive);
    }
    QStringList rootTree() const { return tree(temp.file(u"root"_s)); }
    QByteArray read(const QString& relative) const { return temp.read(u"root/out/"_s + relative); }
    // This is plain concatenation, correct only while base ends in '/'. The tests that strip or
    // change the trailing separator do not call it.
    QString out(const QString& relative) const { return base + relative; }

    TempDir temp;
    // Members initialise in declaration order, so temp exists before archive and base ask it for
    // paths. Moving temp below them would use it unconstructed.
    QString archive = temp.file(u"in.zip"_s);
    QString base = temp.file(u"root/out/"_s);
};

// ---- Where entries land ----

struct PlacementCase
{
    const char* name;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
    // The entry name as raw bytes in the archive, separators included.
    QByteArray entry;
    QStringList rootTree; // below root/, the base being out/
};

class ZipExtractPlacement : public ZipExtractTest,
                            public ::testing::WithParamInterface<PlacementCase>
{
};

// The whole of root is compared, so a name that climbed out of out/ would add a path beside it
// instead of passing unnoticed.
TEST_P(ZipExtractPlacement, WritesBelowTheBaseOnly)
{
    EXPECT_TRUE(extract(ZipBuilder().addFile(GetParam().entry, "data")));
    EXPECT_EQ(rootTree(), GetParam().rootTree);
}

// Drive prefixes are dropped and backslashes count as separators. A '..' that would climb above
// the base is absorbed, not refused. For example, a/../../x goes into a, back to the base, then
// stays there, landing at out/x with no out/a/ left behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractPlacement,
    ::testing::Values(PlacementCase{"NestedLevelsTopDown",
                                    "sub/dir/file.txt",
                                    {u"out/"_s, u"out/sub/"_s, u"out/sub/dir/"_s,
                                     u"out/sub/dir/file.txt"_s}},
                      PlacementCase{"DriveLetter",
                                    "C:\\Windows\\x.dll",
                                    {u"out/"_s, u"out/Windows/"_s, u"out/Windows/x.dll"_s}},
                      PlacementCase{"ClimbingBackslashes", "..\\..\\x", {u"out/"_s, u"out/x"_s}},
                      PlacementCase{"RootThenClimb", "/../x", {u"out/"_s, u"out/x"_s}},
                      PlacementCase{"ClimbPastTheTop", "a/../../x", {u"out/"_s, u"out/x"_s}},
                      PlacementCase{"MixedSeparators",
                                    "a\\b/c.txt",
                                    {u"out/"_s, u"out/a/"_s, u"out/a/b/"_s, u"out/a/b/c.txt"_s}},
                      PlacementCase{"MixedClimbs", "a\\../b/..\\c", {u"out/"_s, u"out/c"_s}},
                      PlacementCase{"DotLevels", "./a/./b", {u"out/"_s, u"out/a/"_s, u"out/a/b"_s}},
                      PlacementCase{"Utf8Name",
                                    "\xE8\xB5\x84\xE6\xBA\x90/\xE6\x96\x87.txt",
                                    {u"out/"_s, u"out/资源/"_s, u"out/资源/文.txt"_s}}),
    caseName<PlacementCase>);

TEST_F(ZipExtractTest, WritesTheEntryData)
{
    // The size is odd, so it is not a multiple of any power-of-two buffer size. The 70000 stored
    // bytes are checked beside the deflated copy.
    const QByteArray big = pattern(3 * 1024 * 1024 + 17, 1); // several reads' worth
    ZipEntryOptions stored;
    stored.stored = true;
    EXPECT_TRUE(extract(ZipBuilder()
                            .addFile("empty.txt", {})
                            .addFile("big.bin", big)
                            .addFile("stored.bin", big.left(70000), stored)));
    EXPECT_EQ(read(u"empty.txt"_s), QByteArray());
    EXPECT_EQ(read(u"big.bin"_s), big);
    EXPECT_EQ(read(u"stored.bin"_s), big.left(70000));
}

TEST_F(ZipExtractTest, ManyEntriesAllArriveIntact)
{
    ZipBuilder builder;
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = "d" + QByteArray::number(i % 7) + "/f" + QByteArray::number(i);
        // Sizes are (i * 7919) % 200000. For example, i = 0 gives an empty entry and i = 30 gives
        // 237570 % 200000 = 37570 bytes. Names spread over seven folders, d0 to d6.
        builder.addFile(name, pattern((i * 7919) % 200000, i));
    }
    EXPECT_TRUE(extract(builder));
    for (int i = 0; i < 300; ++i) {
        const QString name = u"d%1/f%2"_s.arg(i % 7).arg(i);
        // ASSERT stops at the first wrong file and names it, instead of producing up to 300
        // failures.
        ASSERT_EQ(read(name), pattern((i * 7919) % 200000, i)) << name.toStdString();
    }
}

TEST_F(ZipExtractTest, EntriesThatNameNoFileAreSkipped)
{
    // A file entry must end in a name: "a/.." and ".." would be the directory itself.
    EXPECT_FALSE(extract(ZipBuilder().addFile("a/..", "x").addFile("..", "x").addFile("ok", "y")));
    // The skipped entries turn the overall result false, but the valid entry after them is still
    // written.
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/ok"_s}));
}

TEST_F(ZipExtractTest, OverlongNameIsSkipped)
{
    // A 260-byte name is refused as one entry. The result turns false while ok is still written.
    EXPECT_FALSE(extract(ZipBuilder().addFile(QByteArray(260, 'n'), "x").addFile("ok", "y")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/ok"_s}));
}

// ---- The base directory ----

TEST_F(ZipExtractTest, BaseWithoutTrailingSeparatorGetsOne)
{
    // Dropping the '/' leaves root/out, which must still be treated as the folder to write into,
    // not as a name prefix.
    base.chop(1);
    EXPECT_TRUE(extract(ZipBuilder().addFile("f.txt", "data")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/f.txt"_s}));
}

TEST_F(ZipExtractTest, TrailingBackslashEndsTheBase)
{
    base = temp.file(u"root/out\\"_s);
    EXPECT_TRUE(extract(ZipBuilder().addFile("f.txt", "data")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/f.txt"_s}));
}

TEST_F(ZipExtractTest, BaseIsMadeOneLevelOnly)
{
    // Only the last level would be made, but its parent missing does not exist. So nothing is
    // created and every entry fails.
    base = temp.file(u"root/missing/out/"_s);
    EXPECT_FALSE(extract(ZipBuilder().addDirectory("d/").addFile("f.txt", "data")));
    EXPECT_EQ(rootTree(), QStringList());
}

TEST_F(ZipExtractTest, EmptyBaseWritesNothing)
{
    // An empty base is refused outright, and nothing lands anywhere under root.
    base.clear();
    EXPECT_FALSE(extract(ZipBuilder().addFile("f.txt", "data")));
    EXPECT_EQ(rootTree(), QStringList());
}

// ---- Directory entries ----

TEST_F(ZipExtractTest, DirectoryEntriesMakeEveryLevel)
{
    ZipEntryOptions dos;
    ZipEntryOptions unixDirectory;
    unixDirectory.unixMode = 040700;
    EXPECT_TRUE(extract(ZipBuilder()
                            .addDirectory("w\\x\\", dos)
                            .addDirectory("u/v/", unixDirectory)
                            .addDirectory("a/..", dos)
                            .addDirectory("/", dos)));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/a/"_s, u"out/u/"_s, u"out/u/v/"_s,
                                       u"out/w/"_s, u"out/w/x/"_s}));
    // The stored 0700 is not kept: every folder gets 0755.
    EXPECT_EQ(statOf(out(u"u/v"_s)).st_mode & 07777, 0755u);
}

// Java's and Go's writers, and MS-DOS hosts, mark a folder by its name alone.
struct FolderByNameCase
{
    const char* name;
    friend void PrintTo(const FolderByNameCase& c, std::ostream* os) { *os << c.name; }
    // nullopt stores no Unix mode, leaving only the DOS bits.
    std::optional<quint32> unixMode;
    quint32 dosAttributes;
    // nullopt leaves the host to ZipBuilder's default.
    std::optional<quint8> host;
};

class ZipExtractFolderByName : public ZipExtractTest,
                               public ::testing::WithParamInterface<FolderByNameCase>
{
};

TEST_P(ZipExtractFolderByName, NameEndingInASeparatorIsAFolder)
{
    ZipEntryOptions options;
    options.unixMode = GetParam().unixMode;
    options.dosAttributes = GetParam().dosAttributes;
    options.hostSystem = GetParam().host;
    // None of these attributes mark a folder, and the Unix case even says regular file. Yet each
    // name ending in '/' or '\' is made a folder, and lib/x.dat lands inside one.
    EXPECT_TRUE(extract(ZipBuilder()
                            .addFile("lib/", {}, options)
                            .addFile("lib/x.dat", "x", options)
                            .addFile("empty\\", {}, options)
                            .addFile("deep/er/", {}, options)));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/deep/"_s, u"out/deep/er/"_s,
                                       u"out/empty/"_s, u"out/lib/"_s, u"out/lib/x.dat"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractFolderByName,
    ::testing::Values(FolderByNameCase{"DosAttributesZero", std::nullopt, 0, 0},
                      FolderByNameCase{"NtfsAttributesZero", std::nullopt, 0, 11},
                      FolderByNameCase{"UnixRegularFileMode", 0100644, 0, std::nullopt}),
    caseName<FolderByNameCase>);

TEST_F(ZipExtractTest, DirectoryEntryAfterItsFilesStillComesFirst)
{
    ZipEntryOptions unixFile;
    unixFile.unixMode = 0100644;
    // The file comes first and creates late/ on the way. The later folder entry must accept the
    // folder already there, so the result stays true.
    EXPECT_TRUE(
        extract(ZipBuilder().addFile("late/f.txt", "data", unixFile).addDirectory("late/")));
    EXPECT_EQ(read(u"late/f.txt"_s), "data");
}

TEST_F(ZipExtractTest, FileInTheWayOfALevelFailsOnlyThatEntry)
{
    temp.write(u"root/out/sub"_s, "a file");
    // The existing file root/out/sub blocks the level sub/, so only sub/a.txt fails. b.txt is
    // written and the blocking file keeps its content.
    EXPECT_FALSE(extract(ZipBuilder().addFile("sub/a.txt", "a").addFile("b.txt", "b")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/b.txt"_s, u"out/sub"_s}));
    EXPECT_EQ(read(u"sub"_s), "a file");
}

TEST_F(ZipExtractTest, DirectoryInTheWayOfAFileFailsOnlyThatEntry)
{
    QDir().mkpath(out(u"taken"_s));
    // The existing folder taken is left as it is; only the entry that needs that path to be a file
    // fails.
    EXPECT_FALSE(extract(ZipBuilder().addFile("taken", "a").addFile("b.txt", "b")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/b.txt"_s, u"out/taken/"_s}));
}

// ---- Permissions ----

struct ModeCase
{
    const char* name;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
    std::optional<quint32> unixMode;
    quint32 dosAttributes;
    std::optional<quint8> host;
    // These are the expected permission bits. They are compared after masking with 07777, so
    // setuid, setgid or sticky bits would show if they were kept.
    mode_t expected;
};

class ZipExtractModes : public ZipExtractTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(ZipExtractModes, GivesThePermissionBits)
{
    ZipEntryOptions options;
    options.unixMode = GetParam().unixMode;
    options.dosAttributes = GetParam().dosAttributes;
    options.hostSystem = GetParam().host;
    EXPECT_TRUE(extract(ZipBuilder().addFile("f", "data", options)));
    const struct stat info = statOf(out(u"f"_s));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, GetParam().expected);
}

// 0104755 loses its setuid bit. DOS 0x20 gives 0644 and 0x21 the read-only 0444, in NtfsReadOnly
// as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractModes,
    ::testing::Values(ModeCase{"Unix0644", 0100644, 0, std::nullopt, 0644},
                      ModeCase{"Unix0755", 0100755, 0, std::nullopt, 0755},
                      ModeCase{"Unix0444", 0100444, 0, std::nullopt, 0444},
                      ModeCase{"UnixSetuidDropped", 0104755, 0, std::nullopt, 0755},
                      ModeCase{"DosArchive", std::nullopt, 0x20, std::nullopt, 0644},
                      ModeCase{"DosReadOnly", std::nullopt, 0x21, std::nullopt, 0444},
                      ModeCase{"NtfsReadOnly", std::nullopt, 0x01, 11, 0444}),
    caseName<ModeCase>);

TEST_F(ZipExtractTest, SymbolicLinkBecomesAPlainFile)
{
    // The link's target text becomes the content of a regular 0644 file.
    EXPECT_TRUE(extract(ZipBuilder().addSymlink("link", "../../escaped")));
    const struct stat info = statOf(out(u"link"_s));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(read(u"link"_s), "../../escaped");
}

TEST_F(ZipExtractTest, NothingIsWrittenThroughALinkEntry)
{
    // Were the link made, the second entry would land outside the base.
    extract(ZipBuilder().addSymlink("link", "../../escaped").addFile("link/x.txt", "through"));
    // The result is not checked, only where the bytes ended up. From root/out/link, ../../escaped
    // resolves to temp/escaped, so temp's top level must hold only in.zip and root.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"in.zip"_s, u"root"_s}));
    EXPECT_FALSE(QFileInfo(out(u"link"_s)).isSymLink());
}

// ---- Times ----

struct TimesCase
{
    const char* name;
    friend void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }
    // Extra-field bytes for the local header; centralExtra goes into the central directory record.
    QByteArray localExtra;
    QByteArray centralExtra;
    std::optional<qint64> lastWrite; // none: from the DOS date and time
    std::optional<qint64> lastAccess;
};

class ZipExtractTimes : public ZipExtractTest, public ::testing::WithParamInterface<TimesCase>
{
};

TEST_P(ZipExtractTimes, SetsWriteAndAccessTimes)
{
    ZipEntryOptions options;
    options.localExtra = GetParam().localExtra;
    options.centralExtra = GetParam().centralExtra;
    EXPECT_TRUE(extract(ZipBuilder().addFile("f", "data", options)));
    // The fallback is the builder's default modified time in seconds. Write and access times each
    // take it when the block does not supply them.
    const qint64 dos = ZipBuilder::defaultModified().toSecsSinceEpoch();
    const struct stat info = statOf(out(u"f"_s));
    // Only tv_sec is compared; nanoseconds are ignored.
    EXPECT_EQ(info.st_mtim.tv_sec, GetParam().lastWrite.value_or(dos));
    EXPECT_EQ(info.st_atim.tv_sec, GetParam().lastAccess.value_or(dos));
}

// WriteAndAccessFromBlock expects the first listed time as last write and the second as last
// access; the third time is not checked here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractTimes,
    ::testing::Values(
        TimesCase{"DosDateAndTime", {}, {}, std::nullopt, std::nullopt},
        TimesCase{"LastWriteFromBlock",
                  ZipBuilder::extendedTimestamp(1, {1500000000}),
                  {},
                  1500000000,
                  std::nullopt},
        TimesCase{"WriteAndAccessFromBlock",
                  ZipBuilder::extendedTimestamp(7, {1500000000, 1600000000, 1400000000}),
                  {},
                  1500000000,
                  1600000000},
        // Writers put a shortened block in the central header; the local one counts.
        TimesCase{"LocalBlockNotCentral", ZipBuilder::extendedTimestamp(1, {1500000000}),
                  ZipBuilder::extendedTimestamp(1, {1200000000}), 1500000000, std::nullopt},
        TimesCase{"CentralBlockAloneIsIgnored",
                  {},
                  ZipBuilder::extendedTimestamp(1, {1200000000}),
                  std::nullopt,
                  std::nullopt}),
    caseName<TimesCase>);

// ---- Replacing and failing ----

TEST_F(ZipExtractTest, ReplacesAnExistingFileWithoutTouchingItsOldContent)
{
    // A program still running from the old file keeps it: the new one is a new file.
    temp.write(u"root/out/game.bin"_s, "old");
    // A hard link named running shares the old file's data. If game.bin were overwritten in place,
    // running would read new as well.
    ASSERT_EQ(::link(QFile::encodeName(out(u"game.bin"_s)).constData(),
                     QFile::encodeName(temp.file(u"running"_s)).constData()),
              0);
    EXPECT_TRUE(extract(ZipBuilder().addFile("game.bin", "new")));
    EXPECT_EQ(read(u"game.bin"_s), "new");
    EXPECT_EQ(temp.read(u"running"_s), "old");
}

TEST_F(ZipExtractTest, ReadOnlyFileIsKeptWithoutFailing)
{
    temp.write(u"root/out/locked.txt"_s, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(out(u"locked.txt"_s)).constData(), 0444), 0);
    // The read-only file keeps its old content, yet the result is still true. The tree also shows
    // no temporary left beside it.
    EXPECT_TRUE(extract(ZipBuilder().addFile("locked.txt", "new").addFile("other.txt", "other")));
    EXPECT_EQ(read(u"locked.txt"_s), "old");
    EXPECT_EQ(read(u"other.txt"_s), "other");
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/locked.txt"_s, u"out/other.txt"_s}));
}

// A patch that delivers a read-only file must not make every later patch fail.
TEST_F(ZipExtractTest, ArchiveAfterOneThatBroughtAReadOnlyFileStillApplies)
{
    ZipEntryOptions readOnly;
    // 0x21 marks the entry read-only, so the file lands with mode 0444.
    readOnly.dosAttributes = 0x21;
    EXPECT_TRUE(extract(ZipBuilder().addFile("client.dll", "v1", readOnly)));
    EXPECT_EQ(statOf(out(u"client.dll"_s)).st_mode & 0777, 0444u);
    // The second archive succeeds even though client.dll keeps v1, and data.pak is still written.
    EXPECT_TRUE(extract(ZipBuilder().addFile("client.dll", "v2").addFile("data.pak", "v2")));
    EXPECT_EQ(read(u"client.dll"_s), "v1");
    EXPECT_EQ(read(u"data.pak"_s), "v2");
}

TEST_F(ZipExtractTest, FileWritableByGroupOnlyIsReplaced)
{
    temp.write(u"root/out/shared.txt"_s, "old");
    // Mode 0464 has a write bit for the group only. It still counts as writable and is replaced,
    // unlike the 0444 files above.
    ASSERT_EQ(::chmod(QFile::encodeName(out(u"shared.txt"_s)).constData(), 0464), 0);
    EXPECT_TRUE(extract(ZipBuilder().addFile("shared.txt", "new")));
    EXPECT_EQ(read(u"shared.txt"_s), "new");
}

struct DamageCase
{
    const char* name;
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
    // true stores the data uncompressed, so the damage is caught by the checksum rather than while
    // inflating.
    bool stored;
    qint64 skip; // into the stored data
};

class ZipExtractDamage : public ZipExtractTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(ZipExtractDamage, DamagedEntryLeavesNoFile)
{
    ZipEntryOptions options;
    options.stored = GetParam().stored;
    // The broken entry is 400000 bytes long, so damage 200000 bytes in still falls inside its
    // data.
    ASSERT_TRUE(ZipBuilder()
                    .addFile("before.txt", "before")
                    .addFile("broken.bin", pattern(400000, 2), options)
                    .addFile("after.txt", "after")
                    .save(archive));
    // Index 1 is broken.bin, the middle entry.
    ASSERT_TRUE(ZipBuilder::damageData(archive, 1, GetParam().skip));
    EXPECT_FALSE(ExtractZipToDirectory(archive, base, false));
    // Neither broken.bin nor a temporary remains, while the entries on both sides are written.
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/after.txt"_s, u"out/before.txt"_s}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipExtractDamage,
                         ::testing::Values(DamageCase{"DeflateStreamBrokenAtStart", false, 0},
                                           DamageCase{"DeflateStreamBrokenLater", false, 100000},
                                           DamageCase{"StoredDataFailsItsChecksum", true, 200000}),
                         caseName<DamageCase>);

TEST_F(ZipExtractTest, DamagedEntryKeepsTheFileItWouldReplace)
{
    temp.write(u"root/out/kept.bin"_s, "old");
    ASSERT_TRUE(ZipBuilder().addFile("kept.bin", pattern(100000, 3)).save(archive));
    // The damage is 10 bytes into the only entry. The file it would replace keeps old, and nothing
    // else is left in out/.
    ASSERT_TRUE(ZipBuilder::damageData(archive, 0, 10));
    EXPECT_FALSE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(read(u"kept.bin"_s), "old");
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/kept.bin"_s}));
}

TEST_F(ZipExtractTest, EncryptedEntryIsNotWritten)
{
    ZipEntryOptions secret;
    secret.password = "secret";
    // The password-protected entry is not written and turns the result false; open.txt is still
    // extracted.
    EXPECT_FALSE(
        extract(ZipBuilder().addFile("secret.txt", "hidden", secret).addFile("open.txt", "o")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/open.txt"_s}));
}

// ---- Entries of the same name ----

TEST_F(ZipExtractTest, LaterEntryOfTheSameNameWins)
{
    // a\same.txt and a/same.txt name the same path, and C:\dup.txt drops its drive and becomes
    // dup.txt again. So the last writer of each name wins, and the result stays true.
    EXPECT_TRUE(extract(ZipBuilder()
                            .addFile("dup.txt", "first")
                            .addFile("a\\same.txt", "first")
                            .addFile("dup.txt", "second")
                            .addFile("a/same.txt", "second")
                            .addFile("C:\\dup.txt", "third")));
    EXPECT_EQ(read(u"dup.txt"_s), "third");
    EXPECT_EQ(read(u"a/same.txt"_s), "second");
}

TEST_F(ZipExtractTest, FailedLaterEntryLeavesTheEarlierOne)
{
    ASSERT_TRUE(ZipBuilder()
                    .addFile("dup.bin", "first")
                    .addFile("dup.bin", pattern(50000, 4))
                    .save(archive));
    // The later dup.bin is damaged, so the earlier content stays and the result is false.
    ASSERT_TRUE(ZipBuilder::damageData(archive, 1));
    EXPECT_FALSE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(read(u"dup.bin"_s), "first");
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/dup.bin"_s}));
}

// Whatever workers do in parallel, the outcome is the one of writing in archive order.
struct OrderCase
{
    const char* name;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::pair<QByteArray, QByteArray>> entries; // a name ending in '/' is a folder
    QStringList rootTree;
};

class ZipExtractOrder : public ZipExtractTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(ZipExtractOrder, GivesWhatArchiveOrderGives)
{
    ZipBuilder builder;
    for (const auto& [name, data] : GetParam().entries) {
        if (name.endsWith('/'))
            builder.addDirectory(name);
        else
            builder.addFile(name, data);
    }
    // Every case has one entry that an earlier one is in the way of.
    EXPECT_FALSE(extract(builder));
    EXPECT_EQ(rootTree(), GetParam().rootTree);
}

// In every case the first entry to claim a path decides its kind. A file a blocks both a/b and the
// folder a/. Writing a/b first makes a a folder, so the file a fails. A file x/y blocks x/y/z/w,
// while x/k beside it is still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractOrder,
    ::testing::Values(
        OrderCase{
            "FileThenFileBelowIt", {{"a", "file"}, {"a/b", "below"}}, {u"out/"_s, u"out/a"_s}},
        OrderCase{"FileThenFolderOfItsName", {{"a", "file"}, {"a/", {}}}, {u"out/"_s, u"out/a"_s}},
        OrderCase{"FolderThenFileOfItsName",
                  {{"a/b", "below"}, {"a", "file"}},
                  {u"out/"_s, u"out/a/"_s, u"out/a/b"_s}},
        OrderCase{"FileInTheMiddleOfAPath",
                  {{"x/y", "file"}, {"x/y/z/w", "deep"}, {"x/k", "beside"}},
                  {u"out/"_s, u"out/x/"_s, u"out/x/k"_s, u"out/x/y"_s}}),
    caseName<OrderCase>);

// ---- Names without the UTF-8 flag ----

TEST_F(ZipExtractTest, CodePage936NamesAreDecodedAndKeptApart)
{
    // 中文.txt, 测试.txt and 资料/说明.txt as Chinese Windows stores them.
    EXPECT_TRUE(extract(ZipBuilder()
                            .addFile("\xD6\xD0\xCE\xC4.txt", "one")
                            .addFile("\xB2\xE2\xCA\xD4.txt", "two")
                            .addFile("\xD7\xCA\xC1\xCF/\xCB\xB5\xC3\xF7.txt", "three")));
    EXPECT_EQ(read(u"中文.txt"_s), "one");
    EXPECT_EQ(read(u"测试.txt"_s), "two");
    EXPECT_EQ(read(u"资料/说明.txt"_s), "three");
}

TEST_F(ZipExtractTest, UndecodableNamesStayDistinct)
{
    // Bytes the code page cannot read are spelled as '%' and two hex digits, so names that differ
    // in one such byte stay two files.
    EXPECT_TRUE(extract(ZipBuilder().addFile("x\xFF", "one").addFile("x\xFE", "two")));
    EXPECT_EQ(read(u"x%FF"_s), "one");
    EXPECT_EQ(read(u"x%FE"_s), "two");
}

TEST_F(ZipExtractTest, NameThatOnlyReadsLikeAnotherDoesNotReplaceIt)
{
    // "x%FF" spelled out, then a name whose undecodable byte is written the same way.
    EXPECT_FALSE(extract(ZipBuilder().addFile("x%FF", "spelled").addFile("x\xFF", "byte")));
    EXPECT_EQ(read(u"x%FF"_s), "spelled");
}

// ---- What a crafted archive can make the extraction write ----

TEST_F(ZipExtractTest, EntriesSharingTheirDataAreRefused)
{
    // One local entry that a hundred central entries point at: a few bytes on the wire,
    // a hundred times the data on disk.
    const QByteArray data = pattern(300000, 8);
    std::vector<RawZipEntry> entries{{"bomb/0.bin", data}};
    for (size_t i = 1; i < 100; ++i) {
        entries.emplace_back("bomb/" + QByteArray::number(qulonglong(i)) + ".bin", data);
        // Entries 1 to 99 point their central records at entry 0's local data.
        entries.back().sameDataAs = 0;
    }
    entries.emplace_back("honest.txt", "fine");
    ASSERT_TRUE(WriteRawZip(archive, entries, false));
    EXPECT_FALSE(ExtractZipToDirectory(archive, base, false));
    // Only the first entry that reads that data is written. The 99 sharers fail, and honest.txt
    // after them still lands.
    EXPECT_EQ(rootTree(),
              (QStringList{u"out/"_s, u"out/bomb/"_s, u"out/bomb/0.bin"_s, u"out/honest.txt"_s}));
    EXPECT_EQ(read(u"bomb/0.bin"_s), data);
}

TEST_F(ZipExtractTest, ArchiveThatDoesNotFitWritesNothing)
{
    // A 1 MiB tmpfs (1 << 20 bytes) is set against a 2 MiB stored entry (2 << 20), so the archive
    // cannot fit.
    const TmpfsMount disk(temp.file(u"root/disk"_s), 1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ZipEntryOptions stored;
    stored.stored = true;
    ASSERT_TRUE(ZipBuilder()
                    .addFile("small.txt", "small")
                    .addFile("big.bin", pattern(2 << 20, 9), stored)
                    .save(archive));
    EXPECT_FALSE(ExtractZipToDirectory(archive, temp.file(u"root/disk/out/"_s), false));
    // Nothing at all appears, not even small.txt or the out/ folder.
    EXPECT_EQ(tree(temp.file(u"root/disk"_s)), QStringList());
}

TEST_F(ZipExtractTest, LeftoversOfAKilledExtractionAreRemoved)
{
    temp.write(u"root/out/.mzx-Ab12Cd"_s, "half a file");
    temp.write(u"root/out/sub/.mzx-zzzzzz"_s, "half a file");
    temp.write(u"root/out/.mzx-notours"_s, "a name of another length");
    temp.write(u"root/out/untouched/.mzx-Ab12Cd"_s, "a folder this archive does not write");
    // A name of .mzx- plus six characters is removed in the folders this archive writes, out/ and
    // out/sub/. .mzx-notours has seven characters and stays. So does the one in untouched/, which
    // no entry reaches.
    EXPECT_TRUE(extract(ZipBuilder().addFile("a.txt", "a").addFile("sub/b.txt", "b")));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/.mzx-notours"_s, u"out/a.txt"_s,
                                       u"out/sub/"_s, u"out/sub/b.txt"_s, u"out/untouched/"_s,
                                       u"out/untouched/.mzx-Ab12Cd"_s}));
}

// A folder link the player made inside the installation (a game folder moved to another
// disk) is theirs to make: the extraction follows it, and creates no link of its own.
TEST_F(ZipExtractTest, PlayersFolderLinkIsFollowed)
{
    QDir().mkpath(temp.file(u"elsewhere"_s));
    QDir().mkpath(base);
    // Unlike a link entry from the archive, a link already in the base is followed. payload.txt
    // lands in elsewhere, and linkdir stays a link.
    ASSERT_TRUE(QFile::link(temp.file(u"elsewhere"_s), out(u"linkdir"_s)));
    EXPECT_TRUE(extract(ZipBuilder().addFile("linkdir/payload.txt", "moved")));
    EXPECT_EQ(temp.read(u"elsewhere/payload.txt"_s), "moved");
    EXPECT_TRUE(QFileInfo(out(u"linkdir"_s)).isSymLink());
}

// ---- Zip64 ----

TEST_F(ZipExtractTest, Zip64EntriesAndRecordsAreRead)
{
    RawZipEntry file{"f64.txt", "zip64 sized"};
    file.zip64 = true;
    RawZipEntry folder{"d64/", {}};
    folder.zip64 = true;
    // Unix directory mode 040755 in the high 16 bits marks the record as a folder.
    folder.externalAttributes = 040755u << 16;
    RawZipEntry plain{"d64/plain.txt", "plain"};
    ASSERT_TRUE(WriteRawZip(archive, {file, folder, plain}, true));
    EXPECT_TRUE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(read(u"f64.txt"_s), "zip64 sized");
    EXPECT_EQ(read(u"d64/plain.txt"_s), "plain");
}

TEST_F(ZipExtractTest, EntryPastFourGibibytesIsRead)
{
    // A sparse archive: the hole costs no disk, the offsets need 64 bits.
    RawZipEntry first{"first.txt", "at the start"};
    RawZipEntry far{"far.txt", "five GiB in"};
    far.zip64 = true;
    // 5 << 30 is 5368709120 bytes, beyond what a 32-bit offset can hold.
    far.placeAt = quint64{5} << 30;
    ASSERT_TRUE(WriteRawZip(archive, {first, far}, true));
    EXPECT_TRUE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(read(u"first.txt"_s), "at the start");
    EXPECT_EQ(read(u"far.txt"_s), "five GiB in");
}

TEST_F(ZipExtractTest, MoreThan65535EntriesAreAllRead)
{
    // Folder entries keep the count high and the disk work small; the file comes last.
    std::vector<RawZipEntry> entries;
    // 65600 entries exceed 65535, the largest 16-bit count, so the count must come from the Zip64
    // record. All of them name d/, which makes one folder.
    for (int i = 0; i < 65600; ++i) {
        entries.emplace_back("d/", QByteArray());
        entries.back().externalAttributes = 040755u << 16;
    }
    entries.emplace_back("d/last.txt", "entry 65601");
    ASSERT_TRUE(WriteRawZip(archive, entries, true));
    EXPECT_TRUE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(rootTree(), (QStringList{u"out/"_s, u"out/d/"_s, u"out/d/last.txt"_s}));
    EXPECT_EQ(read(u"d/last.txt"_s), "entry 65601");
}

// ---- The archive itself ----

TEST_F(ZipExtractTest, MissingArchiveCreatesNothing)
{
    // Even with deletion asked for, a missing archive leaves root empty; the base is not created.
    EXPECT_FALSE(ExtractZipToDirectory(temp.file(u"absent.zip"_s), base, true));
    EXPECT_EQ(rootTree(), QStringList());
}

struct ArchiveCase
{
    const char* name;
    friend void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }
    QByteArray content;
    bool deleteArchive;
    bool result;
    bool archiveRemains;
};

class ZipExtractArchive : public ZipExtractTest, public ::testing::WithParamInterface<ArchiveCase>
{
};

// Nothing but the end-of-central-directory record, counting no entries.
const QByteArray kEmptyArchive = QByteArray("PK\x05\x06") + QByteArray(18, '\0');

// In every case the base is never created. Deletion happens whether or not extraction succeeds,
// and an archive with no entries counts as success.
TEST_P(ZipExtractArchive, ReportsAndDeletesAsAsked)
{
    temp.write(u"in.zip"_s, GetParam().content);
    EXPECT_EQ(ExtractZipToDirectory(archive, base, GetParam().deleteArchive), GetParam().result);
    EXPECT_EQ(QFileInfo::exists(archive), GetParam().archiveRemains);
    EXPECT_EQ(rootTree(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractArchive,
    ::testing::Values(ArchiveCase{"HtmlPageDeleted", "<html><body>502 Bad Gateway</body></html>",
                                  true, false, false},
                      ArchiveCase{"HtmlPageKept", "<html><body>502 Bad Gateway</body></html>",
                                  false, false, true},
                      ArchiveCase{"EmptyFileDeleted", "", true, false, false},
                      ArchiveCase{"NoEntriesDeleted", kEmptyArchive, true, true, false},
                      ArchiveCase{"NoEntriesKept", kEmptyArchive, false, true, true}),
    caseName<ArchiveCase>);

TEST_F(ZipExtractTest, ArchiveIsDeletedAfterExtraction)
{
    EXPECT_TRUE(extract(ZipBuilder().addFile("f.txt", "data"), true));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(read(u"f.txt"_s), "data");
}

TEST_F(ZipExtractTest, TruncatedArchiveIsNotReadable)
{
    ASSERT_TRUE(ZipBuilder().addFile("f.txt", pattern(10000, 5)).save(archive));
    // Cutting the last 30 bytes damages the end of the archive. It is then refused before
    // anything, even out/, is made.
    QFile::resize(archive, QFileInfo(archive).size() - 30);
    EXPECT_FALSE(ExtractZipToDirectory(archive, base, false));
    EXPECT_EQ(rootTree(), QStringList());
}

// ---- Typed outcome, progress and stopping ----

struct KindCase
{
    const char* name;
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
    // Prepares the file at the archive path. Missing does nothing, so the path stays absent.
    std::function<void(const QString& archive)> make;
    ExtractResult::Kind kind;
    QStringList failedEntries;
};

class ZipExtractKind : public ZipExtractTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(ZipExtractKind, TellsWhatWentWrong)
{
    GetParam().make(archive);
    const ExtractResult result = ExtractZip(archive, base, false);
    EXPECT_EQ(result.kind, GetParam().kind) << result.detail.toStdString();
    EXPECT_EQ(result.failedEntries, GetParam().failedEntries);
    EXPECT_EQ(result.ok(), GetParam().kind == ExtractResult::Kind::Ok);
}

// The failing cases list only the entry that failed, with '/' separators, and not the file that
// stood in its way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractKind,
    ::testing::Values(KindCase{"Complete",
                               [](const QString& path) {
                                   // An ASSERT inside the lambda only returns from the lambda; the
                                   // test body then goes on and fails on the kind.
                                   ASSERT_TRUE(ZipBuilder().addFile("a.txt", "a").save(path));
                               },
                               ExtractResult::Kind::Ok,
                               {}},
                      KindCase{"Missing", [](const QString&) {}, ExtractResult::Kind::Missing, {}},
                      KindCase{"HtmlPage",
                               [](const QString& path) {
                                   QFile file(path);
                                   ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                   file.write("<html><body>404</body></html>");
                               },
                               ExtractResult::Kind::NotAZip,
                               {}},
                      KindCase{"DamagedEntryIsNamed",
                               [](const QString& path) {
                                   ASSERT_TRUE(ZipBuilder()
                                                   .addFile("good.txt", "good")
                                                   .addFile("sub/broken.bin", pattern(100000, 3))
                                                   .save(path));
                                   ASSERT_TRUE(ZipBuilder::damageData(path, 1, 0));
                               },
                               ExtractResult::Kind::EntryFailed,
                               {u"sub/broken.bin"_s}},
                      KindCase{"EntryInTheWayIsNamed",
                               [](const QString& path) {
                                   ASSERT_TRUE(
                                       ZipBuilder()
                                           .addFile("x", "a file")
                                           .addFile("x/inside.txt", "needs x to be a folder")
                                           .save(path));
                               },
                               ExtractResult::Kind::EntryFailed,
                               {u"x/inside.txt"_s}}),
    caseName<KindCase>);

TEST_F(ZipExtractTest, ArchiveThatDoesNotFitIsNoSpace)
{
    const TmpfsMount disk(temp.file(u"root/disk"_s), 1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ZipEntryOptions stored;
    stored.stored = true;
    ASSERT_TRUE(ZipBuilder().addFile("big.bin", pattern(2 << 20, 9), stored).save(archive));
    // Through ExtractZip the same shortage is reported as NoSpace with a detail message, and the
    // disk stays empty.
    const ExtractResult result = ExtractZip(archive, temp.file(u"root/disk/out/"_s), true);
    EXPECT_EQ(result.kind, ExtractResult::Kind::NoSpace);
    EXPECT_FALSE(result.detail.isEmpty());
    EXPECT_EQ(tree(temp.file(u"root/disk"_s)), QStringList());
}

// Many entries of several sizes, so that several workers write at once.
ZipBuilder severalEntries()
{
    // Twelve entries of 300000 + i * 70000 bytes, from f0.bin at 300000 up to f11.bin at 1070000.
    ZipBuilder builder;
    for (int i = 0; i < 12; ++i)
        builder.addFile(QByteArray("f") + QByteArray::number(i) + ".bin",
                        pattern(300000 + i * 70000, i));
    return builder;
}

qint64 totalOf(int count)
{
    qint64 total = 0;
    for (int i = 0; i < count; ++i)
        total += 300000 + i * 70000;
    return total;
}

TEST_F(ZipExtractTest, ProgressRisesAndEndsExactlyAtTheTotal)
{
    ASSERT_TRUE(severalEntries().save(archive));
    std::vector<JobProgress> events; // never two calls at once, so no lock is needed
    ExtractControl control;
    // With the interval at 0, the test expects at least three reports: a first at 0, a last at
    // exactly the total, and at least one between.
    control.reportIntervalMs = 0;
    control.progress = [&events](const JobProgress& p) { events.push_back(p); };
    ASSERT_TRUE(ExtractZip(archive, base, false, control).ok());

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().done, 0);
    EXPECT_EQ(events.back().done, totalOf(12));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].phase, JobPhase::Unpack);
        EXPECT_EQ(events[i].total, totalOf(12));
        if (i > 0) {
            EXPECT_GE(events[i].done, events[i - 1].done) << i;
            // done and elapsed time may stay equal from one report to the next but never go back.
            EXPECT_GE(events[i].elapsedMs, events[i - 1].elapsedMs) << i;
        }
    }
}

TEST_F(ZipExtractTest, ProgressCountsFailedAndKeptEntriesToo)
{
    temp.write(u"root/out/kept.txt"_s, "read-only");
    // Owner-read only, mode 0400, so the extractor keeps the old kept.txt.
    QFile::setPermissions(out(u"kept.txt"_s), QFile::ReadOwner);
    ASSERT_TRUE(ZipBuilder()
                    .addFile("kept.txt", pattern(50000, 1))
                    .addFile("broken.bin", pattern(80000, 2))
                    .addFile("fine.bin", pattern(90000, 3))
                    .save(archive));
    ASSERT_TRUE(ZipBuilder::damageData(archive, 1, 0));
    qint64 last = -1;
    ExtractControl control;
    control.progress = [&last](const JobProgress& p) { last = p.done; };
    EXPECT_EQ(ExtractZip(archive, base, false, control).kind, ExtractResult::Kind::EntryFailed);
    // done reaches 220000, the sum of all three sizes, although one entry was kept and another
    // failed.
    EXPECT_EQ(last, 50000 + 80000 + 90000);
}

// A stop request mid-way, from the progress report as a window's button would: what is
// there afterwards is whole, no temporary file is left, the archive is kept.
TEST_F(ZipExtractTest, StopMidWayLeavesOnlyWholeFiles)
{
    ASSERT_TRUE(severalEntries().save(archive));
    std::stop_source stop;
    ExtractControl control;
    control.stop = stop.get_token();
    control.reportIntervalMs = 0;
    qint64 reportedAtStop = -1;
    control.progress = [&](const JobProgress& p) {
        // Stops once done reaches a quarter of 8220000, that is 2055000, and requests the stop
        // only once.
        if (p.done >= totalOf(12) / 4 && !stop.stop_requested()) {
            reportedAtStop = p.done;
            stop.request_stop();
        }
    };
    const ExtractResult result = ExtractZip(archive, base, true, control);
    EXPECT_EQ(result.kind, ExtractResult::Kind::Stopped);
    EXPECT_GT(reportedAtStop, 0);
    // deleteArchive was true, but a stopped run keeps the archive.
    EXPECT_TRUE(QFileInfo::exists(archive));

    const QStringList written = tree(base);
    EXPECT_LT(written.size(), 12);
    for (const QString& name : written) {
        EXPECT_FALSE(name.startsWith(u".mzx-"_s)) << name.toStdString();
        // Takes the digits between 'f' and the first '.'. For f11.bin, indexOf('.') is 3, so
        // mid(1, 2) gives 11.
        const int i = name.mid(1, name.indexOf(u'.') - 1).toInt();
        EXPECT_EQ(read(name), pattern(300000 + i * 70000, i)) << name.toStdString();
    }
}

TEST_F(ZipExtractTest, StopBeforeTheStartWritesNothing)
{
    ASSERT_TRUE(severalEntries().save(archive));
    std::stop_source stop;
    // The stop is requested before the call, so the run ends Stopped without even creating the
    // base, and the archive is kept.
    stop.request_stop();
    ExtractControl control;
    control.stop = stop.get_token();
    const ExtractResult result = ExtractZip(archive, base, true, control);
    EXPECT_EQ(result.kind, ExtractResult::Kind::Stopped);
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(rootTree(), QStringList());
}

} // namespace
