/*
 * Packs a small tree with each archiving tool that a patch or client archive may come from, then
 * extracts the result with ExtractZipToDirectory. It checks that the same files, folders and
 * contents come back, along with execute permission where the tool keeps modes. SetUp writes the
 * tree into a fresh temporary folder for each case. The tool runs inside tree/ and writes
 * ../packed.zip beside it, and out/ receives the extraction.
 */
#include "common/zip_extract.h"

#include "support/temp_dir.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Archives as operators make them: a tree packed by each tool a patch or a client archive
// may come from, unpacked again and compared with the tree.
struct ToolCase
{
    const char* name;
    friend void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }
    QString program;
    QStringList arguments; // run in the tree's folder; the archive is ../packed.zip
    bool keepsModes;
};

class ZipFromTools : public ::testing::TestWithParam<ToolCase>
{
protected:
    // The tree covers an executable with mode 755, a 3 MiB file, names outside ASCII, and an empty
    // folder that the extractor must create even though no file lands in it.
    void SetUp() override
    {
        temp.write(u"tree/Quorlin/Brennick.exe"_s, "#!/bin/sh\necho game\n");
        QFile::setPermissions(temp.file(u"tree/Quorlin/Brennick.exe"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther);
        temp.write(u"tree/data/big.pak"_s, bigData());
        temp.write(u"tree/中文/说明.txt"_s, "说明");
        temp.write(u"tree/readme.txt"_s, "readme");
        QDir().mkpath(temp.file(u"tree/data/empty"_s));
    }

    // Gives the same bytes on every call, so SetUp and the check agree. A linear congruential
    // sequence seeded with 7 fills three of every four bytes, and the byte at each multiple of
    // four is 'p'.
    static QByteArray bigData()
    {
        QByteArray bytes(3 << 20, Qt::Uninitialized);
        quint32 state = 7;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<char>((i & 3) ? (state >> 24) : 'p');
        }
        return bytes;
    }

    // Paths below `root`, folders with a trailing '/'.
    static QStringList tree(const QString& root)
    {
        QStringList paths;
        // Hidden entries are included and each folder gets a trailing '/', so an empty or missing
        // folder changes the list. Sorting removes any dependence on iteration order.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            paths << QDir(root).relativeFilePath(it.filePath()) +
                         (it.fileInfo().isDir() ? u"/"_s : QString());
        }
        paths.sort();
        return paths;
    }

    TempDir temp;
};

TEST_P(ZipFromTools, UnpacksToTheSameTree)
{
    QProcess tool;
    tool.setWorkingDirectory(temp.file(u"tree"_s));
    // Merging the channels lets the failure message show whatever the tool printed on either one.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(GetParam().program, GetParam().arguments);
    // A tool that is not installed never starts, so the wait returns false and the case stops
    // here.
    ASSERT_TRUE(tool.waitForFinished(60000)) << GetParam().program.toStdString() << " did not run";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();

    const QString out = temp.file(u"out/"_s);
    EXPECT_TRUE(ExtractZipToDirectory(temp.file(u"packed.zip"_s), out, true));
    // The archive lies outside tree/, so both listings cover only the packed items.
    EXPECT_EQ(tree(out), tree(temp.file(u"tree"_s)));
    EXPECT_EQ(temp.read(u"out/data/big.pak"_s), bigData());
    EXPECT_EQ(temp.read(u"out/中文/说明.txt"_s), "说明");
    // Tools that keep no modes skip this check, because their extracted files need not be
    // executable.
    if (GetParam().keepsModes) {
        EXPECT_TRUE(QFileInfo(out + u"Quorlin/Brennick.exe"_s).isExecutable());
    }
}

// Every tool gets the same four top-level items, relative to the tree folder, so entry names carry
// no leading path.
const QStringList kItems{u"Quorlin"_s, u"data"_s, u"中文"_s, u"readme.txt"_s};

INSTANTIATE_TEST_SUITE_P(
    Tools, ZipFromTools,
    ::testing::Values(
        ToolCase{"InfoZip", u"zip"_s, QStringList{u"-qrX"_s, u"../packed.zip"_s} + kItems, true},
        // -fz: zip64 records even for a small archive, as for a client over 4 GiB.
        ToolCase{"InfoZipZip64", u"zip"_s,
                 QStringList{u"-qrX"_s, u"-fz"_s, u"../packed.zip"_s} + kItems, true},
        ToolCase{"SevenZip", u"7z"_s,
                 QStringList{u"a"_s, u"-tzip"_s, u"-bd"_s, u"-y"_s, u"../packed.zip"_s} + kItems,
                 true},
        ToolCase{"Bsdtar", u"bsdtar"_s,
                 QStringList{u"--format"_s, u"zip"_s, u"-cf"_s, u"../packed.zip"_s} + kItems, true},
        ToolCase{"PythonZipfile", u"python3"_s,
                 QStringList{u"-m"_s, u"zipfile"_s, u"-c"_s, u"../packed.zip"_s} + kItems, true},
        // Java writes folders with no attribute bits at all and keeps no modes.
        ToolCase{"Jar", u"jar"_s, QStringList{u"cfM"_s, u"../packed.zip"_s} + kItems, false}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

} // namespace
