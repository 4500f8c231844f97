#pragma once

#include <QtGlobal>

// What an entry becomes on disk, from its central-directory header.
struct EntryAttributes
{
    enum class Kind {
        File,
        Directory,
        // Written as a plain file holding the link text: a real link followed by a later
        // entry below it could write outside the base directory.
        SymbolicLink,
    };

    Kind kind = Kind::File;
    quint32 permissions = 0644; // rwx bits for owner, group and other only

    bool operator==(const EntryAttributes&) const = default;
};

// The host system, the high byte of the version-made-by field.
int EntryHostSystem(quint16 versionMadeBy);

// True for hosts whose external attributes carry MS-DOS attribute bits (MS-DOS, OS/2 HPFS,
// Windows NTFS, VFAT); every other host stores a Unix mode in the upper half.
bool IsDosHost(int hostSystem);

// Maps the entry's host and external attributes to a kind and permission bits. Directories
// always get 0755; setuid, setgid and sticky bits are never carried over.
EntryAttributes MapEntryAttributes(quint16 versionMadeBy, quint32 externalAttributes);
