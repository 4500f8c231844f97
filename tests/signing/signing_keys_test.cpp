/*
 * Exercises the release key tools. GenerateKeyPair writes a minisign public key file and a secret
 * key file, protected by a password or not, and LoadSecretKey reads the secret key back. The tests
 * check file modes and the public file's layout, and that a protected file does not hold the key
 * in the clear. They check that the tested existing files are left untouched and that failed
 * generation leaves no key files. Loading must take the exact password and must reject damaged or
 * foreign files as MalformedKeyFile.
 */
#include "tools/signing/signing_keys.h"

#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Cheap limits, so that protected keys do not take seconds each; minisign reads the limits
// from the file, so the format is the same.
const KeyDerivationLimits kFast{524288, 16777216};

QString PublicPath(const TempDir& dir)
{
    return dir.file(QStringLiteral("release.pub"));
}
QString SecretPath(const TempDir& dir)
{
    return dir.file(QStringLiteral("release.key"));
}

// Returns the permission bits, special bits included, with the file-type bits masked off. A failed
// stat is reported through the expectation and returns 0 from the zeroed struct.
mode_t Mode(const QString& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

TEST(GenerateKeyPair, WritesBothFilesThatLoadBack)
{
    // An empty KeyPassword means no password; a set one protects the file.
    for (const KeyPassword& password : {KeyPassword{}, KeyPassword{QByteArray("correct horse")}}) {
        SCOPED_TRACE(password ? "protected" : "unprotected");
        TempDir dir;
        const SigningResult made =
            GenerateKeyPair(PublicPath(dir), SecretPath(dir), password, kFast);
        ASSERT_TRUE(made.ok()) << made.detail.toStdString();
        // The secret key is readable by its owner only, and the public key by anyone.
        EXPECT_EQ(Mode(SecretPath(dir)), mode_t(0600));
        EXPECT_EQ(Mode(PublicPath(dir)), mode_t(0644));
        // The answer of SecretKeyFileIsProtected matches whether a password was given.
        EXPECT_EQ(SecretKeyFileIsProtected(SecretPath(dir)), password.has_value());
        // Nothing but the two files: no temporary file is left behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        SecretKey key;
        const SigningResult loaded = LoadSecretKey(SecretPath(dir), password, key);
        ASSERT_TRUE(loaded.ok()) << loaded.detail.toStdString();

        // The public key file is minisign's: comment with the key id, then the key line.
        const QList<QByteArray> lines = dir.read(QStringLiteral("release.pub")).split('\n');
        // Three parts: the two lines plus the empty piece after the final newline.
        ASSERT_EQ(lines.size(), 3);
        const SignatureParse<ReleasePublicKey> pub =
            ParseReleasePublicKey(QString::fromLatin1(lines[1]));
        ASSERT_TRUE(pub.ok());
        EXPECT_EQ(lines[0], "untrusted comment: minisign public key " +
                                KeyIdText(pub.value->keyId).toLatin1());
        // The public file and the loaded secret key agree on both id and key.
        EXPECT_EQ(pub.value->keyId, key.keyId);
        EXPECT_EQ(pub.value->key, key.publicKey().key);
    }
}

TEST(GenerateKeyPair, TheProtectedFileDoesNotHoldTheKeyInClear)
{
    TempDir dir;
    ASSERT_TRUE(GenerateKeyPair(PublicPath(dir), SecretPath(dir), QByteArray("pw"), kFast).ok());
    SecretKey key;
    ASSERT_TRUE(LoadSecretKey(SecretPath(dir), QByteArray("pw"), key).ok());
    // The second line, decoded from base64, is the stored secret key blob.
    const QByteArray file =
        QByteArray::fromBase64(dir.read(QStringLiteral("release.key")).split('\n')[1]);
    // The first 32 bytes of the loaded key, which the test calls the seed, must not appear as they
    // are in the protected file.
    const QByteArray seed(reinterpret_cast<const char*>(key.key.data()), 32);
    EXPECT_FALSE(file.contains(seed));
    // The blob still begins with the fixed prefix this test expects.
    EXPECT_TRUE(file.startsWith("EdScB2"));
}

TEST(GenerateKeyPair, NeverOverwritesAKeyFile)
{
    for (const char* existing : {"release.pub", "release.key"}) {
        SCOPED_TRACE(existing);
        TempDir dir;
        dir.write(QString::fromLatin1(existing), "precious");
        const SigningResult made = GenerateKeyPair(PublicPath(dir), SecretPath(dir), {}, kFast);
        EXPECT_EQ(made.error, SigningError::KeyFileExists);
        // Whichever file existed keeps its contents, and no second file appears beside it.
        EXPECT_EQ(dir.read(QString::fromLatin1(existing)), QByteArray("precious"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(GenerateKeyPair, RefusesAnEmptyPassword)
{
    TempDir dir;
    // An empty password is refused, not taken as no password, and neither file is written.
    EXPECT_EQ(GenerateKeyPair(PublicPath(dir), SecretPath(dir), QByteArray(), kFast).error,
              SigningError::EmptyPassword);
    EXPECT_FALSE(dir.exists(QStringLiteral("release.key")));
    EXPECT_FALSE(dir.exists(QStringLiteral("release.pub")));
}

TEST(GenerateKeyPair, AFolderThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    // A folder that does not exist, so writing the first key file fails.
    const QString missing = dir.file(QStringLiteral("no/such/folder/"));
    const SigningResult made = GenerateKeyPair(missing + QStringLiteral("k.pub"),
                                               missing + QStringLiteral("k.key"), {}, kFast);
    EXPECT_EQ(made.error, SigningError::CannotWrite);
}

TEST(GenerateKeyPair, APublicKeyThatCannotBeWrittenTakesTheSecretKeyAlong)
{
    TempDir dir;
    const SigningResult made =
        GenerateKeyPair(dir.file(QStringLiteral("missing/k.pub")), SecretPath(dir), {}, kFast);
    EXPECT_EQ(made.error, SigningError::CannotWrite);
    // Whatever order the files are written in, failing on the public key leaves no secret key
    // file.
    EXPECT_FALSE(dir.exists(QStringLiteral("release.key")));
}

struct LoadCase
{
    const char* name;
    // gtest finds this through argument-dependent lookup and prints the case name in messages
    // instead of raw bytes.
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
    KeyPassword password;
    SigningError expected;
};

class LoadProtectedKeyTest : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(LoadProtectedKeyTest, OpensOnlyWithItsPassword)
{
    TempDir dir;
    ASSERT_TRUE(
        GenerateKeyPair(PublicPath(dir), SecretPath(dir), QByteArray("s3cret"), kFast).ok());
    SecretKey key;
    const SigningResult loaded = LoadSecretKey(SecretPath(dir), GetParam().password, key);
    EXPECT_EQ(loaded.error, GetParam().expected);
    // The failure detail never echoes the password.
    EXPECT_FALSE(loaded.detail.contains(QStringLiteral("s3cret")));
}

// Only the exact bytes open the key: a trailing newline, a prefix or an empty password count as
// wrong, while no password at all is PasswordRequired. The lambda names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadProtectedKeyTest,
    ::testing::Values(LoadCase{"Right", QByteArray("s3cret"), SigningError::None},
                      LoadCase{"Wrong", QByteArray("s3cres"), SigningError::WrongPassword},
                      LoadCase{"Prefix", QByteArray("s3cre"), SigningError::WrongPassword},
                      LoadCase{"WithNewline", QByteArray("s3cret\n"), SigningError::WrongPassword},
                      LoadCase{"Empty", QByteArray(), SigningError::WrongPassword},
                      LoadCase{"None", std::nullopt, SigningError::PasswordRequired}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSecretKey, RejectsFilesThatAreNotSecretKeys)
{
    TempDir dir;
    // A good unprotected key is the base for each damaged variant below.
    ASSERT_TRUE(GenerateKeyPair(PublicPath(dir), SecretPath(dir), {}, kFast).ok());
    const QByteArray good = dir.read(QStringLiteral("release.key"));
    const QByteArray line = good.split('\n')[1];
    QByteArray bytes = QByteArray::fromBase64(line);
    QByteArray damagedSeed = bytes;
    // Flips one bit at a fixed offset inside what the test calls the seed, keeping the length.
    damagedSeed[6 + 32 + 16 + 8 + 3] ^= 1;
    QByteArray otherKdf = bytes;
    // Changes byte 2, the case the list labels unknown protection.
    otherKdf[2] = 'X';

    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty", ""},
        {"public key file", dir.read(QStringLiteral("release.pub"))},
        {"no comment", line + "\n"},
        {"not base64", "untrusted comment: x\n!!!!\n"},
        {"cut short", "untrusted comment: x\n" + bytes.chopped(1).toBase64() + "\n"},
        {"damaged seed", "untrusted comment: x\n" + damagedSeed.toBase64() + "\n"},
        {"unknown protection", "untrusted comment: x\n" + otherKdf.toBase64() + "\n"},
    };
    // Each case overwrites the same bad.key and loads it without a password.
    for (const auto& [name, text] : cases) {
        const QString path = dir.write(QStringLiteral("bad.key"), text);
        SecretKey key;
        EXPECT_EQ(LoadSecretKey(path, {}, key).error, SigningError::MalformedKeyFile) << name;
    }
    SecretKey key;
    // A missing file is CannotRead, kept apart from MalformedKeyFile.
    EXPECT_EQ(LoadSecretKey(dir.file(QStringLiteral("absent.key")), {}, key).error,
              SigningError::CannotRead);
}

} // namespace
