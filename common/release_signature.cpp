/*
 * Parses minisign public keys and .minisig files, and verifies release archives against them with
 * libsodium's Ed25519. Each parser returns a SignatureParse that holds either the value or an
 * error with detail for the log. VerifyReleaseFile checks, in order: that libsodium is usable,
 * that the key ids match, that the global signature covers the signature and trusted comment, that
 * the comment names the archive, and last the archive bytes. It stops at the first failure.
 * EnsureSodiumReady is called there before any libsodium verification.
 */
#include "release_signature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstring>

namespace {

// The public key holds two algorithm bytes, the 8-byte key id and the 32-byte key. A signature
// line has the same 10-byte header before a 64-byte signature.
constexpr qsizetype kPublicKeySize = 2 + 8 + 32;
constexpr qsizetype kSignatureSize = 2 + 8 + 64;
// A signature file is four short lines; anything much larger is not one.
constexpr qint64 kMaxSignatureFileSize = 16 * 1024;
// This is the read size for hashing, so a large archive never sits in memory whole.
constexpr qint64 kHashChunk = 64 * 1024;

std::optional<QByteArray> DecodeBase64(const QByteArray& text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

template <std::size_t N>
void CopyBytes(std::array<std::uint8_t, N>& to, const QByteArray& from, qsizetype offset)
{
    // Callers check the decoded size first, so offset plus N never passes the end of `from`.
    std::memcpy(to.data(), from.constData() + offset, N);
}

template <typename T> SignatureParse<T> Failed(SignatureError error, QString detail)
{
    return {std::nullopt, error, std::move(detail)};
}

SignatureCheck Rejected(SignatureError error, QString detail)
{
    return {error, std::move(detail)};
}

// Splits at LF, dropping a CR before it; a final newline does not make an empty line.
QList<QByteArray> SplitLines(const QByteArray& text)
{
    // For example, "a\r\nb\n" gives ["a", "b"], while "a\n\nb" keeps its empty middle line and
    // counts as three lines.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

std::optional<std::array<std::uint8_t, 64>> HashFile(QFile& file)
{
    crypto_generichash_state state;
    // No key and a 64-byte output give the unkeyed BLAKE2b-512 that the prehashed form signs.
    if (crypto_generichash_init(&state, nullptr, 0, 64) != 0)
        return std::nullopt;
    QByteArray chunk(kHashChunk, Qt::Uninitialized);
    // Reads until read returns 0; a read error returns nothing rather than a hash of part of the
    // file.
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(n));
    }
    std::array<std::uint8_t, 64> hash{};
    if (crypto_generichash_final(&state, hash.data(), hash.size()) != 0)
        return std::nullopt;
    return hash;
}

SignatureCheck VerifyArchiveBytes(const QString& archivePath, const ReleaseSignature& signature,
                                  const ReleasePublicKey& key)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return Rejected(SignatureError::ArchiveUnreadable,
                        QStringLiteral("cannot open the archive: ") + file.errorString());

    int verified = -1;
    if (signature.form == ReleaseSignature::Form::Prehashed) {
        const auto hash = HashFile(file);
        if (!hash)
            return Rejected(SignatureError::ArchiveUnreadable,
                            QStringLiteral("cannot read the archive: ") + file.errorString());
        verified = crypto_sign_verify_detached(signature.signature.data(), hash->data(),
                                               hash->size(), key.key.data());
    } else {
        // Plain Ed25519 needs the whole message at once; a mapping spares reading it in.
        const qint64 size = file.size();
        // A zero-length file cannot be mapped, so an empty archive is verified as this one byte's
        // address with a length of 0.
        static const unsigned char kEmpty = 0;
        const unsigned char* bytes = size > 0 ? file.map(0, size) : &kEmpty;
        if (!bytes)
            return Rejected(SignatureError::ArchiveUnreadable,
                            QStringLiteral("cannot map the archive: ") + file.errorString());
        verified =
            crypto_sign_verify_detached(signature.signature.data(), bytes,
                                        static_cast<unsigned long long>(size), key.key.data());
        // Only a real mapping is unmapped; the static byte never is.
        if (size > 0)
            file.unmap(const_cast<unsigned char*>(bytes));
    }
    if (verified != 0)
        return Rejected(SignatureError::BadSignature,
                        QStringLiteral("the archive does not match its signature"));
    return {};
}

} // namespace

bool EnsureSodiumReady()
{
    // The local static runs sodium_init once, even with several threads; a negative result means
    // the library cannot be used.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString KeyIdText(const SignatureKeyId& id)
{
    QString text;
    // The bytes run from last to first, so an id of 01 02 03 04 05 06 07 08 prints as
    // 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        text += QStringLiteral("%1").arg(*it, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

SignatureParse<ReleasePublicKey> ParseReleasePublicKey(const QString& base64Line)
{
    const auto bytes = DecodeBase64(base64Line.trimmed().toLatin1());
    if (!bytes || bytes->size() != kPublicKeySize)
        return Failed<ReleasePublicKey>(SignatureError::MalformedKey,
                                        QStringLiteral("the public key is not a minisign key"));
    if (!bytes->startsWith("Ed"))
        return Failed<ReleasePublicKey>(SignatureError::MalformedKey,
                                        QStringLiteral("the public key is not an Ed25519 key"));
    ReleasePublicKey key;
    // The key id comes from bytes 2 to 9 and the key from bytes 10 to 41 of the 42 checked above.
    CopyBytes(key.keyId, *bytes, 2);
    CopyBytes(key.key, *bytes, 10);
    return {key, SignatureError::None, {}};
}

SignatureParse<ReleaseSignature> ParseReleaseSignature(const QByteArray& text)
{
    const auto malformed = [](const char* why) {
        return Failed<ReleaseSignature>(SignatureError::MalformedSignature,
                                        QStringLiteral("malformed signature file: ") +
                                            QLatin1String(why));
    };
    const QList<QByteArray> lines = SplitLines(text);
    if (lines.size() != 4)
        return malformed("not four lines");
    if (!lines[0].startsWith("untrusted comment: "))
        return malformed("no untrusted comment");
    const auto signatureBytes = DecodeBase64(lines[1].trimmed());
    if (!signatureBytes || signatureBytes->size() != kSignatureSize)
        return malformed("the signature line is not a signature");
    ReleaseSignature signature;
    // The two-byte header decides how VerifyArchiveBytes will read the archive; any other header
    // is refused.
    if (signatureBytes->startsWith("ED"))
        signature.form = ReleaseSignature::Form::Prehashed;
    else if (signatureBytes->startsWith("Ed"))
        signature.form = ReleaseSignature::Form::Legacy;
    else
        return malformed("unknown signature algorithm");
    CopyBytes(signature.keyId, *signatureBytes, 2);
    CopyBytes(signature.signature, *signatureBytes, 10);

    static const QByteArray kTrustedPrefix = QByteArrayLiteral("trusted comment: ");
    if (!lines[2].startsWith(kTrustedPrefix))
        return malformed("no trusted comment");
    // The comment is kept byte for byte, since the global signature is checked over exactly these
    // bytes.
    signature.trustedComment = lines[2].mid(kTrustedPrefix.size());
    const auto globalBytes = DecodeBase64(lines[3].trimmed());
    if (!globalBytes || globalBytes->size() != 64)
        return malformed("the global signature line is not a signature");
    CopyBytes(signature.globalSignature, *globalBytes, 0);
    return {signature, SignatureError::None, {}};
}

SignatureParse<ReleaseSignature> ReadReleaseSignature(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed<ReleaseSignature>(SignatureError::MissingSignature,
                                        QStringLiteral("cannot open the signature file: ") +
                                            file.errorString());
    // Reading one byte past the limit tells an oversized file from one of exactly the limit,
    // without reading all of it.
    const QByteArray text = file.read(kMaxSignatureFileSize + 1);
    if (text.size() > kMaxSignatureFileSize)
        return Failed<ReleaseSignature>(SignatureError::MalformedSignature,
                                        QStringLiteral("the signature file is too large"));
    return ParseReleaseSignature(text);
}

bool TrustedCommentNamesFile(const QByteArray& trustedComment, const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    const QByteArray word = QByteArrayLiteral("file:") + fileName.toUtf8();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    // Each occurrence is tried in turn, starting one past the last, so a whole-word match is still
    // found after a partial one.
    for (qsizetype at = trustedComment.indexOf(word); at >= 0;
         at = trustedComment.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        // Only space and tab bound the word. With fileName "app.zip", "file:app.zip x" matches,
        // but "file:app.zip.old" and "xfile:app.zip" do not.
        const bool startsWord = at == 0 || isSpace(trustedComment[at - 1]);
        const bool endsWord = end == trustedComment.size() || isSpace(trustedComment[end]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

SignatureCheck VerifyReleaseFile(const QString& archivePath, const QString& archiveName,
                                 const ReleaseSignature& signature, const ReleasePublicKey& key)
{
    // This failure is reported as a bad signature, since nothing can be verified without the
    // library.
    if (!EnsureSodiumReady())
        return Rejected(SignatureError::BadSignature, QStringLiteral("libsodium is not usable"));
    if (signature.keyId != key.keyId)
        return Rejected(SignatureError::KeyMismatch,
                        QStringLiteral("signed with key ") + KeyIdText(signature.keyId) +
                            QStringLiteral(", expected key ") + KeyIdText(key.keyId));
    // The global signature first: it is cheap, and a forged comment must not pass even when
    // the archive itself is genuine.
    QByteArray signed_(reinterpret_cast<const char*>(signature.signature.data()),
                       signature.signature.size());
    // The global signature covers the 64 signature bytes followed by the trusted comment.
    signed_ += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_.constData()),
                                    static_cast<unsigned long long>(signed_.size()),
                                    key.key.data()) != 0)
        return Rejected(SignatureError::BadTrustedComment,
                        QStringLiteral("the trusted comment does not match its signature"));
    if (!TrustedCommentNamesFile(signature.trustedComment, archiveName))
        return Rejected(SignatureError::WrongFileName,
                        QStringLiteral("the signature is for another file: ") +
                            QString::fromUtf8(signature.trustedComment));
    // The archive's bytes are read only now, after the key, comment and name have been accepted.
    return VerifyArchiveBytes(archivePath, signature, key);
}

SignatureCheck VerifyReleaseFile(const QString& archivePath, const QString& archiveName,
                                 const QString& signaturePath, const ReleasePublicKey& key)
{
    const SignatureParse<ReleaseSignature> parsed = ReadReleaseSignature(signaturePath);
    // The parse error and its detail pass through unchanged, so a missing file stays
    // MissingSignature.
    if (!parsed.ok())
        return Rejected(parsed.error, parsed.detail);
    return VerifyReleaseFile(archivePath, archiveName, *parsed.value, key);
}
