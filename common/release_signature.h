#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Release archives are signed with Ed25519 in minisign's formats, so that the publisher can
// use either our tool or minisign itself, and anyone can check a release with `minisign -V`.

using SignatureKeyId = std::array<std::uint8_t, 8>;

// The base64 line of a minisign public key file: "Ed", the key id, the 32-byte key.
struct ReleasePublicKey
{
    SignatureKeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

// What a signature file says. The trusted comment is covered by the global signature; the
// untrusted comment is not and is not kept.
struct ReleaseSignature
{
    enum class Form {
        Prehashed, // "ED": the signature covers the BLAKE2b-512 hash of the file
        Legacy,    // "Ed": the signature covers the file itself
    };
    Form form = Form::Prehashed;
    SignatureKeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    QByteArray trustedComment; // without the "trusted comment: " prefix
    std::array<std::uint8_t, 64> globalSignature{};
};

// Why an archive was not accepted.
enum class SignatureError {
    None,
    MalformedKey,       // the configured key is not a minisign public key line
    MissingSignature,   // no signature file, or it cannot be read
    MalformedSignature, // the signature file is not in minisign's format
    KeyMismatch,        // signed with another key
    ArchiveUnreadable,  // the archive cannot be read
    BadSignature,       // the archive is not what was signed
    BadTrustedComment,  // the trusted comment is not what was signed
    WrongFileName,      // a valid signature, but of another archive
};

template <typename T> struct SignatureParse
{
    std::optional<T> value;
    SignatureError error = SignatureError::None;
    QString detail; // for the log
    bool ok() const { return value.has_value(); }
};

struct SignatureCheck
{
    SignatureError error = SignatureError::None;
    QString detail; // for the log
    bool ok() const { return error == SignatureError::None; }
};

// Parses the base64 line of a public key file. Spaces around it are ignored.
SignatureParse<ReleasePublicKey> ParseReleasePublicKey(const QString& base64Line);

// Parses the text of a .minisig file: untrusted comment, signature, trusted comment, global
// signature, one a line (LF or CRLF).
SignatureParse<ReleaseSignature> ParseReleaseSignature(const QByteArray& text);

// Reads and parses a .minisig file; a file larger than any signature is malformed.
SignatureParse<ReleaseSignature> ReadReleaseSignature(const QString& path);

// Whether `trustedComment` names `fileName` as a whole word "file:<fileName>", so that a valid
// signature of another archive cannot be passed off for this one.
bool TrustedCommentNamesFile(const QByteArray& trustedComment, const QString& fileName);

// Checks the archive at `archivePath`, published as `archiveName`, against its signature. The
// archive is streamed for the prehashed form, and mapped, not read, for the legacy one.
SignatureCheck VerifyReleaseFile(const QString& archivePath, const QString& archiveName,
                                 const ReleaseSignature& signature, const ReleasePublicKey& key);

// Reads the signature file and checks the archive against it.
SignatureCheck VerifyReleaseFile(const QString& archivePath, const QString& archiveName,
                                 const QString& signaturePath, const ReleasePublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
QString KeyIdText(const SignatureKeyId& id);

// Makes libsodium ready; false when it cannot be (then nothing verifies).
bool EnsureSodiumReady();
