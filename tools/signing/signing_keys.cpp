/*
 * Reads and writes minisign key files with libsodium. A secret key file is one base64 line holding
 * kSecretKeySize bytes in the layout given by the offsets below. GenerateKeyPair fills that
 * layout, adds a BLAKE2b checksum and, given a password, xors the key id, key and checksum with an
 * scrypt stream; LoadSecretKey undoes these steps and checks the result. Secret bytes pass through
 * SecretBytes buffers that are zeroed on leaving scope, and new key files go through WriteNewFile,
 * so none is overwritten.
 */
#include "signing_keys.h"

#include "new_file.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cstring>

namespace {

// minisign's secret key: "Ed", the kdf ("Sc" or none), "B2", the scrypt salt and limits, then
// the key id, the secret key and its checksum, these three xored with the scrypt stream.
constexpr qsizetype kAlgSize = 2;
// With the 32-byte scrypt salt the offsets work out to salt at 6, ops at 38, mem at 46, secret
// part at 54, and 158 bytes in all.
constexpr qsizetype kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// Key id, Ed25519 secret key and BLAKE2b checksum: 104 bytes.
constexpr qsizetype kSecretPartSize = 8 + 64 + 32;
constexpr qsizetype kSaltAt = 3 * kAlgSize;
constexpr qsizetype kOpsAt = kSaltAt + kSaltSize;
constexpr qsizetype kMemAt = kOpsAt + 8;
constexpr qsizetype kSecretPartAt = kMemAt + 8;
constexpr qsizetype kSecretKeySize = kSecretPartAt + kSecretPartSize;
// Key files larger than this are refused as malformed.
constexpr qint64 kMaxKeyFileSize = 16 * 1024;

// Bytes wiped when they go out of scope.
class SecretBytes
{
public:
    // Zero-filled, and not copyable, so the only copy to wipe is this one.
    explicit SecretBytes(qsizetype size) : m_bytes(size, '\0') {}
    ~SecretBytes() { sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    QByteArray& bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

SigningResult Failure(SigningError error, QString detail)
{
    return {error, std::move(detail)};
}

// Least significant byte first: 1073741824 (0x40000000) is stored as 00 00 00 40 00 00 00 00.
void PutLittleEndian(unsigned char* to, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        to[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const unsigned char* from)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | from[i];
    return value;
}

// BLAKE2b-256 over "Ed", the key id and the secret key: how minisign tells a right password.
void SecretKeyChecksum(const unsigned char* keyIdAndKey, unsigned char* checksum)
{
    crypto_generichash_state state;
    // The 32-byte checksum covers "Ed" followed by the 72 bytes of key id and secret key.
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, keyIdAndKey, 8 + 64);
    crypto_generichash_final(&state, checksum, 32);
}

// Xoring twice with the same stream restores the bytes, so this one function both protects and
// opens a key. It fails when libsodium refuses the limits, for example for lack of memory.
bool XorWithPasswordStream(unsigned char* part, const QByteArray& password,
                           const unsigned char* salt, std::uint64_t ops, std::uint64_t mem)
{
    SecretBytes stream(kSecretPartSize);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), kSecretPartSize, password.constData(),
                                           static_cast<unsigned long long>(password.size()), salt,
                                           ops, static_cast<size_t>(mem)) != 0)
        return false;
    for (qsizetype i = 0; i < kSecretPartSize; ++i)
        part[i] ^= stream.data()[i];
    return true;
}

// The decoded secret key file, or an error.
SigningResult ReadSecretKeyBytes(const QString& path, SecretBytes& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(SigningError::CannotRead,
                       QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // One byte more than the limit is read, so that an oversized file can be recognized.
    const QByteArray text = file.read(kMaxKeyFileSize + 1);
    const QList<QByteArray> lines = text.split('\n');
    const auto malformed =
        Failure(SigningError::MalformedKeyFile,
                QStringLiteral("%1 is not a minisign secret key file").arg(path));
    if (text.size() > kMaxKeyFileSize || lines.size() < 2 ||
        !lines[0].startsWith("untrusted comment: "))
        return malformed;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(lines[1].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoded copy is zeroed on both paths, as it may hold key bytes.
    if (!decoded || decoded.decoded.size() != kSecretKeySize) {
        if (decoded)
            sodium_memzero(const_cast<char*>(decoded.decoded.constData()),
                           static_cast<size_t>(decoded.decoded.size()));
        return malformed;
    }
    std::memcpy(bytes.data(), decoded.decoded.constData(), kSecretKeySize);
    sodium_memzero(const_cast<char*>(decoded.decoded.constData()), kSecretKeySize);
    const QByteArray head = bytes.bytes().left(3 * kAlgSize);
    // A protected key reads "EdScB2"; an unprotected one has two zero bytes in place of "Sc".
    const bool protectedKey = head == QByteArrayLiteral("EdScB2");
    const bool openKey = head == QByteArray("Ed\0\0B2", 6);
    if (!protectedKey && !openKey)
        return Failure(SigningError::MalformedKeyFile,
                       QStringLiteral("%1 uses an unknown kind of key or protection").arg(path));
    return {};
}

bool IsProtected(SecretBytes& bytes)
{
    // Looks only at the two kdf bytes; callers first validate the file with ReadSecretKeyBytes.
    return bytes.bytes().mid(kAlgSize, kAlgSize) == QByteArrayLiteral("Sc");
}

} // namespace

// Each copy of a SecretKey wipes its own bytes.
SecretKey::~SecretKey()
{
    sodium_memzero(key.data(), key.size());
}

ReleasePublicKey SecretKey::publicKey() const
{
    ReleasePublicKey pub;
    pub.keyId = keyId;
    // The public key is the last 32 bytes of libsodium's 64-byte secret key.
    std::memcpy(pub.key.data(), key.data() + 32, 32);
    return pub;
}

QString PublicKeyLine(const ReleasePublicKey& key)
{
    QByteArray bytes("Ed");
    // Public key layout: "Ed", key id, then the 32-byte public key.
    bytes.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
    bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray PublicKeyFileText(const ReleasePublicKey& key)
{
    return "untrusted comment: minisign public key " + KeyIdText(key.keyId).toLatin1() + "\n" +
           PublicKeyLine(key).toLatin1() + "\n";
}

SigningResult GenerateKeyPair(const QString& publicKeyPath, const QString& secretKeyPath,
                              const KeyPassword& password, const KeyDerivationLimits& limits)
{
    if (!EnsureSodiumReady())
        return Failure(SigningError::CryptoFailed, QStringLiteral("libsodium is not usable"));
    // No password stores the key unprotected, but an empty one is refused.
    if (password && password->isEmpty())
        return Failure(SigningError::EmptyPassword,
                       QStringLiteral("an empty password would not protect the secret key"));
    for (const QString& path : {publicKeyPath, secretKeyPath}) {
        // The symlink test also catches a dangling link, which exists() reports as absent.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return Failure(SigningError::KeyFileExists,
                           QStringLiteral("%1 exists; it is not overwritten").arg(path));
    }

    SecretKey key;
    unsigned char publicBytes[crypto_sign_PUBLICKEYBYTES];
    // The separate public bytes are not needed later, since publicKey() takes them from key.key.
    crypto_sign_keypair(publicBytes, key.key.data());
    randombytes_buf(key.keyId.data(), key.keyId.size());

    SecretBytes file(kSecretKeySize);
    unsigned char* out = file.data();
    std::memcpy(out, "Ed", 2);
    // For an unprotected key, the kdf bytes, salt and limits stay zero from SecretBytes, which is
    // what ReadSecretKeyBytes accepts as an open key.
    std::memcpy(out + 2 * kAlgSize, "B2", 2);
    unsigned char* part = out + kSecretPartAt;
    std::memcpy(part, key.keyId.data(), 8);
    std::memcpy(part + 8, key.key.data(), 64);
    // The checksum is taken over the plain bytes before the xor, so after opening it shows whether
    // the password was right.
    SecretKeyChecksum(part, part + 8 + 64);
    if (password) {
        std::memcpy(out + kAlgSize, "Sc", 2);
        randombytes_buf(out + kSaltAt, kSaltSize);
        PutLittleEndian(out + kOpsAt, limits.opsLimit);
        PutLittleEndian(out + kMemAt, limits.memLimit);
        if (!XorWithPasswordStream(part, *password, out + kSaltAt, limits.opsLimit,
                                   limits.memLimit))
            return Failure(SigningError::CryptoFailed,
                           QStringLiteral("the password could not be turned into a key"));
    }

    const QByteArray comment = password ? QByteArrayLiteral("minisign encrypted secret key")
                                        : QByteArrayLiteral("minisign unencrypted secret key");
    SecretBytes text(0);
    text.bytes() = "untrusted comment: " + comment + "\n" + file.bytes().toBase64() + "\n";
    // The secret key is written first; when the public key then fails, the secret one is removed
    // again.
    const NewFileResult secretWritten = WriteNewFile(secretKeyPath, text.bytes(), 0600);
    if (!secretWritten.ok)
        return Failure(secretWritten.exists ? SigningError::KeyFileExists
                                            : SigningError::CannotWrite,
                       secretWritten.detail);
    const NewFileResult publicWritten =
        WriteNewFile(publicKeyPath, PublicKeyFileText(key.publicKey()), 0644);
    if (!publicWritten.ok) {
        // A lone secret key is of no use, and it was made just now.
        QFile::remove(secretKeyPath);
        return Failure(publicWritten.exists ? SigningError::KeyFileExists
                                            : SigningError::CannotWrite,
                       publicWritten.detail);
    }
    return {};
}

std::optional<bool> SecretKeyFileIsProtected(const QString& secretKeyPath)
{
    SecretBytes bytes(kSecretKeySize);
    // Any read or format failure gives nothing, whatever its reason.
    if (!ReadSecretKeyBytes(secretKeyPath, bytes).ok())
        return std::nullopt;
    return IsProtected(bytes);
}

SigningResult LoadSecretKey(const QString& secretKeyPath, const KeyPassword& password,
                            SecretKey& key)
{
    if (!EnsureSodiumReady())
        return Failure(SigningError::CryptoFailed, QStringLiteral("libsodium is not usable"));
    SecretBytes bytes(kSecretKeySize);
    SigningResult read = ReadSecretKeyBytes(secretKeyPath, bytes);
    if (!read.ok())
        return read;
    unsigned char* in = bytes.data();
    unsigned char* part = in + kSecretPartAt;
    if (IsProtected(bytes)) {
        if (!password)
            return Failure(SigningError::PasswordRequired,
                           QStringLiteral("%1 is protected by a password").arg(secretKeyPath));
        // The salt and scrypt limits come from the file itself, so keys made with other limits
        // open as well.
        if (!XorWithPasswordStream(part, *password, in + kSaltAt, GetLittleEndian(in + kOpsAt),
                                   GetLittleEndian(in + kMemAt)))
            return Failure(SigningError::CryptoFailed,
                           QStringLiteral("the password could not be turned into a key"));
    }
    unsigned char checksum[32];
    SecretKeyChecksum(part, checksum);
    const bool checksumMatches = sodium_memcmp(checksum, part + 8 + 64, sizeof checksum) == 0;
    // With a wrong password the xor yields garbage, so a checksum mismatch means wrong password.
    if (IsProtected(bytes) && !checksumMatches)
        return Failure(SigningError::WrongPassword,
                       QStringLiteral("wrong password for %1").arg(secretKeyPath));
    // minisign leaves the checksum of an unprotected key empty; the key's public half, which
    // follows from its seed, tells a damaged one instead.
    unsigned char derivedPublic[crypto_sign_PUBLICKEYBYTES];
    SecretBytes derivedSecret(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(derivedPublic, derivedSecret.data(), part + 8);
    const bool checksumEmpty = sodium_is_zero(part + 8 + 64, 32) == 1;
    // The key is damaged when its checksum neither matches nor is all zero, or when the public
    // half does not follow from the seed.
    if ((!checksumMatches && !checksumEmpty) ||
        sodium_memcmp(derivedPublic, part + 8 + 32, sizeof derivedPublic) != 0)
        return Failure(SigningError::MalformedKeyFile,
                       QStringLiteral("%1 is damaged").arg(secretKeyPath));
    // The output is written only after every check has passed, so a failure leaves `key` as it
    // was.
    std::memcpy(key.keyId.data(), part, 8);
    std::memcpy(key.key.data(), part + 8, 64);
    return {};
}
