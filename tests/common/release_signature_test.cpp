/*
 * Exercises release signatures in the minisign format: parsing a public-key line, finding
 * "file:<name>" in a trusted comment, parsing and reading signature files, and VerifyReleaseFile
 * on real archives. Signatures come from libsodium's Ed25519 signing, either through the
 * ReleaseKey support helper or through SignLegacy here. Each verification case builds a fresh
 * Release holding an unsigned 300 KiB archive in its own temporary folder, and a prepare function
 * then signs, moves or damages files. Because every case expects one specific SignatureError, the
 * order in which the verifier runs its checks is part of what is tested.
 */
#include "common/release_signature.h"

#include "support/release_key.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

namespace {

// ---- public keys -------------------------------------------------------------------------

struct KeyCase
{
    const char* name;
    // gtest prints a failing parameter through this, so a report shows the case name instead of
    // raw field bytes.
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    QString line;
    bool valid;
};

class PublicKeyParseTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(PublicKeyParseTest, AcceptsOnlyAnEd25519KeyLine)
{
    // A valid line must decode to 42 bytes that start with the tag "Ed"; surrounding white space
    // is trimmed, but the text must be that one line and nothing else.
    const SignatureParse<ReleasePublicKey> parsed = ParseReleasePublicKey(GetParam().line);
    EXPECT_EQ(parsed.ok(), GetParam().valid);
    // Every rejection must be reported as MalformedKey and carry a non-empty detail text.
    if (!GetParam().valid) {
        EXPECT_EQ(parsed.error, SignatureError::MalformedKey);
        EXPECT_FALSE(parsed.detail.isEmpty());
    }
}

// A key that minisign 0.11 made; its id is 3C4BA442B51BF730.
const QString kMinisignKey =
    QStringLiteral("RWQw9xu1QqRLPPmv1Qd5+7uYx1YViW4fdNKP3rnaydtR/7/NYMVw7AKu");

QString Base64Of(const QByteArray& bytes)
{
    // Builds key lines from chosen bytes so that a case changes only one thing: "XX" or "ED" with
    // 40 bytes tests the tag, and "Ed" with 41 bytes tests the length.
    return QString::fromLatin1(bytes.toBase64());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublicKeyParseTest,
    ::testing::Values(
        KeyCase{"MinisignKey", kMinisignKey, true},
        KeyCase{"SurroundedBySpaceAndNewline", QStringLiteral("  ") + kMinisignKey + "\n", true},
        KeyCase{"Empty", QString(), false}, KeyCase{"OnlySpace", QStringLiteral("   "), false},
        KeyCase{"OneCharacterShort", kMinisignKey.chopped(1), false},
        KeyCase{"NotBase64",
                QStringLiteral("RWQw9xu1QqRLPPmv1Qd5+7uYx1YViW4fdNKP3rnaydtR/7/NYMVw7AK!"), false},
        KeyCase{"TwoKeysInOne", kMinisignKey + kMinisignKey, false},
        KeyCase{"WholeFileInsteadOfLine",
                QStringLiteral("untrusted comment: minisign public key 3C4BA442B51BF730\n") +
                    kMinisignKey,
                false},
        KeyCase{"OtherAlgorithm", Base64Of(QByteArray("XX") + QByteArray(40, 'k')), false},
        KeyCase{"SignatureAlgorithmName", Base64Of(QByteArray("ED") + QByteArray(40, 'k')), false},
        KeyCase{"RightSizeButTooLong", Base64Of(QByteArray("Ed") + QByteArray(41, 'k')), false},
        KeyCase{"NonLatinText", QStringLiteral("公钥"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicKeyParse, KeepsTheKeyIdAsMinisignShowsIt)
{
    const SignatureParse<ReleasePublicKey> parsed = ParseReleasePublicKey(kMinisignKey);
    ASSERT_TRUE(parsed.ok());
    // The id must come out as 16 upper-case hex digits, in the order the signing tool prints it.
    EXPECT_EQ(KeyIdText(parsed.value->keyId), QStringLiteral("3C4BA442B51BF730"));
}

// ---- the file name in the trusted comment -------------------------------------------------

struct NameCase
{
    const char* name;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
    QByteArray comment;
    bool names;
};

class TrustedCommentNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(TrustedCommentNameTest, NamesTheArchiveOnlyAsAWholeWord)
{
    // The archive name stays fixed, so each case varies only the comment text.
    EXPECT_EQ(TrustedCommentNamesFile(GetParam().comment, QStringLiteral("patch2.zip")),
              GetParam().names);
}

// A match needs "file:" at the start or after white space, then the exact case-sensitive name,
// then the end or white space. One such mention is enough, as SecondMention shows, so neither
// "file:patch2.zip.old" nor "myfile:patch2.zip" counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedCommentNameTest,
    ::testing::Values(NameCase{"MinisignDefault", "timestamp:1700000000\tfile:patch2.zip\thashed",
                               true},
                      NameCase{"LegacyDefault", "timestamp:1700000000\tfile:patch2.zip", true},
                      NameCase{"Alone", "file:patch2.zip", true},
                      NameCase{"AmongSpaces", "release 2 file:patch2.zip signed by ops", true},
                      NameCase{"SecondMention", "file:patch2.zip.old file:patch2.zip", true},
                      NameCase{"LongerName", "timestamp:1\tfile:patch2.zip.old\thashed", false},
                      NameCase{"PrefixedName", "timestamp:1\tfile:xpatch2.zip\thashed", false},
                      NameCase{"PrefixedKeyword", "timestamp:1\tmyfile:patch2.zip\thashed", false},
                      NameCase{"OtherPatch", "timestamp:1\tfile:patch3.zip\thashed", false},
                      NameCase{"NameWithoutKeyword", "timestamp:1\tpatch2.zip\thashed", false},
                      NameCase{"ShorterName", "timestamp:1\tfile:patch2.zi\thashed", false},
                      NameCase{"UpperCase", "timestamp:1\tfile:PATCH2.ZIP\thashed", false},
                      NameCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signature files -----------------------------------------------------------------------

TEST(SignatureParse, RejectsWhatIsNotASignatureFile)
{
    // Decoded, the signature line is 74 bytes: the tag "ED", an 8-byte key id and a 64-byte
    // signature; the global signature is 64 bytes.
    const QByteArray sig = QByteArray("ED") + QByteArray(8, 'i') + QByteArray(64, 's');
    const QByteArray global = QByteArray(64, 'g');
    // A valid file has exactly four lines: untrusted comment, signature, trusted comment and
    // global signature.
    const QByteArray good = "untrusted comment: x\n" + sig.toBase64() +
                            "\ntrusted comment: file:a\n" + global.toBase64() + "\n";
    ASSERT_TRUE(ParseReleaseSignature(good).ok());

    // "three lines" keeps the text up to the newline before the last line; the search starts at
    // size - 2 to skip the final newline. Each damaged form must give MalformedSignature and no
    // later kind of error.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty", ""},
        {"html page", "<html><body>404 Not Found</body></html>\n"},
        {"three lines", good.left(good.lastIndexOf('\n', good.size() - 2) + 1)},
        {"five lines", good + "extra\n"},
        {"no untrusted comment", QByteArray(good).replace("untrusted comment: ", "comment: ")},
        {"no trusted comment", QByteArray(good).replace("trusted comment: file", "comment: file")},
        {"signature not base64", QByteArray(good).replace(sig.toBase64(), "!!!!")},
        {"signature too short",
         QByteArray(good).replace(sig.toBase64(), sig.chopped(1).toBase64())},
        {"unknown algorithm",
         QByteArray(good).replace(sig.toBase64(), ("EX" + sig.mid(2)).toBase64())},
        {"global signature too short",
         QByteArray(good).replace(global.toBase64(), global.chopped(1).toBase64())},
    };
    for (const auto& [name, text] : cases) {
        const SignatureParse<ReleaseSignature> parsed = ParseReleaseSignature(text);
        EXPECT_FALSE(parsed.ok()) << name;
        EXPECT_EQ(parsed.error, SignatureError::MalformedSignature) << name;
    }
}

TEST(SignatureParse, AcceptsWindowsLineEnds)
{
    const QByteArray sig = QByteArray("Ed") + QByteArray(8, 'i') + QByteArray(64, 's');
    const QByteArray text = "untrusted comment: x\r\n" + sig.toBase64() +
                            "\r\ntrusted comment: timestamp:1\tfile:a\r\n" +
                            QByteArray(64, 'g').toBase64() + "\r\n";
    const SignatureParse<ReleaseSignature> parsed = ParseReleaseSignature(text);
    ASSERT_TRUE(parsed.ok());
    // The tag "Ed" marks the legacy form. CR before each LF is dropped, and the stored trusted
    // comment keeps neither its "trusted comment: " prefix nor the line end.
    EXPECT_EQ(parsed.value->form, ReleaseSignature::Form::Legacy);
    EXPECT_EQ(parsed.value->trustedComment, QByteArray("timestamp:1\tfile:a"));
}

TEST(SignatureParse, AnOversizedFileIsNotRead)
{
    TempDir dir;
    // 1 << 20 bytes is 1 MiB of 'A'; the result must be the parse error kind.
    const QString path = dir.write(QStringLiteral("big.minisig"), QByteArray(1 << 20, 'A'));
    EXPECT_EQ(ReadReleaseSignature(path).error, SignatureError::MalformedSignature);
}

// ---- verifying archives ---------------------------------------------------------------------

// Writes a legacy ("Ed") signature: the file itself signed, as older minisign versions do.
void SignLegacy(const SecretKey& key, const QString& file, const QString& signaturePath,
                const QByteArray& trustedComment)
{
    QFile in(file);
    // A failed ASSERT here returns only from this helper, so the calling test goes on and fails
    // later, at verification.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray content = in.readAll();
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.constData()),
                         content.size(), key.key.data());
    const QByteArray sigBytes(reinterpret_cast<const char*>(sig), 64);
    // The global signature covers the 64 file-signature bytes followed by the trusted comment,
    // which binds the comment to this signature; the tag and the key id are not part of it.
    const QByteArray global = sigBytes + trustedComment;
    unsigned char globalSig[64];
    crypto_sign_detached(globalSig, nullptr,
                         reinterpret_cast<const unsigned char*>(global.constData()), global.size(),
                         key.key.data());
    // The line is "Ed", the signer's 8-byte key id and the 64-byte signature, which makes 74 bytes
    // before base64.
    const QByteArray line = QByteArray("Ed") +
                            QByteArray(reinterpret_cast<const char*>(key.keyId.data()), 8) +
                            sigBytes;
    QFile out(signaturePath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("untrusted comment: legacy\n" + line.toBase64() +
              "\ntrusted comment: " + trustedComment + "\n" +
              QByteArray(reinterpret_cast<const char*>(globalSig), 64).toBase64() + "\n");
}

void FlipByte(const QString& path, qint64 offset)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A negative offset counts from the end, so -1 is the last byte.
    if (offset < 0)
        offset += f.size();
    f.seek(offset);
    char c = 0;
    f.getChar(&c);
    // getChar moved past the byte, so the position goes back before writing. XOR with 0x01 changes
    // only the lowest bit, so the new byte always differs from the old one.
    f.seek(offset);
    f.putChar(static_cast<char>(c ^ 0x01));
}

void ReplaceInFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // Fails when the text is absent, so that a case cannot pass without having changed anything;
    // every occurrence is then replaced.
    ASSERT_TRUE(text.contains(from));
    text.replace(from, to);
    // Truncate, so that a shorter replacement leaves no old tail behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

struct Release
{
    // Members are built in declaration order: the folder exists before archive writes into it, and
    // key exists before trusted copies its public key.
    TempDir dir;
    ReleaseKey key;
    // 300 KiB of random bytes under the expected name; it stays unsigned until a case's prepare
    // step signs it.
    QString archive = dir.write(QStringLiteral("patch2.zip"), randomBytes(300 * 1024, 7));
    // key.sign(archive) with no path writes here, which the large-archive test also relies on.
    QString signature = archive + QStringLiteral(".minisig");
    ReleasePublicKey trusted = key.publicKey();
};

struct VerifyCase
{
    const char* name;
    friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
    // Runs on the fresh Release before verification. It may sign, replace, move or damage files,
    // or point archive at another path.
    std::function<void(Release&)> prepare;
    SignatureError expected;
};

class VerifyReleaseTest : public ::testing::TestWithParam<VerifyCase>
{
};

TEST_P(VerifyReleaseTest, AcceptsOnlyTheSignedArchiveUnderItsName)
{
    Release release;
    GetParam().prepare(release);
    // The expected name is passed apart from the path, so the trusted comment is compared with it
    // even when the archive sits under another name.
    const SignatureCheck check = VerifyReleaseFile(release.archive, QStringLiteral("patch2.zip"),
                                                   release.signature, release.trusted);
    EXPECT_EQ(check.error, GetParam().expected) << check.detail.toStdString();
    // Success and an empty detail go together: each failure must explain itself, and a success
    // carries no detail.
    EXPECT_EQ(check.ok(), check.detail.isEmpty());
}

// Names patch2.zip, so that legacy-signed cases pass the file-name check and fail only where
// content or comment is altered.
const QByteArray kLegacyComment = "timestamp:1700000000\tfile:patch2.zip";

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyReleaseTest,
    ::testing::Values(
        VerifyCase{"Prehashed", [](Release& r) { r.key.sign(r.archive); }, SignatureError::None},
        VerifyCase{
            "Legacy",
            [](Release& r) { SignLegacy(r.key.secret(), r.archive, r.signature, kLegacyComment); },
            SignatureError::None},
        VerifyCase{"EmptyArchivePrehashed",
                   [](Release& r) {
                       // Replaces the random archive with a zero-byte file at the same path; an
                       // empty archive must still sign and verify.
                       r.archive = r.dir.write(QStringLiteral("patch2.zip"), {});
                       r.key.sign(r.archive);
                   },
                   SignatureError::None},
        VerifyCase{"EmptyArchiveLegacy",
                   [](Release& r) {
                       r.archive = r.dir.write(QStringLiteral("patch2.zip"), {});
                       SignLegacy(r.key.secret(), r.archive, r.signature, kLegacyComment);
                   },
                   SignatureError::None},
        VerifyCase{"StoredUnderATemporaryName",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       // Only the archive moves, and the signature stays at patch2.zip.minisig. It
                       // still verifies because the checked name is the one passed in, not the
                       // file's own.
                       const QString temp = r.dir.file(QStringLiteral("patch2_tmp.zip"));
                       QFile::rename(r.archive, temp);
                       r.archive = temp;
                   },
                   SignatureError::None},
        VerifyCase{"FirstByteFlipped",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       FlipByte(r.archive, 0);
                   },
                   SignatureError::BadSignature},
        VerifyCase{"LastByteFlipped",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       FlipByte(r.archive, -1);
                   },
                   SignatureError::BadSignature},
        VerifyCase{"LegacyByteFlipped",
                   [](Release& r) {
                       SignLegacy(r.key.secret(), r.archive, r.signature, kLegacyComment);
                       FlipByte(r.archive, 1000);
                   },
                   SignatureError::BadSignature},
        VerifyCase{"ArchiveCutShort",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       // Cut to 1000 bytes, the file is still readable but no longer matches, so
                       // the error is BadSignature.
                       QFile::resize(r.archive, 1000);
                   },
                   SignatureError::BadSignature},
        VerifyCase{"ArchiveMissing",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       // The signature is present but the archive is gone, which must be
                       // ArchiveUnreadable and not a signature error.
                       QFile::remove(r.archive);
                   },
                   SignatureError::ArchiveUnreadable},
        VerifyCase{"OtherKey",
                   [](Release& r) {
                       const ReleaseKey other;
                       // Signed by another key at the expected signature path; its key id differs
                       // from the trusted one, so the check ends at KeyMismatch.
                       other.sign(r.archive, r.signature);
                   },
                   SignatureError::KeyMismatch},
        VerifyCase{"OtherKeyClaimingOurId",
                   [](Release& r) {
                       ReleaseKey other;
                       SecretKey forged = other.secret();
                       // Copying the trusted id gets past the key-id check. The first check that
                       // then fails is the global signature over the trusted comment, so the
                       // expected error is BadTrustedComment rather than BadSignature.
                       forged.keyId = r.trusted.keyId;
                       ASSERT_TRUE(SignFile(forged, r.archive, r.signature, 1).ok());
                   },
                   SignatureError::BadTrustedComment},
        VerifyCase{"MissingSignature", [](Release&) {}, SignatureError::MissingSignature},
        VerifyCase{"EmptySignatureFile",
                   [](Release& r) { r.dir.write(QStringLiteral("patch2.zip.minisig"), {}); },
                   SignatureError::MalformedSignature},
        VerifyCase{
            "SignatureOfAnotherArchiveName",
            [](Release& r) { r.key.sign(r.archive, r.signature, QStringLiteral("patch3.zip")); },
            SignatureError::WrongFileName},
        VerifyCase{"SignatureOfALongerName",
                   [](Release& r) {
                       // "patch2.zip.old" contains the expected name only as a prefix, so it is
                       // still WrongFileName.
                       r.key.sign(r.archive, r.signature, QStringLiteral("patch2.zip.old"));
                   },
                   SignatureError::WrongFileName},
        VerifyCase{"TrustedCommentByteFlipped",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       // One changed digit keeps the comment well formed but breaks the global
                       // signature over it.
                       ReplaceInFile(r.signature, "timestamp:1700000000", "timestamp:1700000001");
                   },
                   SignatureError::BadTrustedComment},
        VerifyCase{"TrustedCommentRenamedToThisArchive",
                   [](Release& r) {
                       r.key.sign(r.archive, r.signature, QStringLiteral("patch1.zip"));
                       // After the edit, the name check passes, so the only check that fails is
                       // the global signature over the altered comment.
                       ReplaceInFile(r.signature, "file:patch1.zip", "file:patch2.zip");
                   },
                   SignatureError::BadTrustedComment},
        VerifyCase{"UntrustedCommentChanged",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       // No signature covers the untrusted comment, so changing it must still
                       // verify.
                       ReplaceInFile(r.signature, "untrusted comment: signature",
                                     "untrusted comment: anything");
                   },
                   SignatureError::None},
        VerifyCase{"PrehashedMarkedLegacy",
                   [](Release& r) {
                       r.key.sign(r.archive);
                       QFile f(r.signature);
                       ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                       const QByteArray line = f.readAll().split('\n')[1];
                       f.close();
                       QByteArray bytes = QByteArray::fromBase64(line);
                       bytes[1] = 'd';
                       // The global signature covers only the 64 signature bytes and the trusted
                       // comment, so it still holds. The archive is then checked the legacy way,
                       // the signature does not match it, and the result is BadSignature.
                       ReplaceInFile(r.signature, line, bytes.toBase64());
                   },
                   SignatureError::BadSignature}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyRelease, ALargeArchiveIsChecked)
{
    // Larger than any buffer of the hashing, so that the streaming itself is exercised.
    TempDir dir;
    const ReleaseKey key;
    // 9 MiB plus 17 bytes; one flipped byte at 5 MiB, well inside the file, must turn success into
    // BadSignature.
    const QString archive =
        dir.write(QStringLiteral("Quorlin_64.zip"), randomBytes(9 * 1024 * 1024 + 17, 3));
    key.sign(archive);
    EXPECT_TRUE(VerifyReleaseFile(archive, QStringLiteral("Quorlin_64.zip"),
                                  archive + QStringLiteral(".minisig"), key.publicKey())
                    .ok());
    FlipByte(archive, 5 * 1024 * 1024);
    EXPECT_EQ(VerifyReleaseFile(archive, QStringLiteral("Quorlin_64.zip"),
                                archive + QStringLiteral(".minisig"), key.publicKey())
                  .error,
              SignatureError::BadSignature);
}

} // namespace
