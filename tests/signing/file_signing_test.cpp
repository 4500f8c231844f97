/*
 * Checks SignFile with a test release key. The .minisig it writes must parse as minisign's
 * prehashed form with the key's id. It must also carry a trusted comment of timestamp, file name
 * and the word hashed, and verify with VerifyReleaseFile under that name. The name in the comment
 * is the published name when one is passed, and the archive's own otherwise. An older signature
 * file is replaced, and a missing archive yields CannotRead with no signature written.
 */
#include "tools/signing/file_signing.h"

#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace {

TEST(SignFile, WritesMinisignsPrehashedFormWithItsTrustedComment)
{
    TempDir dir;
    const ReleaseKey key;
    const QString archive = dir.write(QStringLiteral("patch7.zip"), randomBytes(5000, 1));
    ASSERT_TRUE(
        SignFile(key.secret(), archive, archive + QStringLiteral(".minisig"), 1734300000).ok());

    const SignatureParse<ReleaseSignature> parsed =
        ReadReleaseSignature(archive + QStringLiteral(".minisig"));
    ASSERT_TRUE(parsed.ok()) << parsed.detail.toStdString();
    EXPECT_EQ(parsed.value->form, ReleaseSignature::Form::Prehashed);
    EXPECT_EQ(parsed.value->keyId, key.publicKey().keyId);
    // The timestamp passed to SignFile and the archive's base name, separated by tabs.
    EXPECT_EQ(parsed.value->trustedComment,
              QByteArray("timestamp:1734300000\tfile:patch7.zip\thashed"));
    EXPECT_TRUE(
        VerifyReleaseFile(archive, QStringLiteral("patch7.zip"), *parsed.value, key.publicKey())
            .ok());
}

TEST(SignFile, UsesThePublishedNameWhenGiven)
{
    TempDir dir;
    const ReleaseKey key;
    const QString archive = dir.write(QStringLiteral("build-output.zip"), "content");
    const QString signature = dir.file(QStringLiteral("Quorlin_64.zip.minisig"));
    ASSERT_TRUE(
        SignFile(key.secret(), archive, signature, 1, QStringLiteral("Quorlin_64.zip")).ok());
    EXPECT_TRUE(
        VerifyReleaseFile(archive, QStringLiteral("Quorlin_64.zip"), signature, key.publicKey())
            .ok());
    // Verification compares the expected name with the signed comment, so the name on disk is
    // refused.
    EXPECT_EQ(
        VerifyReleaseFile(archive, QStringLiteral("build-output.zip"), signature, key.publicKey())
            .error,
        SignatureError::WrongFileName);
}

TEST(SignFile, ReplacesAnOlderSignatureWhole)
{
    TempDir dir;
    const ReleaseKey key;
    const QString archive = dir.write(QStringLiteral("patch3.zip"), "new content");
    // Starts as 10000 bytes of junk, longer than a signature; any leftover tail would make the
    // file unparseable, so passing shows it was rewritten whole.
    const QString signature =
        dir.write(QStringLiteral("patch3.zip.minisig"), QByteArray(10000, 'x'));
    ASSERT_TRUE(SignFile(key.secret(), archive, signature, 5).ok());
    EXPECT_TRUE(
        VerifyReleaseFile(archive, QStringLiteral("patch3.zip"), signature, key.publicKey()).ok());
}

TEST(SignFile, AMissingFileWritesNoSignature)
{
    TempDir dir;
    const ReleaseKey key;
    const SigningResult signed_ = SignFile(key.secret(), dir.file(QStringLiteral("absent.zip")),
                                           dir.file(QStringLiteral("absent.zip.minisig")), 5);
    EXPECT_EQ(signed_.error, SigningError::CannotRead);
    // A failed read leaves no empty or partial signature behind.
    EXPECT_FALSE(dir.exists(QStringLiteral("absent.zip.minisig")));
}

} // namespace
