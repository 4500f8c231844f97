#pragma once

#include "tools/signing/file_signing.h"
#include "tools/signing/signing_keys.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A key pair made for one test (unprotected, so that no key derivation slows the tests), and
// the signatures it makes. Tests that use it link marovia_signing.
class ReleaseKey
{
public:
    ReleaseKey()
    {
        const SigningResult made = GenerateKeyPair(publicKeyFile(), secretKeyFile(), std::nullopt);
        EXPECT_TRUE(made.ok()) << made.detail.toStdString();
        const SigningResult loaded = LoadSecretKey(secretKeyFile(), std::nullopt, m_secret);
        EXPECT_TRUE(loaded.ok()) << loaded.detail.toStdString();
    }

    QString publicKeyFile() const { return m_dir.path() + QStringLiteral("/key.pub"); }
    QString secretKeyFile() const { return m_dir.path() + QStringLiteral("/key.sec"); }
    ReleasePublicKey publicKey() const { return m_secret.publicKey(); }
    QString publicKeyLine() const { return PublicKeyLine(publicKey()); }
    const SecretKey& secret() const { return m_secret; }

    // Signs `file` into `file` + ".minisig", or into `signature`, under its own name or
    // `publishedName`.
    void sign(const QString& file, const QString& signature = {},
              const QString& publishedName = {}) const
    {
        const SigningResult signed_ = SignFile(
            m_secret, file, signature.isEmpty() ? file + QStringLiteral(".minisig") : signature,
            1700000000, publishedName);
        ASSERT_TRUE(signed_.ok()) << signed_.detail.toStdString();
    }

private:
    QTemporaryDir m_dir;
    SecretKey m_secret;
};
