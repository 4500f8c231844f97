/*
 * Makes minisign signatures in the prehashed form. The file is read in chunks into a 64-byte
 * BLAKE2b hash and that hash is signed with Ed25519; a second, global signature covers the first
 * signature followed by the trusted comment. The result is written as minisign's four-line
 * signature text through QSaveFile, so an older signature is replaced only by a completely written
 * new one.
 */
#include "file_signing.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

namespace {

constexpr qint64 kHashChunk = 64 * 1024;

SigningResult Failure(SigningError error, QString detail)
{
    return {error, std::move(detail)};
}

QByteArray Bytes(const unsigned char* data, qsizetype size)
{
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

} // namespace

// Fields are separated by tabs and the name is encoded as UTF-8, so a tab in the name would look
// like another field.
QByteArray SigningTrustedComment(std::int64_t unixTime, const QString& fileName)
{
    return "timestamp:" + QByteArray::number(static_cast<qint64>(unixTime)) +
           "\tfile:" + fileName.toUtf8() + "\thashed";
}

SigningResult SignFile(const SecretKey& key, const QString& filePath, const QString& signaturePath,
                       std::int64_t unixTime, const QString& publishedName)
{
    if (!EnsureSodiumReady())
        return Failure(SigningError::CryptoFailed, QStringLiteral("libsodium is not usable"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(SigningError::CannotRead,
                       QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
    crypto_generichash_state state;
    // An unkeyed 64-byte BLAKE2b hash, the prehash that the "hashed" tag in the trusted comment
    // announces.
    crypto_generichash_init(&state, nullptr, 0, 64);
    QByteArray chunk(kHashChunk, Qt::Uninitialized);
    for (;;) {
        // A read error fails the signing; zero bytes marks the end, so an empty file is signed as
        // the hash of nothing.
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return Failure(SigningError::CannotRead,
                           QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
        if (n == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char hash[64];
    crypto_generichash_final(&state, hash, sizeof hash);

    unsigned char signature[crypto_sign_BYTES];
    // Only the 64-byte hash is signed, never the file's bytes themselves.
    crypto_sign_detached(signature, nullptr, hash, sizeof hash, key.key.data());
    const QString name = publishedName.isEmpty() ? QFileInfo(filePath).fileName() : publishedName;
    const QByteArray trusted = SigningTrustedComment(unixTime, name);
    // The global signature covers the file signature followed by the trusted comment, so neither
    // the timestamp nor the file name can be changed without breaking it.
    const QByteArray signedComment = Bytes(signature, sizeof signature) + trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(signedComment.constData()),
                         static_cast<unsigned long long>(signedComment.size()), key.key.data());

    // The tag "ED" marks a prehashed signature, unlike the "Ed" of the key files; the key id and
    // the 64-byte signature follow it.
    const QByteArray signatureLine = QByteArrayLiteral("ED") +
                                     Bytes(key.keyId.data(), qsizetype(key.keyId.size())) +
                                     Bytes(signature, sizeof signature);
    const QByteArray text = "untrusted comment: signature from minisign secret key\n" +
                            signatureLine.toBase64() + "\ntrusted comment: " + trusted + "\n" +
                            Bytes(global, sizeof global).toBase64() + "\n";
    QSaveFile out(signaturePath);
    // A short write or a failed commit leaves any older signature file untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return Failure(SigningError::CannotWrite,
                       QStringLiteral("cannot write %1: %2").arg(signaturePath, out.errorString()));
    return {};
}
