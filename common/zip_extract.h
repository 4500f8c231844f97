#pragma once

#include <QString>

// Unpacks every entry of a zip archive (zip64 included) below `baseDirectory` (created when
// missing; a '/' is added when it ends with no separator). Entry names are cleaned so that
// none can climb out of the base, and the extraction never creates a link; folders and links
// already inside the base (a game folder moved to another disk, say) are followed, as their
// owner meant. The result is what extracting the entries one by one in archive order gives.
// Files are replaced atomically; an existing read-only file is kept as it is, which is no
// failure. Nothing is written when the entries' total size does not fit on the disk.
// Deletes the archive afterwards when `deleteArchive` is set.
// False when the archive is missing (then nothing happens), is not a readable zip archive,
// does not fit, or any entry could not be extracted (damaged, encrypted, sharing its data
// with another entry, or in the way of another); every other entry is still written.
bool ExtractZipToDirectory(const QString& archivePath, const QString& baseDirectory,
                           bool deleteArchive);
