#pragma once

#include "common/release_signature.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Why a signing step failed.
enum class SigningError {
    None,
    KeyFileExists,    // a key file is in the way; nothing is overwritten
    CannotWrite,      // a file could not be written
    CannotRead,       // a file could not be read
    MalformedKeyFile, // not a minisign secret key file, or of an unknown kind
    PasswordRequired, // the secret key is protected and no password was given
    EmptyPassword,    // an empty password would protect nothing
    WrongPassword,    // the password does not open the secret key
    CryptoFailed,     // libsodium refused (not ready, or out of memory for the key derivation)
};

struct SigningResult
{
    SigningError error = SigningError::None;
    QString detail; // for the user and the log; never holds key material
    bool ok() const { return error == SigningError::None; }
};

// The work and memory that scrypt spends on a password. The defaults are minisign's, so that
// a key made here costs an attacker as much as one made by minisign.
struct KeyDerivationLimits
{
    std::uint64_t opsLimit = 33554432;   // crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE
    std::uint64_t memLimit = 1073741824; // crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE
};

// An Ed25519 secret key with minisign's key id; its bytes are wiped when it goes.
class SecretKey
{
public:
    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();

    SignatureKeyId keyId{};
    std::array<std::uint8_t, 64> key{}; // libsodium's form: seed, then public key

    ReleasePublicKey publicKey() const;
};

// A password as the user typed it; nothing means "store the secret key unprotected".
using KeyPassword = std::optional<QByteArray>;

// Makes a key pair and writes it in minisign's formats: the public key file ("untrusted
// comment" line and base64 line) and the secret key file, protected by `password` through
// scrypt, or unprotected when there is none. Neither file is overwritten: when either exists,
// nothing is written. The secret key file is created readable by its owner only, and appears
// complete or not at all.
SigningResult GenerateKeyPair(const QString& publicKeyPath, const QString& secretKeyPath,
                              const KeyPassword& password, const KeyDerivationLimits& limits = {});

// Whether the secret key file asks for a password; nothing when it is not a secret key file.
std::optional<bool> SecretKeyFileIsProtected(const QString& secretKeyPath);

// Loads a secret key file written here or by minisign.
SigningResult LoadSecretKey(const QString& secretKeyPath, const KeyPassword& password,
                            SecretKey& key);

// The text of a public key file for `key`, as minisign writes it.
QByteArray PublicKeyFileText(const ReleasePublicKey& key);

// The base64 line of a public key, as it goes into the programs' configuration.
QString PublicKeyLine(const ReleasePublicKey& key);
