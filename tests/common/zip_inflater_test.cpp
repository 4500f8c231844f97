/*
 * Checks that every inflate engine in the build unpacks the same ZIP archives the same way. One
 * suite packs a generated tree with external archivers and compares each engine's extraction byte
 * for byte against the source. Another damages one entry of a built archive and expects every
 * engine to reject that entry alone and still write the others. Each engine switch is wrapped in
 * EngineScope, so the build's engine is back in place for later tests.
 */
#include "common/zip_extract.h"
#include "common/zip_inflater.h"

#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <QDirIterator>
#include <QProcess>

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Every engine this build has; the comparisons need two to say anything more than that
// one works.
std::vector<InflateEngine> builtEngines()
{
    std::vector<InflateEngine> engines;
    // Zlib is probed first, so when both engines exist, Zlib's outcome is entry 0 that the damage
    // test compares the others against.
    for (InflateEngine e : {InflateEngine::Zlib, InflateEngine::Isal})
        if (InflateEngineAvailable(e))
            engines.push_back(e);
    return engines;
}

// Restores the build's engine after a test that switched it.
class EngineScope
{
public:
    // The destructor also runs when an ASSERT returns early from the middle of an engine loop, so
    // a failed test still restores the engine.
    EngineScope() : m_saved(CurrentInflateEngine()) {}
    ~EngineScope() { UseInflateEngine(m_saved); }

private:
    InflateEngine m_saved;
};

// Relative path -> bytes, folders with a trailing '/' and no bytes.
std::map<QString, QByteArray> treeWithBytes(const QString& root)
{
    std::map<QString, QByteArray> files;
    // Hidden entries are included so that a dotfile dropped or added by an engine still shows up
    // as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir()) {
            // The trailing '/' keeps an empty folder apart from an empty file with the same name,
            // since both carry no bytes.
            files[relative + u'/'] = {};
        } else {
            QFile f(it.filePath());
            // A file that can't be opened still gets a key, so it counts as present, and its
            // marker bytes won't match real content.
            files[relative] =
                f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return files;
}

// Deterministic for a given seed, so every run and every engine sees the same bytes.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // Linear congruential step that wraps modulo 2^32 through unsigned overflow; only the top
        // 8 bits are kept because the low bits of such a generator repeat with short periods.
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Contents that lead a deflater into each kind of block: stored (noise), fixed and dynamic
// Huffman codes, long matches across the whole window, and output that ends exactly on the
// extraction's buffer sizes.
void writeSourceTree(const TempDir& temp)
{
    QByteArray text;
    // The loop stops at 2 MiB + 4096 bytes or more, so both the 1 MiB and the 2 MiB prefixes below
    // are full-length cuts of real text.
    for (int i = 0; text.size() < (2 << 20) + 4096; ++i)
        text += "line " + QByteArray::number(i) + " of the Stellhaven patch notes, 星港\n";
    temp.write(u"tree/text.txt"_s, text);
    temp.write(u"tree/noise.bin"_s, noise(1 << 20, 7));
    temp.write(u"tree/zeros.bin"_s, QByteArray(3 << 20, '\0'));
    temp.write(u"tree/exact1MiB.bin"_s, text.left(1 << 20));
    temp.write(u"tree/exact2MiB.bin"_s, text.left(2 << 20));
    // 700000 + 900000 + 1 = 1600001 bytes: incompressible data, then text, then a lone trailing
    // byte.
    temp.write(u"tree/mixed.bin"_s, noise(700000, 3) + text.left(900000) + noise(1, 9));
    temp.write(u"tree/tiny.txt"_s, "x");
    temp.write(u"tree/empty.txt"_s, "");
    // A nested folder two levels down checks that folders are recreated; 70000 noise bytes are
    // followed by 70000 repeated 'a'.
    temp.write(u"tree/data/deep/nested.dat"_s, noise(70000, 11) + QByteArray(70000, 'a'));
}

struct ToolCase
{
    const char* name;
    QString program;
    QStringList arguments; // run in the tree's folder; the archive is ../packed.zip
};

class InflatersOnToolArchives : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(InflatersOnToolArchives, EveryEngineUnpacksTheSameTree)
{
    TempDir temp;
    writeSourceTree(temp);
    QProcess tool;
    // The archive path in each case's arguments is relative, so with this working directory it
    // lands in the temp root as packed.zip.
    tool.setWorkingDirectory(temp.file(u"tree"_s));
    // Merges stderr into stdout so that a failing tool's whole output appears in the exit-code
    // message.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(GetParam().program, GetParam().arguments);
    ASSERT_TRUE(tool.waitForFinished(60000)) << GetParam().program.toStdString() << " did not run";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();

    // The source snapshot is taken once, before any extraction, and every engine's output is
    // compared against this same map.
    const auto source = treeWithBytes(temp.file(u"tree"_s));
    EngineScope scope;
    for (InflateEngine engine : builtEngines()) {
        ASSERT_TRUE(UseInflateEngine(engine));
        // Each engine gets its own output folder, so one engine's files can't make another's tree
        // look complete.
        const QString out = temp.file(u"out-"_s + QLatin1String(InflateEngineName(engine)) + u'/');
        const ExtractResult result = ExtractZip(temp.file(u"packed.zip"_s), out, false);
        EXPECT_TRUE(result.ok()) << InflateEngineName(engine) << ": "
                                 << result.detail.toStdString();
        const auto unpacked = treeWithBytes(out);
        // std::map equality compares sorted keys and their bytes, so the check covers the set of
        // paths and every file's content, whatever order the iterator used.
        EXPECT_TRUE(unpacked == source) << InflateEngineName(engine) << " differs from the source";
    }
}

// Entries are named one by one instead of '.', so the archive's root holds these items directly
// and matches the keys of treeWithBytes.
const QStringList kItems{u"text.txt"_s,      u"noise.bin"_s,     u"zeros.bin"_s,
                         u"exact1MiB.bin"_s, u"exact2MiB.bin"_s, u"mixed.bin"_s,
                         u"tiny.txt"_s,      u"empty.txt"_s,     u"data"_s};

// The name lambda turns each case's name into the test suffix, so those names must stay valid
// identifiers for gtest.
INSTANTIATE_TEST_SUITE_P(
    Tools, InflatersOnToolArchives,
    ::testing::Values(
        ToolCase{"InfoZipFastest", u"zip"_s, QStringList{u"-qr1X"_s, u"../packed.zip"_s} + kItems},
        ToolCase{"InfoZipBest", u"zip"_s, QStringList{u"-qr9X"_s, u"../packed.zip"_s} + kItems},
        ToolCase{
            "SevenZipUltra", u"7z"_s,
            QStringList{u"a"_s, u"-tzip"_s, u"-mx=9"_s, u"-bd"_s, u"-y"_s, u"../packed.zip"_s} +
                kItems},
        ToolCase{"Bsdtar", u"bsdtar"_s,
                 QStringList{u"--format"_s, u"zip"_s, u"-cf"_s, u"../packed.zip"_s} + kItems},
        ToolCase{"PythonZipfile", u"python3"_s,
                 QStringList{u"-m"_s, u"zipfile"_s, u"-c"_s, u"../packed.zip"_s} + kItems}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// Overwrites the little-endian field at `offset` bytes into the central and the local
// header of entry `index` (central offsets; the local one is 4 less).
bool patchEntryField(const QString& archivePath, int index, int centralOffset, quint32 value,
                     int width)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The whole archive is patched in memory and written back in one piece at the same size.
    QByteArray bytes = file.readAll();
    const auto u32 = [&](qsizetype at) {
        quint32 v = 0;
        // Reads four bytes little-endian, as ZIP stores them: bytes 50 4B 01 02 give 0x02014b50.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(bytes[at + i]);
        return v;
    };
    const auto u16 = [&](qsizetype at) {
        return static_cast<quint32>(static_cast<quint8>(bytes[at]) |
                                    (static_cast<quint8>(bytes[at + 1]) << 8));
    };
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The end-of-central-directory record sits at the tail of the archive, so the search runs from
    // the end.
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return false;
    // Offset 16 of that record holds where the central directory starts.
    qsizetype at = u32(end + 16);
    for (int i = 0; i < index; ++i)
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    // Fails instead of patching when the walk doesn't land on a central header signature.
    if (u32(at) != 0x02014b50)
        return false;
    put(at + centralOffset);
    // Offset 42 of the central header holds the local header's position; CRC at 16 goes to 14
    // there, and the sizes at 20 and 24 go to 18 and 22.
    put(u32(at + 42) + centralOffset - 2);
    file.seek(0);
    // The return value is true only if every byte was written.
    return file.write(bytes) == bytes.size();
}

constexpr int kCrc = 16;
constexpr int kCompressedSize = 20;
constexpr int kUncompressedSize = 24;

struct DamageCase
{
    const char* name;
    // Gets the victim's bytes so that a case can derive a field from their length.
    std::function<bool(const QString& archive, const QByteArray& victim)> damage;
};

class InflatersOnDamage : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(InflatersOnDamage, EveryEngineRefusesTheSameEntriesAndWritesTheOthers)
{
    TempDir temp;
    QByteArray text;
    for (int i = 0; text.size() < (2 << 20); ++i)
        text += "entry text " + QByteArray::number(i * 7) + '\n';
    // Victim is 1500000 text bytes plus 300000 noise bytes, 1800000 in all, so it holds both
    // compressible and incompressible blocks.
    const QByteArray victim = text.left(1500000) + noise(300000, 5);
    const QString archive = temp.file(u"damaged.zip"_s);
    ASSERT_TRUE(ZipBuilder()
                    .addFile("first.txt", text)
                    .addFile("victim.bin", victim)
                    .addFile("last.bin", noise(200000, 8) + text.left(100000))
                    .save(archive));
    // Index 1 is the second central entry, which the expectations below require to be victim.bin.
    ASSERT_TRUE(GetParam().damage(archive, victim));

    EngineScope scope;
    std::vector<std::pair<ExtractResult::Kind, QStringList>> outcomes;
    for (InflateEngine engine : builtEngines()) {
        ASSERT_TRUE(UseInflateEngine(engine));
        const QString name = QLatin1String(InflateEngineName(engine));
        const QString out = temp.file(u"out-"_s + name + u'/');
        const ExtractResult result = ExtractZip(archive, out, false);
        // Every case must surface as a failed entry, never as success or as a failure of the whole
        // archive.
        EXPECT_EQ(result.kind, ExtractResult::Kind::EntryFailed) << name.toStdString();
        EXPECT_EQ(result.failedEntries, QStringList{u"victim.bin"_s}) << name.toStdString();
        // No half-written file where the damaged entry would go; the others are whole.
        EXPECT_FALSE(QFileInfo::exists(out + u"victim.bin"_s)) << name.toStdString();
        EXPECT_EQ(temp.read(u"out-"_s + name + u"/first.txt"_s), text) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out + u"last.bin"_s)) << name.toStdString();
        outcomes.emplace_back(result.kind, result.failedEntries);
    }
    // With a single engine built, this loop checks nothing beyond the expectations above.
    for (size_t i = 1; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i], outcomes[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, InflatersOnDamage,
    ::testing::Values(DamageCase{"GarbageAtTheStart",
                                 [](const QString& a, const QByteArray&) {
                                     return ZipBuilder::damageData(a, 1, 0, 64);
                                 }},
                      DamageCase{"GarbageInTheMiddle",
                                 [](const QString& a, const QByteArray&) {
                                     return ZipBuilder::damageData(a, 1, 20000, 64);
                                 }},
                      DamageCase{"WrongChecksum",
                                 [](const QString& a, const QByteArray&) {
                                     // Only the stored CRC changes; the data still inflates, so
                                     // only the check against the declared CRC can catch it.
                                     return patchEntryField(a, 1, kCrc, 0x12345678u, 4);
                                 }},
                      DamageCase{"StreamCutShort",
                                 [](const QString& a, const QByteArray&) {
                                     // The central directory keeps pointing at the real local
                                     // headers.
                                     return patchEntryField(a, 1, kCompressedSize, 4000, 4);
                                 }},
                      DamageCase{"DeclaredSizeTooSmall",
                                 [](const QString& a, const QByteArray& v) {
                                     // One less than the real 1800000 bytes, so inflating produces
                                     // more output than declared.
                                     return patchEntryField(a, 1, kUncompressedSize,
                                                            static_cast<quint32>(v.size() - 1), 4);
                                 }},
                      DamageCase{"DeclaredSizeTooLarge",
                                 [](const QString& a, const QByteArray& v) {
                                     // One more than the real size, so the stream ends before the
                                     // declared length is reached.
                                     return patchEntryField(a, 1, kUncompressedSize,
                                                            static_cast<quint32>(v.size() + 1), 4);
                                 }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(InflateEngine, TheBuildsChoiceIsTheDefaultAndAnAbsentEngineCannotBeChosen)
{
#ifdef MAROVIA_EXPECT_ISAL
    // With the macro defined, the build must default to Isal.
    EXPECT_EQ(CurrentInflateEngine(), InflateEngine::Isal);
#else
    EXPECT_EQ(CurrentInflateEngine(), InflateEngine::Zlib);
    // Without Isal compiled in, choosing it fails and the engine stays Zlib.
    EXPECT_FALSE(UseInflateEngine(InflateEngine::Isal));
#endif
    // Zlib is required in every build, whichever engine is the default.
    EXPECT_TRUE(InflateEngineAvailable(InflateEngine::Zlib));
}

} // namespace
