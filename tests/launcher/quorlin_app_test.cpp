/*
 * Tests CQuorlinApp::InitInstance with fake services and a callback in place of the bootstrap
 * window. InitInstance reads res/appCfg.xml from the install directory that the fakes report, not
 * from the current directory, and returns false whether or not the read succeeds. On success it
 * passes its own loaded record to the callback. On failure it shows one ownerless box, asks to
 * quit once, never calls the callback and keeps no record.
 */
#include "launcher/core/quorlin_app.h"

#include "support/fake_services.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// All eight elements are present, which is enough for the configuration to load.
const QByteArray kValidConfig = "<appCfg><host>http://cdn.example/</host><platform>p</platform>"
                                "<webSite>w</webSite><recharge>r</recharge><support>s</support>"
                                "<bbs>b</bbs><interUrl>i</interUrl><entryKey>k</entryKey>"
                                "</appCfg>";

class QuorlinAppTest : public ::testing::Test
{
protected:
    TempDir install;
    FakeServices fakes{install.path(), QStringLiteral("Quorlin")};
    // Stores the addresses of the records passed to the callback, so a test can compare them with
    // the record the application keeps.
    std::vector<const PlatformBase*> bootstraps;

    CQuorlinApp makeApp()
    {
        return CQuorlinApp(fakes.services(),
                           [this](const PlatformBase& record) { bootstraps.push_back(&record); });
    }
};

TEST_F(QuorlinAppTest, AValidConfigurationRunsTheBootstrapWindowWithTheRecord)
{
    install.write("res/appCfg.xml", kValidConfig);
    CQuorlinApp app = makeApp();

    EXPECT_FALSE(app.InitInstance());

    ASSERT_EQ(bootstraps.size(), 1u);
    EXPECT_EQ(bootstraps[0]->GetHost(), QStringLiteral("http://cdn.example/"));
    // The record the window saw is the one the application keeps.
    ASSERT_TRUE(app.platformRecord().has_value());
    EXPECT_EQ(bootstraps[0], &*app.platformRecord());
    EXPECT_TRUE(fakes.boxes.shown.empty());
    EXPECT_EQ(fakes.quit.requests, 0);
}

TEST_F(QuorlinAppTest, AMissingOrUnusableConfigurationShowsItsBoxAndNoWindow)
{
    // There is one text for an absent file and another for a file that exists but cannot be used.
    const QString missing = QStringLiteral("微端数据文件丢失，请重新安装");
    const QString unusable = QStringLiteral("平台配置初始化失败");
    struct Case
    {
        const char* name;
        std::optional<QByteArray> content;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, missing},
        {"empty", QByteArray(""), unusable},
        {"not XML", QByteArray("host=http://x/"), unusable},
        {"no root element", QByteArray("<?xml version=\"1.0\"?>"), unusable},
        {"interUrl missing", QByteArray(kValidConfig).replace("<interUrl>i</interUrl>", ""),
         unusable},
        {"Host in the wrong case", QByteArray(kValidConfig).replace("host>", "Host>"), unusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and fakes, so box and quit counts start from zero.
        TempDir dir;
        FakeServices f{dir.path()};
        if (c.content)
            dir.write("res/appCfg.xml", *c.content);
        std::vector<const PlatformBase*> windows;
        CQuorlinApp app(f.services(), [&](const PlatformBase& r) { windows.push_back(&r); });

        EXPECT_FALSE(app.InitInstance());

        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].text, c.text);
        EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Marovia"));
        EXPECT_EQ(f.boxes.shown[0].owner, nullptr);
        EXPECT_EQ(f.quit.requests, 1);
        EXPECT_TRUE(windows.empty());
        EXPECT_FALSE(app.platformRecord().has_value());
    }
}

TEST_F(QuorlinAppTest, TheConfigurationIsReadFromTheProgramDirectoryNotTheCurrentOne)
{
    TempDir elsewhere;
    elsewhere.write("res/appCfg.xml", kValidConfig);
    // The current directory is moved to one holding a valid file, while the install directory has
    // none. The missing-file box then proves the install directory was read. The current directory
    // is restored before the assertions, so a failed check cannot leave it changed.
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    CQuorlinApp app = makeApp();
    app.InitInstance();
    QDir::setCurrent(before);

    ASSERT_EQ(fakes.boxes.shown.size(), 1u);
    EXPECT_EQ(fakes.boxes.shown[0].text, QStringLiteral("微端数据文件丢失，请重新安装"));
}

} // namespace
