/*
 * Tests that PatchUpdate unpacks patch 9 only when its signature checks out against a configured
 * public key, and downloads no signature when no key is configured. SignedPatch builds the
 * version-7 install, a served patch9.zip and the key. Each Case changes it before run(), then the
 * test compares the outcome. A failure must leave the install as it was, with no downloaded
 * archive or signature left behind for a later run.
 */
#include "updater/patch_update.h"

#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Outcome = PatchUpdate::Outcome;

const QByteArray kOldInit = "<i><LauncherVer>7</LauncherVer></i>";
const QByteArray kNewInit = "<i><LauncherVer>9</LauncherVer></i>";

// An installation at version 7, a server with patch 9, and the key the patch is signed with.
struct SignedPatch
{
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};
    ReleaseKey key;
    // The patch sits on the server under launcher/patch, and its signature goes beside it with a
    // .minisig suffix unless a case names another path.
    QString archive = served.file(QStringLiteral("launcher/patch/patch9.zip"));
    QString signature = archive + QStringLiteral(".minisig");
    // Works only because key is declared, and so built, before configured.
    std::optional<ReleasePublicKey> configured = key.publicKey();

    SignedPatch()
    {
        install.write(QStringLiteral("init.xml"), kOldInit);
        install.write(QStringLiteral("bin/tool.dat"), "old");
        QDir().mkpath(served.file(QStringLiteral("launcher/patch")));
        ZipBuilder patch;
        patch.addFile("init.xml", kNewInit);
        // Regenerated with the same arguments at the check after an update, so it must give equal
        // bytes for equal arguments.
        patch.addFile("bin/tool.dat", randomBytes(200000, 9));
        EXPECT_TRUE(patch.save(archive));
    }

    Outcome run() const
    {
        // Version "9" makes the update look for patch9.zip under the test server's URL.
        const PatchUpdate update(install.path(), server.baseUrl(), QStringLiteral("9"), configured);
        return update.run({});
    }

    // Old contents in place and no staging folder left over.
    bool untouched() const
    {
        return install.read(QStringLiteral("init.xml")) == kOldInit &&
               install.read(QStringLiteral("bin/tool.dat")) == "old" &&
               !install.exists(QStringLiteral("patch/patch9_staging"));
    }
};

// XORs one byte with 0x40, so the byte always changes. A failed open ends the helper early through
// ASSERT_TRUE.
void FlipByte(const QString& path, qint64 offset)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    char c = 0;
    f.getChar(&c);
    f.seek(offset);
    f.putChar(static_cast<char>(c ^ 0x40));
}

struct Case
{
    const char* name;
    // Lets gtest print a case by its name rather than its raw bytes.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    std::function<void(SignedPatch&)> prepare;
    Outcome expected;
};

class PatchSignatureTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PatchSignatureTest, OnlyASignedPatchIsUnpacked)
{
    SignedPatch p;
    GetParam().prepare(p);

    EXPECT_EQ(p.run(), GetParam().expected);

    if (GetParam().expected == Outcome::Updated) {
        EXPECT_EQ(p.install.read(QStringLiteral("init.xml")), kNewInit);
        EXPECT_EQ(p.install.read(QStringLiteral("bin/tool.dat")), randomBytes(200000, 9));
    } else {
        EXPECT_TRUE(p.untouched());
        // Nothing that failed its check stays for a later run to unpack.
        EXPECT_FALSE(p.install.exists(QStringLiteral("patch/patch9_tmp.zip")));
    }
    // The downloaded signature is not kept after a success either.
    EXPECT_FALSE(p.install.exists(QStringLiteral("patch/patch9_tmp.zip.minisig")));
}

// Without a configured key, a missing or junk signature does not matter. With one, only a
// signature made by that key over the unchanged archive under the name patch9.zip passes. Signing
// under patch8.zip or the temporary patch9_tmp.zip name fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchSignatureTest,
    ::testing::Values(
        Case{"Signed", [](SignedPatch& p) { p.key.sign(p.archive); }, Outcome::Updated},
        Case{"NoKeyNoSignature", [](SignedPatch& p) { p.configured.reset(); }, Outcome::Updated},
        Case{"NoKeyBrokenSignature",
             [](SignedPatch& p) {
                 p.configured.reset();
                 p.served.write(QStringLiteral("launcher/patch/patch9.zip.minisig"), "junk");
             },
             Outcome::Updated},
        Case{"ArchiveTampered",
             [](SignedPatch& p) {
                 p.key.sign(p.archive);
                 FlipByte(p.archive, 5000);
             },
             Outcome::DownloadFailed},
        Case{"OtherKey",
             [](SignedPatch& p) {
                 const ReleaseKey other;
                 other.sign(p.archive, p.signature);
             },
             Outcome::DownloadFailed},
        Case{"SignatureMissing", [](SignedPatch&) {}, Outcome::DownloadFailed},
        Case{"SignatureIsAnErrorPage",
             [](SignedPatch& p) {
                 p.served.write(QStringLiteral("launcher/patch/patch9.zip.minisig"),
                                "<html>moved</html>");
             },
             Outcome::DownloadFailed},
        Case{"SignatureOfAnotherPatch",
             [](SignedPatch& p) {
                 p.key.sign(p.archive, p.signature, QStringLiteral("patch8.zip"));
             },
             Outcome::DownloadFailed},
        Case{"SignatureOfTheTemporaryName",
             [](SignedPatch& p) {
                 p.key.sign(p.archive, p.signature, QStringLiteral("patch9_tmp.zip"));
             },
             Outcome::DownloadFailed},
        Case{"TrustedCommentChanged",
             [](SignedPatch& p) {
                 p.key.sign(p.archive);
                 QFile f(p.signature);
                 ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                 QByteArray text = f.readAll();
                 f.close();
                 // The character 12 bytes after the start of "timestamp:" lies in the trusted
                 // comment's value. Flipping its low bit must invalidate the signature too.
                 const qsizetype at = text.indexOf("timestamp:") + 12;
                 text[at] = static_cast<char>(text[at] ^ 0x01);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 f.write(text);
             },
             Outcome::DownloadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchSignature, TheSignatureIsFetchedLikeAnyDownload)
{
    SignedPatch p;
    p.key.sign(p.archive);
    ASSERT_EQ(p.run(), Outcome::Updated);

    const auto requests = p.server.requestsFor("/launcher/patch/patch9.zip.minisig");
    ASSERT_EQ(requests.size(), 1u);
    const auto archiveRequests = p.server.requestsFor("/launcher/patch/patch9.zip");
    ASSERT_EQ(archiveRequests.size(), 1u);
    // The signature is requested with a query string and the same non-empty User-Agent as the
    // archive.
    EXPECT_FALSE(requests[0].query.empty());
    EXPECT_EQ(requests[0].userAgent, archiveRequests[0].userAgent);
    EXPECT_FALSE(requests[0].userAgent.empty());
    // A few hundred bytes need no question about ranges first: one round trip less.
    for (const auto& probe : p.server.probes())
        EXPECT_NE(probe.path, "/launcher/patch/patch9.zip.minisig");
}

TEST(PatchSignature, WithoutAKeyNoSignatureIsAskedFor)
{
    SignedPatch p;
    p.configured.reset();
    ASSERT_EQ(p.run(), Outcome::Updated);
    EXPECT_TRUE(p.server.requestsFor("/launcher/patch/patch9.zip.minisig").empty());
}

// A valid signature is left in the install's patch folder under the temporary name. Because the
// server has none, the run fails, which shows the signature is only taken from a fresh download.
TEST(PatchSignature, AStaleSignatureFileOfAnEarlierRunIsNotUsed)
{
    SignedPatch p;
    // A valid signature left beside the archive; the server has none.
    const QString stale = p.install.file(QStringLiteral("patch/patch9_tmp.zip.minisig"));
    QDir().mkpath(p.install.file(QStringLiteral("patch")));
    p.key.sign(p.archive, stale, QStringLiteral("patch9.zip"));
    EXPECT_EQ(p.run(), Outcome::DownloadFailed);
    EXPECT_TRUE(p.untouched());
}

} // namespace
