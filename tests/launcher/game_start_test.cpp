/*
 * Tests for the launcher's game-start logic. They cover two free functions, CarriesEntryKey and
 * LoginDataArgument, and GameStart, which opens pop-up addresses and starts the game client when a
 * visited address carries the platform's entry key. Each parameterised suite gives every case a
 * name, used both for the generated test name and, through PrintTo, in gtest's output. GameStart
 * runs over FakeServices, whose records show the processes started, the addresses opened and the
 * number of quit requests. A test installs the client by writing a file at
 * Game/Quorlin/Brennick.exe under the temporary directory.
 */
#include "launcher/core/game_start.h"

#include "support/fake_services.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// carries is the result CarriesEntryKey(address, key) must give.
struct KeyCase
{
    const char* name;
    // Prints only the name, so a failing case shows its label and not the raw QString contents.
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    QString address;
    QString key;
    bool carries;
};

class EntryKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(EntryKey, IsFoundAsOneRunWithItsCase)
{
    EXPECT_EQ(CarriesEntryKey(GetParam().address, GetParam().key), GetParam().carries);
}

// The cases show a plain, case-sensitive substring search over the whole address. "x=1" is found
// in "ab/c?x=1 y", "StartGame" does not match "startgame", and "start=game" is broken by the '='.
// An empty key is found in every address, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryKey,
    ::testing::Values(KeyCase{"InTheQuery", u"ab/c?x=1 y"_s, u"x=1"_s, true},
                      KeyCase{"InThePath", u"http://h/startgame/x"_s, u"startgame"_s, true},
                      KeyCase{"InTheFragment", u"http://h/p#startgame"_s, u"startgame"_s, true},
                      KeyCase{"OtherCase", u"http://h/?StartGame=1"_s, u"startgame"_s, false},
                      KeyCase{"Split", u"http://h/?start=game"_s, u"startgame"_s, false},
                      KeyCase{"EmptyKeyEverywhere", u"http://h/"_s, QString(), true},
                      KeyCase{"EmptyKeyEmptyAddress", QString(), QString(), true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct ArgumentCase
{
    const char* name;
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
    QString address;
    QString argument;
};

class LoginData : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(LoginData, CarriesTheWholeAddressEncoded)
{
    EXPECT_EQ(LoginDataArgument(GetParam().address), GetParam().argument);
}

// The whole address is form-encoded: '/' becomes %2F, '?' %3F, '=' %3D, ':' %3A and a space '+'. A
// non-ASCII character becomes its UTF-8 bytes, here %E4%B8%AD.
INSTANTIATE_TEST_SUITE_P(Cases, LoginData,
                         ::testing::Values(ArgumentCase{"SlashQueryAndSpace", u"ab/c?x=1 y"_s,
                                                        u"loginData=ab%2Fc%3Fx%3D1+y"_s},
                                           ArgumentCase{
                                               "Chinese", u"http://h/?n=中"_s,
                                               u"loginData=http%3A%2F%2Fh%2F%3Fn%3D%E4%B8%AD"_s}),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) {
                             return std::string(info.param.name);
                         });

struct PopupCase
{
    const char* name;
    friend void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }
    QString address;
    bool opens;
};

class Popup : public ::testing::TestWithParam<PopupCase>
{
};

TEST_P(Popup, OnlyWebAddressesReachTheDefaultBrowser)
{
    TempDir dir;
    FakeServices fakes(dir.path());
    const PlatformBase platform;
    GameStart start(fakes.services(), platform);
    start.OpenNewWindow(GetParam().address);
    EXPECT_EQ(fakes.urls.opened,
              GetParam().opens ? QStringList{GetParam().address} : QStringList());
    // Opening an address or refusing it never asks the launcher to quit.
    EXPECT_EQ(fakes.quit.requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Popup,
    ::testing::Values(PopupCase{"Https", u"https://pay.example.com/?id=1"_s, true},
                      PopupCase{"Http", u"http://bbs.example.com/"_s, true},
                      PopupCase{"UpperCaseScheme", u"HTTPS://example.com/"_s, true},
                      PopupCase{"File", u"file:///etc/passwd"_s, false},
                      PopupCase{"Javascript", u"javascript:alert(1)"_s, false},
                      PopupCase{"CustomHandler", u"steam://run/1"_s, false},
                      PopupCase{"NoHost", u"http:///x"_s, false},
                      PopupCase{"Empty", QString(), false},
                      PopupCase{"Blank", u"about:blank"_s, false}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

class GameStartTest : public ::testing::Test
{
protected:
    // Sets only the entry key and leaves every address at its default.
    PlatformBase platformWithKey(const QString& key)
    {
        PlatformBase::Texts texts;
        texts.entryKey = key;
        return PlatformBase(texts);
    }
    // Writes the client where GameStart looks for it. Tests that skip this call cover the
    // missing-client branch.
    void installClient() { dir.write(u"Game/Quorlin/Brennick.exe"_s, "#!/bin/sh\n"); }

    // Declared before fakes, so the directory exists when fakes is built from its path.
    TempDir dir;
    FakeServices fakes{dir.path()};
};

TEST_F(GameStartTest, MatchStartsTheClientWithTheLoginDataAndEndsTheLauncher)
{
    installClient();
    const PlatformBase platform = platformWithKey(u"x=1"_s);
    GameStart start(fakes.services(), platform);
    // A match passes the whole address to the client as a single loginData argument. The start is
    // recorded with a 500 ms wait, and then one quit request follows.
    EXPECT_TRUE(start.StartGameFromUrl(u"ab/c?x=1 y"_s));
    ASSERT_EQ(fakes.processes.started.size(), 1u);
    // The expected path joins dir.path() straight to the relative path, so the temporary path must
    // end with a separator.
    EXPECT_EQ(fakes.processes.started[0].program, dir.path() + u"Game/Quorlin/Brennick.exe"_s);
    EXPECT_EQ(fakes.processes.started[0].arguments, QStringList{u"loginData=ab%2Fc%3Fx%3D1+y"_s});
    EXPECT_EQ(fakes.processes.started[0].waitMs, 500);
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(GameStartTest, AddressWithoutTheKeyGoesOn)
{
    installClient();
    const PlatformBase platform = platformWithKey(u"startgame"_s);
    GameStart start(fakes.services(), platform);
    EXPECT_FALSE(start.StartGameFromUrl(u"http://h/login"_s));
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 0);
}

TEST_F(GameStartTest, MissingClientEndsTheLauncherSilently)
{
    const PlatformBase platform = platformWithKey(u"startgame"_s);
    GameStart start(fakes.services(), platform);
    // Without the client the match still returns true and quits. It shows no message box and
    // starts nothing.
    EXPECT_TRUE(start.StartGameFromUrl(u"http://h/startgame"_s));
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(GameStartTest, ClientStartsOnceForSeveralMatchingEvents)
{
    installClient();
    const PlatformBase platform = platformWithKey(u"startgame"_s);
    GameStart start(fakes.services(), platform);
    // A navigation and its commit, then a frame of the same page.
    EXPECT_TRUE(start.StartGameFromUrl(u"http://h/startgame?a"_s));
    EXPECT_TRUE(start.StartGameFromUrl(u"http://h/startgame?a"_s));
    EXPECT_TRUE(start.StartGameFromUrl(u"http://h/frame/startgame"_s));
    // Three matching events give one start and one quit request, and every one of them still
    // returns true.
    EXPECT_EQ(fakes.processes.started.size(), 1u);
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(GameStartTest, KeyIsReadAfreshForEachAddress)
{
    installClient();
    PlatformBase platform = platformWithKey(u"first"_s);
    GameStart start(fakes.services(), platform);
    // The key is read from the record at each call. With "first" the address does not match; once
    // the record is reassigned to "second", the same GameStart object matches it.
    EXPECT_FALSE(start.StartGameFromUrl(u"http://h/second"_s));
    platform = platformWithKey(u"second"_s);
    EXPECT_TRUE(start.StartGameFromUrl(u"http://h/second"_s));
}

} // namespace
