/*
 * Checks MapEntryAttributes, which turns a zip entry's version-made-by field and external
 * attributes into a kind (file, directory or symbolic link) and the permission bits to give it.
 * madeOn and unixMode build those raw fields. Unix-style hosts use the stored mode when there is
 * one, keep only its 0777 bits, and give every directory 0755. Other hosts, and Unix entries
 * without a mode, take read-only from DOS bit 0x01 and directory from 0x10.
 */
#include "common/zip_attributes.h"

#include <gtest/gtest.h>

namespace {

// Uses each case's own name as the test-name suffix; gtest requires these suffixes to be unique.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

using Kind = EntryAttributes::Kind;

// Puts the host number in the high byte and a fixed value in the low byte. For example, madeOn(3)
// is (3 << 8) | 20, which is 788.
constexpr quint16 madeOn(quint16 host)
{
    return static_cast<quint16>((host << 8) | 20);
}

// Puts a Unix mode in the high 16 bits and DOS attribute bits in the low 16. For example,
// unixMode(0100644, 0x11) keeps 0x11 below and 0100644 above.
constexpr quint32 unixMode(quint32 mode, quint32 dosBits = 0)
{
    return (mode << 16) | dosBits;
}

struct AttributesCase
{
    const char* name;
    // Lets failure messages print the case's name instead of the struct's raw bytes.
    friend void PrintTo(const AttributesCase& c, std::ostream* os) { *os << c.name; }
    quint16 versionMadeBy;
    quint32 external;
    EntryAttributes expected;
};

class ZipMapEntryAttributes : public ::testing::TestWithParam<AttributesCase>
{
};

TEST_P(ZipMapEntryAttributes, GivesKindAndPermissions)
{
    EXPECT_EQ(MapEntryAttributes(GetParam().versionMadeBy, GetParam().external),
              GetParam().expected);
}

// UnixHostWithoutModeUsesDosBits passes a bare 0x01, so the high half is zero and the DOS
// read-only bit decides. NtfsIgnoresUpperHalf carries a Unix mode in the high half, but for that
// host only the low DOS bits count, which gives 0444.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipMapEntryAttributes,
    ::testing::Values(
        AttributesCase{"UnixReadWrite", madeOn(3), unixMode(0100644), {Kind::File, 0644}},
        AttributesCase{"UnixExecutable", madeOn(3), unixMode(0100755), {Kind::File, 0755}},
        AttributesCase{"UnixReadOnly", madeOn(3), unixMode(0100444), {Kind::File, 0444}},
        AttributesCase{"UnixOwnerOnly", madeOn(3), unixMode(0100700), {Kind::File, 0700}},
        AttributesCase{
            "SetuidSetgidStickyDropped", madeOn(3), unixMode(0107775), {Kind::File, 0775}},
        AttributesCase{
            "UnixDirectoryAlways0755", madeOn(3), unixMode(040700), {Kind::Directory, 0755}},
        AttributesCase{
            "UnixModeOutranksDosBits", madeOn(3), unixMode(0100644, 0x11), {Kind::File, 0644}},
        AttributesCase{
            "SymbolicLinkIsPlainData", madeOn(3), unixMode(0120777), {Kind::SymbolicLink, 0644}},
        AttributesCase{"MacHostCountsAsUnix", madeOn(19), unixMode(0100750), {Kind::File, 0750}},
        AttributesCase{"UnixHostWithoutModeUsesDosBits", madeOn(3), 0x01, {Kind::File, 0444}},
        AttributesCase{"UnixHostWithoutModeDosDirectory", madeOn(3), 0x10, {Kind::Directory, 0755}},
        AttributesCase{"DosArchive", madeOn(0), 0x20, {Kind::File, 0644}},
        AttributesCase{"DosReadOnly", madeOn(0), 0x21, {Kind::File, 0444}},
        AttributesCase{"DosHiddenSystemAreIgnored", madeOn(0), 0x26, {Kind::File, 0644}},
        AttributesCase{"DosDirectory", madeOn(0), 0x10, {Kind::Directory, 0755}},
        AttributesCase{"DosReadOnlyDirectory", madeOn(0), 0x11, {Kind::Directory, 0755}},
        AttributesCase{"HpfsReadOnly", madeOn(7), 0x01, {Kind::File, 0444}},
        AttributesCase{
            "NtfsIgnoresUpperHalf", madeOn(11), unixMode(0100755, 0x01), {Kind::File, 0444}},
        AttributesCase{"VfatDirectory", madeOn(14), 0x10, {Kind::Directory, 0755}}),
    caseName<AttributesCase>);

} // namespace
