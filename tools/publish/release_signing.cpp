/*
 * Signs an archive into `<archive>.minisig`, stamped with the current time in seconds, and turns
 * any failure into one message.
 */
#include "release_signing.h"

#include "tools/signing/file_signing.h"

#include <QDateTime>

QString SignPublishedArchive(const SecretKey& key, const QString& archivePath)
{
    const SigningResult signed_ =
        SignFile(key, archivePath, archivePath + QStringLiteral(".minisig"),
                 QDateTime::currentSecsSinceEpoch());
    if (signed_.ok())
        return {};
    return QStringLiteral("cannot sign %1: %2").arg(archivePath, signed_.detail);
}
