/*
 * Checks how ParseLoginData takes the loginData argument apart into the decoded address and its
 * query split into ordered name and value pairs.
 */
#include "tools/demo_game/login_data.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginDataTest, DecodesWhatTheLauncherEncodes)
{
    // As the launcher encodes it: '+' for a space, %XX for the rest, UTF-8 underneath.
    const LoginData data = ParseLoginData(
        {QStringLiteral("-x"),
         QStringLiteral("loginData=http%3A%2F%2F127%2E0%2E0%2E1%3A8080%2Fplay%3Fstartgame%3D1%26"
                        "user%3Dplayer+one%26server%3D%E6%99%A8%E6%9B%A6%26sum%3D1%2B1")});
    // '+' becomes a space but %2B stays a plus, so the sum parameter comes out as 1+1.
    EXPECT_EQ(data.address,
              QStringLiteral(
                  "http://127.0.0.1:8080/play?startgame=1&user=player one&server=晨曦&sum=1+1"));
    const QList<QPair<QString, QString>> expected = {{"startgame", "1"},
                                                     {"user", "player one"},
                                                     {"server", QStringLiteral("晨曦")},
                                                     {"sum", "1+1"}};
    EXPECT_EQ(data.parameters, expected);
}

TEST(LoginDataTest, NoLoginDataIsEmpty)
{
    // Without a loginData= argument, --windowed alone leaves both argument and parameters empty.
    const LoginData data = ParseLoginData({QStringLiteral("--windowed")});
    EXPECT_TRUE(data.argument.isEmpty());
    EXPECT_TRUE(data.parameters.isEmpty());
}

} // namespace
