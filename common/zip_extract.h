#pragma once

#include <QString>

// Unpacks every entry of a zip archive below `baseDirectory` (created when missing; a '/' is
// added when it ends with no separator), with cleaned entry names, so that nothing is ever
// written outside it. Files are replaced atomically; an existing read-only file is not
// replaced. Deletes the archive afterwards when `deleteArchive` is set.
// False when the archive is missing (then nothing happens), is not a readable zip archive,
// or any entry could not be extracted; every entry is still tried.
bool ExtractZipToDirectory(const QString& archivePath, const QString& baseDirectory,
                           bool deleteArchive);
