// Debian's minisign is the peer: what it signs must verify here, and what is signed here must
// verify with it, keys and passwords included.
#include "tools/signing/file_signing.h"

#include "support/temp_dir.h"
#include "support/test_data.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Cheap key-derivation limits, so protected keys generated here load quickly; the key file records
// them.
const KeyDerivationLimits kFast{524288, 16777216};

// Stays unfinished, with exit code -1, when minisign never starts.
struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs minisign with `input` on its standard input, which is where it reads passwords when
// that is not a terminal.
ToolRun Minisign(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    // stderr is merged in, so minisign's error messages and the trusted comment it prints both
    // land in `output` for the assertions.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    ToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    // Written even when empty and then closed, so minisign reads end of input instead of waiting
    // for a password.
    process.write(input);
    process.closeWriteChannel();
    // exitCode and output are read even after a timeout; only `finished` says whether they are
    // final.
    run.finished = process.waitForFinished(60000);
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

class MinisignInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
            GTEST_FAIL() << "minisign is not installed (scripts/install-deps installs it)";
        // 200 KiB of generated bytes; every test signs or verifies this archive.
        m_archive = m_dir.write(QStringLiteral("patch4.zip"), randomBytes(200 * 1024, 4));
    }

    QString file(const char* name) const { return m_dir.file(QString::fromLatin1(name)); }

    ReleasePublicKey ReadPublicKey(const QString& path) const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const SignatureParse<ReleasePublicKey> parsed =
            ParseReleasePublicKey(QString::fromLatin1(f.readAll().split('\n').value(1)));
        EXPECT_TRUE(parsed.ok()) << parsed.detail.toStdString();
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT. A
        // default key comes back on failure, and any later verification with it fails.
        return parsed.value.value_or(ReleasePublicKey{});
    }

    // minisign's verdict on the archive and its signature, with the public key file.
    ToolRun MinisignVerifies(const QString& publicKeyFile, bool prehashedOnly = false)
    {
        QStringList arguments{QStringLiteral("-V"), QStringLiteral("-p"), publicKeyFile,
                              QStringLiteral("-m"), m_archive};
        // -H makes minisign accept only prehashed signatures.
        if (prehashedOnly)
            arguments << QStringLiteral("-H");
        return Minisign(arguments);
    }

    TempDir m_dir;
    QString m_archive;
};

TEST_F(MinisignInterop, ItsSignaturesVerifyHereInBothForms)
{
    // -G makes a key pair; -W makes it without a password.
    const ToolRun made = Minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                                   file("m.pub"), QStringLiteral("-s"), file("m.key")});
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.output.toStdString();
    const ReleasePublicKey key = ReadPublicKey(file("m.pub"));

    // Signs the same archive both ways. Without -x, minisign writes patch4.zip.minisig next to the
    // archive, so the second run overwrites the first.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"), file("m.key"),
                              QStringLiteral("-m"), m_archive};
        if (legacy)
            arguments << QStringLiteral("-l");
        const ToolRun signed_ = Minisign(arguments);
        ASSERT_TRUE(signed_.finished && signed_.exitCode == 0) << signed_.output.toStdString();
        const SignatureParse<ReleaseSignature> parsed =
            ReadReleaseSignature(m_archive + QStringLiteral(".minisig"));
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.value->form,
                  legacy ? ReleaseSignature::Form::Legacy : ReleaseSignature::Form::Prehashed);

        const QString signature = m_archive + QStringLiteral(".minisig");
        const SignatureCheck check =
            VerifyReleaseFile(m_archive, QStringLiteral("patch4.zip"), signature, key);
        EXPECT_TRUE(check.ok()) << check.detail.toStdString();
        // Its default trusted comment names the file: another archive's name is refused.
        EXPECT_EQ(VerifyReleaseFile(m_archive, QStringLiteral("patch5.zip"), signature, key).error,
                  SignatureError::WrongFileName);
    }
}

TEST_F(MinisignInterop, ItsPasswordProtectedKeySignsHere)
{
    // minisign asks for the password twice when it makes a key; its limits are its own,
    // the expensive ones.
    const ToolRun made = Minisign({QStringLiteral("-G"), QStringLiteral("-p"), file("m.pub"),
                                   QStringLiteral("-s"), file("m.key")},
                                  "tiger lily\ntiger lily\n");
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.output.toStdString();
    // Asserted as protected before loading, so the wrong-password check below means something.
    ASSERT_EQ(SecretKeyFileIsProtected(file("m.key")), std::optional<bool>(true));

    SecretKey key;
    // Differs from the real password only in its last byte.
    EXPECT_EQ(LoadSecretKey(file("m.key"), QByteArray("tiger lilx"), key).error,
              SigningError::WrongPassword);
    const SigningResult loaded = LoadSecretKey(file("m.key"), QByteArray("tiger lily"), key);
    ASSERT_TRUE(loaded.ok()) << loaded.detail.toStdString();
    EXPECT_EQ(key.publicKey().keyId, ReadPublicKey(file("m.pub")).keyId);

    ASSERT_TRUE(SignFile(key, m_archive, m_archive + QStringLiteral(".minisig"), 1734300000).ok());
    // true: minisign must accept the signature as prehashed, the form SignFile writes.
    const ToolRun verified = MinisignVerifies(file("m.pub"), true);
    EXPECT_TRUE(verified.finished && verified.exitCode == 0) << verified.output.toStdString();
    // minisign prints the trusted comment after a successful check, so this confirms the comment
    // survived intact.
    EXPECT_TRUE(verified.output.contains("timestamp:1734300000\tfile:patch4.zip\thashed"))
        << verified.output.toStdString();
}

TEST_F(MinisignInterop, OurSignaturesVerifyThere)
{
    // {} means no password, so the secret key file is written unprotected.
    ASSERT_TRUE(GenerateKeyPair(file("our.pub"), file("our.key"), {}, kFast).ok());
    SecretKey key;
    ASSERT_TRUE(LoadSecretKey(file("our.key"), {}, key).ok());
    ASSERT_TRUE(SignFile(key, m_archive, m_archive + QStringLiteral(".minisig"), 1).ok());

    const ToolRun verified = MinisignVerifies(file("our.pub"), true);
    EXPECT_TRUE(verified.finished && verified.exitCode == 0) << verified.output.toStdString();
    // The key line alone, as it goes into the programs' configuration, is enough too.
    const ToolRun byLine =
        Minisign({QStringLiteral("-V"), QStringLiteral("-P"), PublicKeyLine(key.publicKey()),
                  QStringLiteral("-m"), m_archive});
    EXPECT_TRUE(byLine.finished && byLine.exitCode == 0) << byLine.output.toStdString();

    // And minisign is not merely lenient: it refuses the archive once a byte changes.
    QFile f(m_archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites one byte at offset 100, and the file is closed before verifying so the change is
    // on disk.
    f.seek(100);
    f.putChar('\x5A');
    f.close();
    // No -H here, so the refusal comes from the content, not from the signature's form.
    const ToolRun tampered = MinisignVerifies(file("our.pub"));
    EXPECT_TRUE(tampered.finished);
    EXPECT_NE(tampered.exitCode, 0);
}

TEST_F(MinisignInterop, OurKeysSignThere)
{
    struct Case
    {
        const char* name;
        KeyPassword password;
        KeyDerivationLimits limits;
        QByteArray input;
    };
    // One protected key with the default limits, as the publishing tool makes them.
    const std::vector<Case> cases{
        {"unprotected", std::nullopt, kFast, {}},
        {"protected, default limits", QByteArray("open sesame"), {}, "open sesame\n"},
        {"protected, cheap limits", QByteArray("p\xc3\xa4ss"), kFast, "p\xc3\xa4ss\n"},
    };
    // Each `input` is the password and a newline, the form in which minisign reads it from
    // standard input; the second password has bytes above 0x7F.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps each case's key files apart from the archive's folder
        // and from the other cases.
        TempDir keys;
        const QString pub = keys.file(QStringLiteral("our.pub"));
        const QString sec = keys.file(QStringLiteral("our.key"));
        ASSERT_TRUE(GenerateKeyPair(pub, sec, c.password, c.limits).ok());

        QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"), sec, QStringLiteral("-m"),
                              m_archive};
        // Without a password minisign needs -W, or it would prompt for one.
        if (!c.password)
            arguments << QStringLiteral("-W");
        // No -x, so minisign writes the signature next to the archive, where the checks below read
        // it.
        const ToolRun signed_ = Minisign(arguments, c.input);
        ASSERT_TRUE(signed_.finished && signed_.exitCode == 0) << signed_.output.toStdString();

        const SignatureCheck check =
            VerifyReleaseFile(m_archive, QStringLiteral("patch4.zip"),
                              m_archive + QStringLiteral(".minisig"), ReadPublicKey(pub));
        EXPECT_TRUE(check.ok()) << check.detail.toStdString();
        // Verified both here and by minisign, each with our public key file.
        const ToolRun verified = MinisignVerifies(pub);
        EXPECT_TRUE(verified.finished && verified.exitCode == 0) << verified.output.toStdString();
    }

    // A wrong password makes minisign refuse our key as it refuses its own.
    TempDir keys;
    ASSERT_TRUE(GenerateKeyPair(keys.file(QStringLiteral("our.pub")),
                                keys.file(QStringLiteral("our.key")), QByteArray("right"), kFast)
                    .ok());
    // -x gives the signature its own path, so its absence afterwards shows that nothing was
    // written.
    const ToolRun wrong =
        Minisign({QStringLiteral("-S"), QStringLiteral("-s"), keys.file(QStringLiteral("our.key")),
                  QStringLiteral("-m"), m_archive, QStringLiteral("-x"), file("x.minisig")},
                 "wrong\n");
    EXPECT_TRUE(wrong.finished);
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(file("x.minisig")));
}

} // namespace
