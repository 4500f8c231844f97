#include "zip_attributes.h"

namespace {

constexpr quint32 kDosReadOnly = 0x01;
constexpr quint32 kDosDirectory = 0x10;
constexpr quint32 kUnixDirectoryBit = 0x40000000; // S_IFDIR in the upper half
constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymbolicLink = 0120000;
constexpr quint32 kDirectoryPermissions = 0755;

EntryAttributes fromDos(quint32 externalAttributes)
{
    if (externalAttributes & kDosDirectory)
        return {EntryAttributes::Kind::Directory, kDirectoryPermissions};
    return {EntryAttributes::Kind::File, (externalAttributes & kDosReadOnly) ? 0444u : 0644u};
}

} // namespace

int EntryHostSystem(quint16 versionMadeBy)
{
    return versionMadeBy >> 8;
}

bool IsDosHost(int hostSystem)
{
    return hostSystem == 0 || hostSystem == 7 || hostSystem == 11 || hostSystem == 14;
}

EntryAttributes MapEntryAttributes(quint16 versionMadeBy, quint32 externalAttributes)
{
    const quint32 mode = externalAttributes >> 16;
    // Some writers claim a Unix host but record no mode at all; their low bits are still
    // DOS attributes, and taking the empty mode literally would give unreadable files.
    if (IsDosHost(EntryHostSystem(versionMadeBy)) || mode == 0)
        return fromDos(externalAttributes);
    if (externalAttributes & kUnixDirectoryBit)
        return {EntryAttributes::Kind::Directory, kDirectoryPermissions};
    // A link's own mode is usually 0777; its text is data, not a program.
    if ((mode & kUnixTypeMask) == kUnixSymbolicLink)
        return {EntryAttributes::Kind::SymbolicLink, 0644};
    return {EntryAttributes::Kind::File, mode & 0777};
}
