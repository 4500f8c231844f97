#include "common/request_url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase
{
    const char* name;
    QString url;
    QByteArray sent;
};

class RequestUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(RequestUrlTest, EscapesOnlyWhatAUrlCannotHold)
{
    EXPECT_EQ(RequestUrl(GetParam().url), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestUrlTest,
    ::testing::Values(
        UrlCase{"PlainStaysAsItIs", "http://h:8080/launcher/patch/patch13.zip",
                "http://h:8080/launcher/patch/patch13.zip"},
        UrlCase{"Space", "http://h/launcher/patch/patch 13.zip",
                "http://h/launcher/patch/patch%2013.zip"},
        UrlCase{"ControlCharacters", "http://h/a\tb\nc\x7f", "http://h/a%09b%0Ac%7F"},
        UrlCase{"NonAsciiAsUtf8", QStringLiteral("http://h/补丁/é.zip"),
                "http://h/%E8%A1%A5%E4%B8%81/%C3%A9.zip"},
        UrlCase{"CharactersNoUrlHolds", "http://h/\"<>\\^`{|}",
                "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        UrlCase{"ReservedCharactersStay", "http://u@h/a:b;c=d&e+f,g!h$i'j(k)l*m[n]o?p=q#r",
                "http://u@h/a:b;c=d&e+f,g!h$i'j(k)l*m[n]o?p=q#r"},
        UrlCase{"UnreservedStay", "http://h/A-Z_0.9~", "http://h/A-Z_0.9~"},
        UrlCase{"ExistingEscapesStay", "http://h/patch%2013%e4.zip", "http://h/patch%2013%e4.zip"},
        UrlCase{"LonePercentIsEscaped", "http://h/100%/a%4/%zz/%",
                "http://h/100%25/a%254/%25zz/%25"},
        UrlCase{"QueryIsEscapedToo", "http://h/v.xml?lang=中 文",
                "http://h/v.xml?lang=%E4%B8%AD%20%E6%96%87"},
        UrlCase{"HostIsLeftToTheResolver", QStringLiteral("http://例子.测试/a b"),
                QStringLiteral("http://例子.测试/a%20b").toUtf8()},
        UrlCase{"NoAuthority", "patch 1.zip", "patch%201.zip"}, UrlCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
