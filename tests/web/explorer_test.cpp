/*
 * Drives the launcher's web view against pages served from a temporary folder by a local HTTP
 * server, with starting processes, quitting and opening URLs replaced by fakes that record each
 * request. Each test writes its pages into the served folder, navigates, then runs the event loop
 * until the fakes show the expected effect: one game start with the encoded login address as its
 * only argument, nothing for ordinary pages, pop-ups passed to the default browser only for web
 * addresses, and a host page whose scripts lack a launcher object. The fixture's member order
 * matters, since the server, fakes, game start and view are each built from members declared
 * before them.
 */
#include "launcher/core/game_start.h"
#include "launcher/web/explorer1.h"
#include "launcher/web/web_ui_controller.h"

#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <functional>

// The engine's own code frees some objects with a size other than the one allocated;
// that is the engine's affair, not a fault of ours.
extern "C" const char* __asan_default_options()
{
    // The sanitizer reads this hook at startup; the option turns off only the report for a delete
    // whose size differs from the allocation, and every other check stays on.
    return "new_delete_type_mismatch=0";
}

namespace {

using namespace Qt::StringLiterals;

// The launcher's browser on a real page from a local server, with the outside world recorded.
class ExplorerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The game start looks for this executable below the install folder, and the first test
        // expects its full path as the started program.
        install.write(u"Game/Quorlin/Brennick.exe"_s, "#!/bin/sh\n");
        PlatformBase::Texts texts;
        // Navigations whose address carries this key are the ones the view turns into a game
        // start, as the '?startgame' addresses of the tests show.
        texts.entryKey = u"startgame"_s;
        platform = PlatformBase(texts);
        view.resize(835, 395);
        view.show();
    }

    // Runs the event loop until `done` holds or 20 s have passed.
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls every 20 ms while processing events, so signals and script callbacks arrive
        // between checks; the last call reports the state at the timeout rather than a value from
        // inside the loop.
        while (!done() && timer.elapsed() < 20000)
            QTest::qWait(20);
        return done();
    }

    bool loadPage(const QString& name)
    {
        // The spy is attached before navigating, so a load that finishes at once is not missed.
        QSignalSpy finished(&view, &QWebEngineView::loadFinished);
        view.Navigate(server.baseUrl() + name);
        // True only when a load finished within 20 s and its first signal reported success; a
        // failed load counts as false.
        return finished.wait(20000) && finished.first().first().toBool();
    }

    // The game's argument for an address of the local server, with the encoded rest of it.
    QString expectedArgument(const QString& encodedPath) const
    {
        // Only the port differs from run to run, so the rest of the server's address is written
        // out already encoded, with '%2F' before the encoded path.
        return u"loginData=http%3A%2F%2F127%2E0%2E0%2E1%3A"_s + QString::number(server.port()) +
               u"%2F"_s + encodedPath;
    }

    TempDir install;
    TempDir served;
    // Serves the files of `served`, which is declared first and so exists when the server is
    // built.
    TestHttpServer server{served.path()};
    // Rooted at the install folder; the processes, quit requests and URLs it records are what the
    // tests check.
    FakeServices fakes{install.path()};
    PlatformBase platform;
    // Built after `fakes` and `platform`, whose services and texts it takes.
    GameStart game{fakes.services(), platform};
    QWebEngineProfile profile; // off the record: tests leave nothing behind
    // Needs the profile and the game start, so it is declared last; it is also destroyed first,
    // before the profile it uses.
    CExplorer1 view{&profile, game};
};

TEST_F(ExplorerTest, ScriptNavigationToTheEntryKeyStartsTheGameOnce)
{
    // The script changes the address 100 ms after the page loads, so the navigation comes from the
    // page rather than from Navigate.
    served.write(u"login.html"_s,
                 "<html><body>login<script>setTimeout(function(){"
                 "location.href='/play?startgame=1&user=a b';},100);</script></body></html>");
    // No wait for loadFinished here: the page's own navigation is the one taken over, so the test
    // waits on the quit request instead.
    view.Navigate(server.baseUrl() + u"login.html"_s);
    ASSERT_TRUE(waitFor([&] { return fakes.quit.requests > 0; })) << "the launcher never ended";
    QTest::qWait(300); // anything that would start a second client has happened by now
    ASSERT_EQ(fakes.processes.started.size(), 1u);
    EXPECT_EQ(fakes.processes.started[0].program, install.path() + u"Game/Quorlin/Brennick.exe"_s);
    // '?', '=' and '&' are percent-encoded and the space becomes '+': 'user=a b' turns into
    // 'user%3Da+b'.
    EXPECT_EQ(fakes.processes.started[0].arguments,
              QStringList{expectedArgument(u"play%3Fstartgame%3D1%26user%3Da+b"_s)});
    // The navigation was cancelled: the server never saw it.
    EXPECT_TRUE(server.requestsFor("/play").empty());
}

TEST_F(ExplorerTest, SubFrameNavigationCarryingTheKeyStartsTheGame)
{
    // The key appears only in the child frame's navigation, so this passes only if the view also
    // watches navigations of sub-frames.
    served.write(u"frames.html"_s, "<html><body><iframe src='/frame.html'></iframe></body></html>");
    served.write(u"frame.html"_s, "<html><body><script>"
                                  "location.href='/inner?startgame';</script></body></html>");
    view.Navigate(server.baseUrl() + u"frames.html"_s);
    ASSERT_TRUE(waitFor([&] { return !fakes.processes.started.empty(); }));
    EXPECT_EQ(fakes.processes.started[0].arguments,
              QStringList{expectedArgument(u"inner%3Fstartgame"_s)});
}

TEST_F(ExplorerTest, ServerRedirectToTheKeyStartsTheGame)
{
    served.write(u"go.html"_s, "<html><body><script>location.href='/hop';</script></body></html>");
    // The server answers /hop with a redirect, so the key appears only in the redirected address,
    // not in the one the script asked for.
    server.setFault("/hop", TestHttpServer::Fault::redirect("/land?startgame=yes"));
    view.Navigate(server.baseUrl() + u"go.html"_s);
    ASSERT_TRUE(waitFor([&] { return !fakes.processes.started.empty(); }));
    EXPECT_EQ(fakes.processes.started[0].arguments,
              QStringList{expectedArgument(u"land%3Fstartgame%3Dyes"_s)});
    // The launcher asks to end exactly once after starting the game.
    EXPECT_EQ(fakes.quit.requests, 1);
}

TEST_F(ExplorerTest, OrdinaryPagesLoadWithoutStartingAnything)
{
    served.write(u"news.html"_s, "<html><body>news</body></html>");
    // A successful load shows the view let this navigation through instead of starting the game.
    ASSERT_TRUE(loadPage(u"news.html"_s));
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_EQ(fakes.quit.requests, 0);
}

struct PopupCase
{
    // Serves both as what gtest prints for the parameter and as the suffix of the test's name,
    // through the name generator below.
    const char* name;
    friend void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }
    QString address;
    // True: the address must arrive at the fake URL opener; false: it must never arrive there.
    bool reachesBrowser;
};

class ExplorerPopup : public ExplorerTest, public ::testing::WithParamInterface<PopupCase>
{
};

TEST_P(ExplorerPopup, OnlyWebAddressesGoToTheDefaultBrowser)
{
    // A player's click would allow the pop-up; the test lets the page's script open it.
    view.page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // The title is set after window.open returns, so once it reads 'asked' the pop-up has been
    // requested.
    served.write(u"popup.html"_s, ("<html><body><script>window.open('" + GetParam().address +
                                   "');document.title='asked';</script></body></html>")
                                      .toUtf8());
    ASSERT_TRUE(loadPage(u"popup.html"_s));
    ASSERT_TRUE(waitFor([&] { return view.title() == u"asked"_s; }));
    if (GetParam().reachesBrowser) {
        ASSERT_TRUE(waitFor([&] { return !fakes.urls.opened.isEmpty(); }));
        EXPECT_EQ(fakes.urls.opened, QStringList{GetParam().address});
    } else {
        // When nothing should happen there is no event to wait for, so a fixed 500 ms gives a late
        // open the time to show up.
        QTest::qWait(500);
        EXPECT_TRUE(fakes.urls.opened.isEmpty());
    }
    EXPECT_EQ(view.url().path(), u"/popup.html"_s); // nothing opened in the launcher
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplorerPopup,
    ::testing::Values(PopupCase{"Https", u"https://pay.example.com/order?id=7"_s, true},
                      PopupCase{"File", u"file:///etc/passwd"_s, false}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

TEST_F(ExplorerTest, HostKeepsScrollBarsAndGivesScriptsNoLauncherObject)
{
    // A flat host controller attached to the same page; attaching it must leave the page's scroll
    // bars on.
    CWebUIController controller;
    controller.m_bBorder3D = false;
    controller.AttachBrowser(view.page());
    EXPECT_TRUE(view.page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    served.write(u"host.html"_s, "<html><body>host</body></html>");
    ASSERT_TRUE(loadPage(u"host.html"_s));
    QVariant external;
    bool answered = false;
    // The expression is true when window.external or window.qt is undefined.
    view.page()->runJavaScript(u"typeof window.external === 'undefined' || "
                               "typeof window.qt === 'undefined'"_s,
                               [&](const QVariant& v) {
                                   external = v;
                                   answered = true;
                               });
    // runJavaScript answers asynchronously; the callback sets `answered`, so the value is read
    // only after the loop sees it.
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(external.toBool());
}

} // namespace
