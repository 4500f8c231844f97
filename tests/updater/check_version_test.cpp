/*
 * Tests the updater's start-up check in CStellhavenApp::InitInstance. It reads host and
 * LauncherVer from init.xml, fetches host + "launcher/ver.xml" into res/ver.xml, and compares the
 * two versions. When the server's version is not newer, it starts the launcher and asks to quit.
 * When it is newer, it calls the update-window callback with the host, the server's version text
 * and the configured public key. Fake services record message boxes, started processes and quit
 * requests, and the test HTTP server records every request, so each test checks which of these
 * outcomes happened and which did not.
 */
#include "updater/stellhaven_app.h"

#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "updater/updater_exits.h"

#include <gtest/gtest.h>

namespace {

// An installation folder, a server folder and the updater's start-up between them.
class CheckVersionTest : public ::testing::Test
{
protected:
    TempDir install;
    TempDir served;
    // Declared after served, because members are built in declaration order and the server needs
    // the served folder's path.
    TestHttpServer server{served.path()};
    FakeServices fakes{install.path()};
    std::vector<std::pair<QString, QString>> updateWindows;
    std::vector<std::optional<ReleasePublicKey>> releaseKeys;

    // A null host, the default, means the test server's own URL. The extra text goes after
    // LauncherVer inside the root element.
    void writeInit(const QString& version, const QString& host = {}, const QString& extra = {})
    {
        const QString h = host.isNull() ? server.baseUrl() : host;
        install.write("init.xml", ("<config><host>" + h + "</host><LauncherVer>" + version +
                                   "</LauncherVer>" + extra + "</config>")
                                      .toUtf8());
    }
    void serveVersion(const QString& version)
    {
        served.write("launcher/ver.xml",
                     ("<ver><LauncherVer>" + version + "</LauncherVer></ver>").toUtf8());
    }
    // The callback only records its arguments. InitInstance returns false in every case these
    // tests drive.
    void run()
    {
        CStellhavenApp app(fakes.services(), [this](const QString& host, const QString& v,
                                                    const std::optional<ReleasePublicKey>& key) {
            updateWindows.emplace_back(host, v);
            releaseKeys.push_back(key);
        });
        EXPECT_FALSE(app.InitInstance());
    }
    // True only for exactly one started process: the launcher in the install folder, with no
    // arguments and a 500 ms wait.
    bool launcherStarted() const
    {
        return fakes.processes.started.size() == 1 &&
               fakes.processes.started[0].program == install.file(LauncherFileName()) &&
               fakes.processes.started[0].arguments.isEmpty() &&
               fakes.processes.started[0].waitMs == 500;
    }
};

TEST_F(CheckVersionTest, VersionsDecideBetweenLauncherAndUpdateWindow)
{
    struct Case
    {
        QString local;
        QString server;
        bool update;
    };
    // The versions are compared as numbers. An empty local or server version counts as nothing
    // newer, leading spaces do not matter, "-1" and "abc" are not newer than 7, "1.2.3" is older
    // than 2, and 99999999999 is newer than 7.
    const std::vector<Case> cases = {
        {"12", "12", false},
        {"12", "13", true},
        {"13", "12", false},
        {"12", " 13", true},
        {"", "", false},
        {"0", "", false},
        {"", "1", true},
        {"1.2.3", "2", true},
        {"7", "-1", false},
        {"7", "abc", false},
        {"7", "99999999999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("local '" + c.local + "' server '" + c.server + "'").toStdString());
        // The fixture is shared by all cases, so the recorded processes, quit requests and update
        // windows are reset before each run. init.xml and ver.xml are rewritten.
        fakes.processes.started.clear();
        fakes.quit.requests = 0;
        updateWindows.clear();
        writeInit(c.local);
        serveVersion(c.server);

        run();

        EXPECT_TRUE(fakes.boxes.shown.empty());
        if (c.update) {
            ASSERT_EQ(updateWindows.size(), 1u);
            EXPECT_EQ(updateWindows[0].first, server.baseUrl());
            // The server's text goes on unchanged, leading space and all.
            EXPECT_EQ(updateWindows[0].second, c.server);
            EXPECT_TRUE(fakes.processes.started.empty());
        } else {
            EXPECT_TRUE(updateWindows.empty());
            EXPECT_TRUE(launcherStarted());
            EXPECT_EQ(fakes.quit.requests, 1);
        }
    }
}

TEST_F(CheckVersionTest, FetchesTheVersionFileIntoRes)
{
    writeInit("3");
    serveVersion("3");
    run();
    // A single GET with no range probe; the file is stored byte for byte as res/ver.xml.
    EXPECT_EQ(server.requestsFor("/launcher/ver.xml").size(), 1u);
    EXPECT_TRUE(server.probes().empty()) << "a small file is fetched in one round trip";
    EXPECT_EQ(install.read("res/ver.xml"), QByteArray("<ver><LauncherVer>3</LauncherVer></ver>"));
    EXPECT_TRUE(launcherStarted());
}

// Each case gets a fresh folder and fakes, so the fixture's init.xml never leaks in. A missing
// file, an unreadable one (empty or malformed) and one without a root element each show their own
// text.
TEST_F(CheckVersionTest, LocalFileProblemsShowTheirBox)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> init;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, QStringLiteral("版本文件丢失，请重新安装")},
        {"empty", QByteArray(""), QStringLiteral("读取本地版本文件错误，请重新安装")},
        {"malformed", QByteArray("<a><host>"), QStringLiteral("读取本地版本文件错误，请重新安装")},
        {"no root element", QByteArray("<?xml version=\"1.0\"?><!-- nothing -->"),
         QStringLiteral("解析本地版本文件错误，请重新安装")},
    };
    serveVersion("1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeServices f{dir.path()};
        if (c.init)
            dir.write("init.xml", *c.init);
        CStellhavenApp app(f.services(), [](const QString&, const QString&,
                                            const std::optional<ReleasePublicKey>&) { FAIL(); });
        app.InitInstance();

        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].text, c.text);
        EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Marovia"));
        EXPECT_EQ(f.boxes.shown[0].owner, nullptr);
        EXPECT_EQ(f.quit.requests, 1);
        EXPECT_TRUE(f.processes.started.empty());
    }
    // Every local problem is caught before anything is fetched.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CheckVersionTest, UnreadableServerFileShowsItsBox)
{
    writeInit("1");
    // An empty body and truncated HTML both count as an unreadable server file. The boxes are
    // cleared so each body is checked on its own.
    for (const QByteArray& body : {QByteArray(""), QByteArray("<html><body>oops")}) {
        served.write("launcher/ver.xml", body);
        fakes.boxes.shown.clear();
        run();
        ASSERT_EQ(fakes.boxes.shown.size(), 1u);
        EXPECT_EQ(fakes.boxes.shown[0].text, QStringLiteral("读取服务器版本文件错误"));
    }
    EXPECT_TRUE(fakes.processes.started.empty());
}

// Both runs share the fakes, so the checks after them cover both endings: no box, no process, no
// update window and no quit request.
TEST_F(CheckVersionTest, QuietEndsStartNothing)
{
    writeInit("1");
    // No root element in the server file.
    served.write("launcher/ver.xml", "<?xml version=\"1.0\"?>");
    run();
    // An HTTP error from the server.
    server.setFault("/launcher/ver.xml", TestHttpServer::Fault::withStatus(404));
    run();
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_TRUE(updateWindows.empty());
    EXPECT_EQ(fakes.quit.requests, 0);
}

TEST_F(CheckVersionTest, UnreachableServerEndsQuietly)
{
    // The port comes from a server that lives only inside the block, so by the time run() connects
    // nothing from the test is serving it.
    int port = 0;
    {
        TempDir root;
        port = TestHttpServer(root.path()).port();
    }
    writeInit("1", QStringLiteral("http://127.0.0.1:%1/").arg(port));
    run();
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_TRUE(fakes.processes.started.empty());
}

TEST_F(CheckVersionTest, HostIsJoinedWithoutASeparator)
{
    // The host is prefixed directly: ".../cdn" + "launcher/ver.xml" gives "/cdnlauncher/ver.xml".
    writeInit("1", server.baseUrl() + "cdn");
    served.write("cdnlauncher/ver.xml", "<v><LauncherVer>1</LauncherVer></v>");
    run();
    EXPECT_EQ(server.requestsFor("/cdnlauncher/ver.xml").size(), 1u);
    EXPECT_TRUE(launcherStarted());
}

TEST_F(CheckVersionTest, MissingElementsReadAsEmpty)
{
    // No LauncherVer locally: version 0, so the server's 1 is newer.
    install.write("init.xml", ("<c><host>" + server.baseUrl() + "</host></c>").toUtf8());
    // A server file without LauncherVer reads as version 0 too.
    served.write("launcher/ver.xml", "<v><Other>5</Other></v>");
    run();
    EXPECT_TRUE(launcherStarted()); // 0 against 0

    serveVersion("1");
    fakes.processes.started.clear();
    run();
    ASSERT_EQ(updateWindows.size(), 1u);
    EXPECT_EQ(updateWindows[0].second, QStringLiteral("1"));
}

TEST_F(CheckVersionTest, OnlyFirstChildrenOfTheRootCount)
{
    // Only direct children of the root count, and the first LauncherVer wins. So the nested 99 and
    // the later 1 are ignored, the comment is skipped, 5 is read, and it equals the server's 5.
    install.write("init.xml", ("<c a='1'><!-- note --><x><LauncherVer>99</LauncherVer></x>"
                               "<host>" +
                               server.baseUrl() +
                               "</host><LauncherVer>5</LauncherVer>"
                               "<LauncherVer>1</LauncherVer></c>")
                                  .toUtf8());
    serveVersion("5");
    run();
    EXPECT_TRUE(launcherStarted());
}

// With no PublicKey element the callback gets no key. With one, it gets the parsed key, whose id
// is checked.
TEST_F(CheckVersionTest, TheConfiguredPublicKeyGoesToTheUpdateWindow)
{
    const QString line = QStringLiteral("RWQw9xu1QqRLPPmv1Qd5+7uYx1YViW4fdNKP3rnaydtR/7/NYMVw7AKu");
    serveVersion("2");
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "with key" : "without key");
        updateWindows.clear();
        releaseKeys.clear();
        writeInit("1", {}, withKey ? "<PublicKey>" + line + "</PublicKey>" : QString());
        run();
        EXPECT_TRUE(fakes.boxes.shown.empty());
        ASSERT_EQ(releaseKeys.size(), 1u);
        ASSERT_EQ(releaseKeys[0].has_value(), withKey);
        if (withKey) {
            EXPECT_EQ(KeyIdText(releaseKeys[0]->keyId), QStringLiteral("3C4BA442B51BF730"));
        }
    }
}

TEST_F(CheckVersionTest, AMalformedPublicKeyIsAnUnreadableVersionFile)
{
    serveVersion("2");
    // An empty element, text that is not a key, and the same key line one character short are each
    // treated as a local read error, before any request.
    for (const char* element :
         {"<PublicKey/>", "<PublicKey>not a key</PublicKey>",
          "<PublicKey>RWQw9xu1QqRLPPmv1Qd5+7uYx1YViW4fdNKP3rnaydtR/7/NYMVw7AK</PublicKey>"}) {
        SCOPED_TRACE(element);
        TempDir dir;
        FakeServices f{dir.path()};
        dir.write("init.xml", "<config><host>" + server.baseUrl().toUtf8() +
                                  "</host><LauncherVer>1</LauncherVer>" + element + "</config>");
        CStellhavenApp app(f.services(), [](const QString&, const QString&,
                                            const std::optional<ReleasePublicKey>&) { FAIL(); });
        app.InitInstance();
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("读取本地版本文件错误，请重新安装"));
        EXPECT_EQ(f.quit.requests, 1);
        EXPECT_TRUE(f.processes.started.empty());
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
