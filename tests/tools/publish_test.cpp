/*
 * Drives PublishPatch and PublishClient on small trees in temporary folders and checks what they
 * write under the server root. That output is patch archives holding only what changed plus a
 * rewritten init.xml, ver.xml, per-architecture client archives and optional minisign signatures.
 * Archives are unpacked with ExtractZipToDirectory and compared as maps from relative path to
 * bytes built by readTree(). Each failure case also checks that nothing was published, and a 1 MiB
 * tmpfs shows that a full disk leaves the earlier archive as it was. Outside readers (unzip,
 * Python's zipfile, 7z) must accept the published archives.
 */
#include "common/release_signature.h"
#include "common/zip_extract.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"
#include "tools/publish/release_publishing.h"
#include "tools/signing/signing_keys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Tree = std::map<QString, QByteArray>;

// Every file below `root` with its bytes; folders only through their files.
Tree readTree(const QString& root)
{
    // Keys are paths relative to `root`, so trees from different places compare equal; hidden
    // files count and empty folders leave no trace.
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened is reported but still enters the map, with whatever
        // readAll() returns.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        tree[QDir(root).relativeFilePath(path)] = f.readAll();
    }
    return tree;
}

void writeTree(const TempDir& dir, const QString& under, const Tree& files)
{
    for (const auto& [name, bytes] : files)
        dir.write(under + QLatin1Char('/') + name, bytes);
}

Tree unpack(const QString& archive, const TempDir& scratch)
{
    // Emptied and remade on every call, so the result holds only this archive's files.
    const QString target = scratch.file(QStringLiteral("unpacked/"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    EXPECT_TRUE(ExtractZipToDirectory(archive, target, false)) << archive.toStdString();
    return readTree(target);
}

// The old init.xml with a host, version 7 and a Region. The patch's init.xml must keep the host
// and Region from here and take only the version from the request.
const QByteArray kOldInit = "<init><host>http://cdn.example.com/game/</host>"
                            "<LauncherVer>7</LauncherVer><Region>east</Region></init>";

class PublishPatchTest : public ::testing::Test
{
public:
    TempDir dir;
    QString from = dir.file(QStringLiteral("v7"));
    QString to = dir.file(QStringLiteral("v8"));
    QString root = dir.file(QStringLiteral("server"));

    void SetUp() override
    {
        // v7 and v8 differ in each way a patch must handle. There are changed files, an unchanged
        // bg.png, a file only in 7, a new one with a Chinese name, a new executable, and in 7 the
        // updater's own res/ver.xml and patch7_tmp.zip.
        writeTree(dir, QStringLiteral("v7"),
                  {{"init.xml", kOldInit},
                   {"Quorlin", "launcher 7"},
                   {"res/main/bg.png", "same picture"},
                   {"res/old-only.txt", "dropped in 8"},
                   {"res/ver.xml", "<v><LauncherVer>7</LauncherVer></v>"},
                   {"patch/patch7_tmp.zip", "left by the updater"}});
        writeTree(dir, QStringLiteral("v8"),
                  {{"init.xml", "<init><host>http://elsewhere/</host></init>"},
                   {"Quorlin", "launcher 8"},
                   {"res/main/bg.png", "same picture"},
                   {"res/新的/说明.txt", "added, with a Chinese name"},
                   {"tools/run.sh", "#!/bin/sh\n"}});
        // Mode 0755, so the patch must keep run.sh executable.
        QFile::setPermissions(dir.file(QStringLiteral("v8/tools/run.sh")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther);
    }
};

TEST_F(PublishPatchTest, CarriesWhatChangedAndAnInitXmlOfTheNewVersion)
{
    const PublishResult result = PublishPatch({from, to, QStringLiteral("8"), root});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString archive = root + QStringLiteral("/launcher/patch/patch8.zip");
    EXPECT_EQ(result.written, QStringList({archive, root + QStringLiteral("/launcher/ver.xml")}));

    const Tree unpacked = unpack(archive, dir);
    // Four entries: Quorlin, the new text file, run.sh and init.xml. bg.png is the same in both
    // trees and leaves no entry.
    ASSERT_EQ(unpacked.size(), 4u) << "added, changed and init.xml only";
    EXPECT_EQ(unpacked.at("Quorlin"), "launcher 8");
    EXPECT_EQ(unpacked.at("res/新的/说明.txt"), "added, with a Chinese name");
    EXPECT_EQ(unpacked.at("tools/run.sh"), "#!/bin/sh\n");
    // The executable bit has to survive the round trip through the archive.
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("unpacked/tools/run.sh"))).isExecutable());
    // The old installation's host and other settings, the new version, declared UTF-8.
    const QByteArray init = unpacked.at("init.xml");
    EXPECT_TRUE(init.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << init.data();
    EXPECT_TRUE(init.contains("<host>http://cdn.example.com/game/</host>")) << init.data();
    EXPECT_TRUE(init.contains("<LauncherVer>8</LauncherVer>")) << init.data();
    EXPECT_TRUE(init.contains("<Region>east</Region>")) << init.data();

    // ver.xml on the server announces version 8 as well.
    EXPECT_TRUE(dir.read(QStringLiteral("server/launcher/ver.xml"))
                    .contains("<LauncherVer>8</LauncherVer>"));
    // The single warning names res/old-only.txt, the one file the new tree lost.
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_TRUE(result.warnings[0].contains(QStringLiteral("res/old-only.txt")));
    // The updater's own working files are neither published nor missed.
    EXPECT_FALSE(result.warnings[0].contains(QStringLiteral("ver.xml")));
    EXPECT_FALSE(result.warnings[0].contains(QStringLiteral("patch7_tmp")));
}

TEST_F(PublishPatchTest, InitXmlLastSoThatTheVersionMovesAfterTheFiles)
{
    ASSERT_TRUE(PublishPatch({from, to, QStringLiteral("8"), root}).ok);
    QFile zip(root + QStringLiteral("/launcher/patch/patch8.zip"));
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    // The first hit of each name is in its local header, which precedes the central directory's
    // copy. Comparing positions therefore compares archive order: Quorlin, then tools/run.sh, then
    // init.xml.
    const QByteArray bytes = zip.readAll();
    // Local headers appear in archive order.
    EXPECT_GT(bytes.indexOf("init.xml"), bytes.indexOf("tools/run.sh"));
    EXPECT_GT(bytes.indexOf("tools/run.sh"), bytes.indexOf("Quorlin"));
}

TEST_F(PublishPatchTest, AModeChangeAloneIsAChange)
{
    // Only run.sh's permission differs and Quorlin is made equal, so exactly one of the two must
    // be packed.
    dir.write(QStringLiteral("v7/tools/run.sh"), "#!/bin/sh\n"); // same bytes, not executable
    dir.write(QStringLiteral("v8/Quorlin"), "launcher 7");       // unchanged now
    const PublishResult result = PublishPatch({from, to, QStringLiteral("8"), root});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const Tree unpacked = unpack(root + QStringLiteral("/launcher/patch/patch8.zip"), dir);
    EXPECT_EQ(unpacked.count("tools/run.sh"), 1u);
    EXPECT_EQ(unpacked.count("Quorlin"), 0u);
}

TEST_F(PublishPatchTest, GbkInitXmlComesOutAsDeclaredUtf8)
{
    // 中文 in code page 936, as older installations wrote it.
    dir.write(QStringLiteral("v7/init.xml"),
              "<?xml version=\"1.0\" encoding=\"gb2312\"?><init><!-- \xD6\xD0\xCE\xC4 --><host>"
              "http://cdn.example.com/</host><LauncherVer>7</LauncherVer></init>");
    // The old file declares gb2312, so its text must come out re-encoded as UTF-8 under a UTF-8
    // declaration, not copied byte for byte.
    ASSERT_TRUE(PublishPatch({from, to, QStringLiteral("8"), root}).ok);
    const QByteArray init =
        unpack(root + QStringLiteral("/launcher/patch/patch8.zip"), dir).at("init.xml");
    EXPECT_TRUE(init.contains("encoding=\"UTF-8\"")) << init.data();
    EXPECT_FALSE(init.contains("gb2312")) << init.data();
    EXPECT_TRUE(init.contains(QStringLiteral("中文").toUtf8())) << init.data();
}

TEST_F(PublishPatchTest, BadInputPublishesNothing)
{
    struct Case
    {
        const char* what;
        // arrange spoils the fixture's trees or the request before PublishPatch runs; an ASSERT
        // inside it returns only from the lambda.
        std::function<void(PublishPatchTest&, PatchRequest&)> arrange;
        const char* errorPart;
    };
    // The version must be a whole number above the old LauncherVer of 7. The old init.xml must
    // parse and give both host and version. Names in the new tree must be UTF-8 without
    // backslashes, and no link may point to a folder or to nothing.
    const Case cases[] = {
        {"version not a number", [](auto&, PatchRequest& r) { r.version = "8a"; }, "whole number"},
        {"empty version", [](auto&, PatchRequest& r) { r.version = ""; }, "whole number"},
        {"negative version", [](auto&, PatchRequest& r) { r.version = "-9"; }, "whole number"},
        {"version not higher", [](auto&, PatchRequest& r) { r.version = "7"; }, "not above"},
        {"version lower", [](auto&, PatchRequest& r) { r.version = "3"; }, "not above"},
        {"missing old tree", [](auto& t, PatchRequest& r) { r.fromTree = t.dir.file("nope"); },
         "not a folder"},
        {"missing new tree", [](auto& t, PatchRequest& r) { r.toTree = t.dir.file("nope"); },
         "not a folder"},
        {"old tree without init.xml",
         [](auto& t, PatchRequest&) { QFile::remove(t.dir.file("v7/init.xml")); }, "no init.xml"},
        {"old init.xml unreadable",
         [](auto& t, PatchRequest&) { t.dir.write("v7/init.xml", "<init><host>"); }, "cannot read"},
        {"old init.xml without a version",
         [](auto& t, PatchRequest&) { t.dir.write("v7/init.xml", "<init><host>h</host></init>"); },
         "no whole LauncherVer"},
        {"old init.xml without a host",
         [](auto& t, PatchRequest&) {
             t.dir.write("v7/init.xml", "<init><LauncherVer>7</LauncherVer></init>");
         },
         "no host"},
        {"a backslash in a name",
         [](auto& t, PatchRequest&) { t.dir.write("v8/res/a\\b.txt", "x"); }, "backslash"},
        {"a name that is not UTF-8",
         [](auto& t, PatchRequest&) {
             // Built as raw bytes and created with creat(), bypassing Qt's file names.
             const QByteArray raw = QFile::encodeName(t.dir.file("v8/")) + "bad\xFFname";
             const int fd = ::creat(raw.constData(), 0644);
             ASSERT_GE(fd, 0);
             ::close(fd);
         },
         "UTF-8"},
        {"a link to a folder",
         [](auto& t, PatchRequest&) {
             ASSERT_TRUE(QFile::link(t.dir.file("v8/res"), t.dir.file("v8/res-link")));
         },
         "link to a folder"},
        {"a dangling link",
         [](auto& t, PatchRequest&) {
             ASSERT_TRUE(QFile::link(t.dir.file("v8/none"), t.dir.file("v8/dangling")));
         },
         "link to nothing"},
        {"an output below a file",
         [](auto& t, PatchRequest& r) {
             t.dir.write("plain-file", "x");
             // No folder can be made below a plain file, so writing the output must fail.
             r.serverRoot = t.dir.file("plain-file/server");
         },
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Qt cannot see (nor remove) a name that is not UTF-8.
        std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString());
        QDir().mkpath(dir.path());
        // Each case starts from an empty folder, and SetUp() writes both trees again, since each
        // arrange leaves damage behind.
        SetUp();
        PatchRequest request{from, to, QStringLiteral("8"), root};
        c.arrange(*this, request);
        const PublishResult result = PublishPatch(request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart)))
            << result.error.toStdString();
        // Neither output may exist after a refusal, not even partly written.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/launcher/ver.xml")));
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/launcher/patch/patch8.zip")));
    }
}

TEST(PublishClientTest, PacksTheTreeBelowItsRootForEachArchitecture)
{
    TempDir dir;
    writeTree(dir, QStringLiteral("client"),
              {{"Quorlin/Brennick.exe", "game"},
               {"Quorlin/data/world.pak", QByteArray(300000, 'w')},
               {"Quorlin/读我.txt", "readme"}});
    // Both architectures publish from the same tree into the same root, each under its own archive
    // name.
    for (const char* arch : {"64", "32"}) {
        SCOPED_TRACE(arch);
        const QString root = dir.file(QStringLiteral("server"));
        const PublishResult result =
            PublishClient({dir.file(QStringLiteral("client")), QString::fromLatin1(arch), root});
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QString archive = root + QStringLiteral("/Quorlin_%1.zip").arg(QLatin1String(arch));
        EXPECT_EQ(result.written, QStringList{archive});
        // The archive keeps the Quorlin/ folder at its top, so it unpacks to the same relative
        // paths as the source tree, the 300000-byte file included.
        EXPECT_EQ(unpack(archive, dir), readTree(dir.file(QStringLiteral("client"))));
    }
}

TEST(PublishClientTest, BadInputWritesNoArchive)
{
    TempDir dir;
    dir.write(QStringLiteral("client/Quorlin/Brennick.exe"), "game");
    dir.write(QStringLiteral("wrong/Brennick.exe"), "game at the wrong level");
    const QString root = dir.file(QStringLiteral("server"));
    struct Case
    {
        ClientRequest request;
        const char* errorPart;
    };
    // The architecture must be 64 or 32, and the tree must hold Quorlin/Brennick.exe; wrong/ has
    // it one level too high.
    const Case cases[] = {
        {{dir.file("client"), "86", root}, "64 or 32"},
        {{dir.file("client"), "", root}, "64 or 32"},
        {{dir.file("none"), "64", root}, "not a folder"},
        {{dir.file("wrong"), "64", root}, "Quorlin/Brennick.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorPart);
        const PublishResult result = PublishClient(c.request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart)))
            << result.error.toStdString();
    }
    // Checked once at the end: none of the cases may leave a 64-bit archive.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Quorlin_64.zip")));
}

TEST(PublishClientTest, AFullDiskKeepsThePublishedArchive)
{
    TempDir dir;
    const QString root = dir.file(QStringLiteral("server"));
    // 1 << 20 bytes: room for the small archive but not for the second one.
    TmpfsMount disk(root, 1 << 20);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    dir.write(QStringLiteral("small/Quorlin/Brennick.exe"), "version one");
    ASSERT_TRUE(PublishClient({dir.file(QStringLiteral("small")), QStringLiteral("64"), root}).ok);
    const QByteArray published = dir.read(QStringLiteral("server/Quorlin_64.zip"));

    // Random bytes do not deflate: two megabytes cannot fit in one.
    QByteArray noise(2 << 20, Qt::Uninitialized);
    // A fixed seed makes the noise the same on every run; each byte takes the state's top eight
    // bits.
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    writeTree(dir, QStringLiteral("big"),
              {{"Quorlin/Brennick.exe", "version two"}, {"Quorlin/data.pak", noise}});
    const PublishResult result =
        PublishClient({dir.file(QStringLiteral("big")), QStringLiteral("64"), root});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    // The failed run must leave the earlier archive byte for byte, with no partial or temporary
    // file beside it.
    EXPECT_EQ(dir.read(QStringLiteral("server/Quorlin_64.zip")), published);
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorlin_64.zip"})
        << "no temporary file left behind";
}

} // namespace

namespace {

// What players' and operators' other tools make of a published archive.
TEST(PublishedArchiveTest, OtherToolsReadTheNamesAndDataAlike)
{
    TempDir dir;
    writeTree(dir, QStringLiteral("client"),
              {{"Quorlin/Brennick.exe", "game"}, {"Quorlin/地图/晨曦之地.map", "map data"}});
    ASSERT_TRUE(PublishClient({dir.file(QStringLiteral("client")), QStringLiteral("64"),
                               dir.file(QStringLiteral("server"))})
                    .ok);
    const QString archive = dir.file(QStringLiteral("server/Quorlin_64.zip"));
    struct Tool
    {
        QString program;
        QStringList arguments;
    };
    // Bit 0x800 of the general purpose flags marks a name as UTF-8. Python checks it on every
    // entry and reads the Chinese-named map back.
    const Tool tools[] = {
        {QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}},
        {QStringLiteral("python3"),
         {QStringLiteral("-c"),
          QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "assert z.read('Quorlin/地图/晨曦之地.map') == b'map data'\n"
                         "assert all(i.flag_bits & 0x800 for i in z.infolist())"),
          archive}},
        {QStringLiteral("7z"), {QStringLiteral("t"), archive}},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.program.toStdString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool.program, tool.arguments);
        // A program that cannot be started also fails here, since waitForFinished() returns false
        // for a process that is not running.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
    }
}

} // namespace

namespace {

// Keys made once: scrypt-protected keys are slow to make, unprotected ones are not.
struct SigningKeys
{
    TempDir dir;
    SecretKey key;
    SecretKey other;
    QString publicLine;

    // Two pairs without a password (std::nullopt): `key` signs, and `other` stands for a key the
    // old tree does not trust.
    SigningKeys()
    {
        EXPECT_TRUE(GenerateKeyPair(dir.file("a.pub"), dir.file("a.key"), std::nullopt).ok());
        EXPECT_TRUE(GenerateKeyPair(dir.file("b.pub"), dir.file("b.key"), std::nullopt).ok());
        EXPECT_TRUE(LoadSecretKey(dir.file("a.key"), std::nullopt, key).ok());
        EXPECT_TRUE(LoadSecretKey(dir.file("b.key"), std::nullopt, other).ok());
        publicLine = PublicKeyLine(key.publicKey());
    }
};

class SignedPublishTest : public PublishPatchTest
{
protected:
    SigningKeys keys;

    // Writes a v7 init.xml whose PublicKey is key's public line, so PublishPatch holds patch 8 to
    // that key.
    void trustKeyInOldTree()
    {
        dir.write(QStringLiteral("v7/init.xml"),
                  ("<init><host>http://cdn.example.com/</host><LauncherVer>7</LauncherVer>"
                   "<PublicKey>" +
                   keys.publicLine + "</PublicKey></init>")
                      .toUtf8());
    }
};

TEST_F(SignedPublishTest, ASignedPatchVerifiesAsPlayersCheckIt)
{
    trustKeyInOldTree();
    PatchRequest request{from, to, QStringLiteral("8"), root};
    // A borrowed pointer; `keys` outlives the call.
    request.signingKey = &keys.key;
    const PublishResult result = PublishPatch(request);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString archive = root + QStringLiteral("/launcher/patch/patch8.zip");
    // The signature goes next to the archive with .minisig added, listed between the archive and
    // ver.xml.
    EXPECT_EQ(result.written, QStringList({archive, archive + QStringLiteral(".minisig"),
                                           root + QStringLiteral("/launcher/ver.xml")}));
    // Verified under the name patch8.zip, with the public half of the signing key.
    EXPECT_TRUE(VerifyReleaseFile(archive, QStringLiteral("patch8.zip"),
                                  archive + QStringLiteral(".minisig"), keys.key.publicKey())
                    .ok());
    // The patch carries the key on to the next version.
    EXPECT_TRUE(unpack(archive, dir).at("init.xml").contains(keys.publicLine.toUtf8()));
}

TEST_F(SignedPublishTest, APatchPlayersWouldRefuseIsNotPublished)
{
    trustKeyInOldTree();
    struct Case
    {
        const char* what;
        const SecretKey* key;
        const char* errorPart;
    };
    // Once the old tree trusts a key, a missing key and a different key are both refused before
    // anything is written.
    const Case cases[] = {
        {"unsigned", nullptr, "give --key"},
        {"signed with another key", &keys.other, "would refuse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchRequest request{from, to, QStringLiteral("8"), root};
        request.signingKey = c.key;
        const PublishResult result = PublishPatch(request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart)))
            << result.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/launcher/patch/patch8.zip")));
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/launcher/ver.xml")));
    }
}

TEST_F(SignedPublishTest, AnUnsignedClientRemovesTheSignatureOfTheOneItReplaces)
{
    dir.write(QStringLiteral("client/Quorlin/Brennick.exe"), "game 1");
    ClientRequest request{dir.file(QStringLiteral("client")), QStringLiteral("64"), root};
    request.signingKey = &keys.key;
    ASSERT_TRUE(PublishClient(request).ok);
    const QString archive = root + QStringLiteral("/Quorlin_64.zip");
    ASSERT_TRUE(VerifyReleaseFile(archive, QStringLiteral("Quorlin_64.zip"),
                                  archive + QStringLiteral(".minisig"), keys.key.publicKey())
                    .ok());

    dir.write(QStringLiteral("client/Quorlin/Brennick.exe"), "game 2");
    // Publishing again without a key must not leave the old signature beside a new archive it no
    // longer matches; its removal comes back as the one warning.
    request.signingKey = nullptr;
    const PublishResult unsigned_ = PublishClient(request);
    ASSERT_TRUE(unsigned_.ok) << unsigned_.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral(".minisig")));
    ASSERT_EQ(unsigned_.warnings.size(), 1);
    EXPECT_TRUE(unsigned_.warnings[0].contains(QStringLiteral("minisig")));
}

} // namespace
