#pragma once

#include "signing_keys.h"

#include <QString>

#include <cstdint>

// Signs `filePath` in minisign's prehashed form and writes the signature to `signaturePath`
// (replacing an older one whole). The trusted comment is minisign's:
// "timestamp:<unixTime>\tfile:<name>\thashed", where the name is the file's own name unless
// `publishedName` gives the name it is published under.
SigningResult SignFile(const SecretKey& key, const QString& filePath, const QString& signaturePath,
                       std::int64_t unixTime, const QString& publishedName = {});

// The trusted comment that SignFile writes.
QByteArray SigningTrustedComment(std::int64_t unixTime, const QString& fileName);
