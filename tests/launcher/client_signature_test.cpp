/*
 * Checks that ClientBootstrap checks a release signature before it unpacks the client. When a
 * public key is set, the archive must have a matching .minisig file, fetched from the server
 * beside it. SignedClient builds the installation, the server, a key and a 64-bit client archive.
 * Each parameter case changes that setup, and then run() passes the configured key and waits for
 * the outcome. Every NotSigned case must leave no Game folder, start nothing, show the two failure
 * boxes and leave download/ empty.
 */
#include "launcher/core/client_bootstrap.h"

#include "support/fake_services.h"
#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/test_http_server.h"
#include "support/zip_builder.h"

#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Outcome = ClientBootstrap::Outcome;

// An installation without the client, a server with the 64-bit client archive, and the key
// it is signed with.
struct SignedClient
{
    TempDir install;
    TempDir served;
    TestHttpServer server{served.path()};
    FakeServices fakes{install.path(), QStringLiteral("Quorlin")};
    QWidget owner;
    ReleaseKey key;
    QString archive = served.file(QStringLiteral("Quorlin_64.zip"));
    // The archive name with .minisig appended, the name the server is asked for.
    QString signature = archive + QStringLiteral(".minisig");
    // The key given to the bootstrap; the NoKeyNoSignature case resets it and then installs
    // without any signature.
    std::optional<ReleasePublicKey> configured = key.publicKey();

    SignedClient()
    {
        ZipBuilder zip;
        ZipEntryOptions executable;
        executable.unixMode = 0100755;
        zip.addFile("Quorlin/Brennick.exe", randomBytes(100000, 3), executable);
        EXPECT_TRUE(zip.save(archive));
    }

    Outcome run()
    {
        ClientBootstrap bootstrap(fakes.services(), server.baseUrl(), true);
        // Set before InstallClient, so the whole run checks against this key.
        bootstrap.setReleaseKey(configured);
        QSignalSpy finished(&bootstrap, &ClientBootstrap::finished);
        bootstrap.InstallClient({}, &owner);
        EXPECT_TRUE(finished.wait(60000));
        // If finished never fired, a failure outcome is returned, so a case that expects Installed
        // fails too.
        return finished.isEmpty() ? Outcome::UnpackFailed
                                  : finished.first().first().value<Outcome>();
    }

    bool clientInstalled() const
    {
        return install.read(QStringLiteral("Game/Quorlin/Brennick.exe")) == randomBytes(100000, 3);
    }
    QStringList downloadFolder() const
    {
        return QDir(install.file(QStringLiteral("download")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& box : fakes.boxes.shown)
            texts << box.text;
        return texts;
    }
};

struct Case
{
    const char* name;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    std::function<void(SignedClient&)> prepare;
    Outcome expected;
};

class ClientSignatureTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(ClientSignatureTest, OnlyASignedClientIsUnpackedAndStarted)
{
    SignedClient c;
    // prepare runs after the archive is built and before the run, so it can sign, copy or alter
    // files.
    GetParam().prepare(c);

    EXPECT_EQ(c.run(), GetParam().expected);

    if (GetParam().expected == Outcome::Installed) {
        EXPECT_TRUE(c.clientInstalled());
        EXPECT_EQ(c.fakes.processes.started.size(), 1u);
        EXPECT_TRUE(c.fakes.boxes.shown.empty());
    } else {
        EXPECT_FALSE(c.install.exists(QStringLiteral("Game/Quorlin")));
        EXPECT_TRUE(c.fakes.processes.started.empty());
        EXPECT_EQ(c.boxTexts(), QStringList({QStringLiteral("客户端资源下载失败"),
                                             QStringLiteral("初始化资源出错")}));
        // Nothing is left that a later run would unpack unchecked.
        EXPECT_TRUE(c.downloadFolder().isEmpty()) << c.downloadFolder().join(' ').toStdString();
    }
    EXPECT_EQ(c.fakes.quit.requests, 1);
}

void WaitingArchive(SignedClient& c)
{
    // An archive left in download/ by an earlier run, then replaced by someone.
    QDir().mkpath(c.install.file(QStringLiteral("download")));
    // The copy is unpacked without a download, so the fetched signature must match the copy; the
    // case that appends bytes to it and signs only the served original ends NotSigned.
    QFile::copy(c.archive, c.install.file(QStringLiteral("download/Quorlin_64.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientSignatureTest,
    ::testing::Values(
        Case{"Signed", [](SignedClient& c) { c.key.sign(c.archive); }, Outcome::Installed},
        Case{"NoKeyNoSignature", [](SignedClient& c) { c.configured.reset(); }, Outcome::Installed},
        Case{"WaitingArchiveSigned",
             [](SignedClient& c) {
                 c.key.sign(c.archive);
                 WaitingArchive(c);
             },
             Outcome::Installed},
        Case{"WaitingArchiveUnsigned", [](SignedClient& c) { WaitingArchive(c); },
             Outcome::NotSigned},
        Case{"WaitingArchiveNotTheSignedOne",
             [](SignedClient& c) {
                 WaitingArchive(c);
                 QFile f(c.install.file(QStringLiteral("download/Quorlin_64.zip")));
                 ASSERT_TRUE(f.open(QIODevice::Append));
                 f.write("extra");
                 f.close();
                 c.key.sign(c.archive);
             },
             Outcome::NotSigned},
        Case{"ArchiveTampered",
             [](SignedClient& c) {
                 c.key.sign(c.archive);
                 QFile f(c.archive);
                 ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                 // Flips one bit at offset 40 after signing, so the bytes no longer match the
                 // signature.
                 f.seek(40);
                 char b = 0;
                 f.getChar(&b);
                 f.seek(40);
                 f.putChar(static_cast<char>(b ^ 0x10));
             },
             Outcome::NotSigned},
        Case{"OtherKey",
             [](SignedClient& c) {
                 const ReleaseKey other;
                 other.sign(c.archive);
             },
             Outcome::NotSigned},
        Case{"SignatureMissing", [](SignedClient&) {}, Outcome::NotSigned},
        Case{"SignatureOfThe32BitArchive",
             [](SignedClient& c) {
                 // Signs the 64-bit archive's bytes but passes the 32-bit archive's name, so the
                 // signature must also fit the file being installed.
                 c.key.sign(c.archive, c.signature, QStringLiteral("Quorlin_32.zip"));
             },
             Outcome::NotSigned},
        Case{"TrustedCommentChanged",
             [](SignedClient& c) {
                 c.key.sign(c.archive);
                 QFile f(c.signature);
                 ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                 QByteArray text = f.readAll();
                 f.close();
                 // One word after a tab in the signature's text is changed, and that change alone
                 // must make the check fail.
                 text.replace("\thashed", "\thashee");
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 f.write(text);
             },
             Outcome::NotSigned}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientSignature, TheSignatureIsFetchedLikeTheArchive)
{
    SignedClient c;
    c.key.sign(c.archive);
    ASSERT_EQ(c.run(), Outcome::Installed);
    const auto signatureRequests = c.server.requestsFor("/Quorlin_64.zip.minisig");
    const auto archiveRequests = c.server.requestsFor("/Quorlin_64.zip");
    ASSERT_EQ(signatureRequests.size(), 1u);
    ASSERT_EQ(archiveRequests.size(), 1u);
    // The signature request also carries a query and sends the same User-Agent as the archive
    // request.
    EXPECT_FALSE(signatureRequests[0].query.empty());
    EXPECT_EQ(signatureRequests[0].userAgent, archiveRequests[0].userAgent);
}

} // namespace
