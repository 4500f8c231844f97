/*
 * Checks VersionNumber against a table of strings: leading whitespace and one sign are accepted,
 * reading stops at the first non-digit, text without digits gives 0, and values beyond qint32
 * clamp to its limits.
 */
#include "updater/version_number.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionNumber, ReadsLikeDecimalWcstol)
{
    const std::vector<std::pair<QString, qint32>> cases = {
        {"12", 12},
        {"13", 13},
        {" 13", 13},
        {"\t\n7", 7},
        {"+7", 7},
        {"-1", -1},
        {"1.2.3", 1},
        {"09", 9},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"- 1", 0},
        {"12abc", 12},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"0x10", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(VersionNumber(text), expected) << '"' << text.toStdString() << '"';
}

} // namespace
