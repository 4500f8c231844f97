/*
 * Installs the build into temporary prefixes with cmake --install and checks what lands there. For
 * the client component, it checks the programs, resources, configuration templates and desktop
 * entry. It also checks that installing again keeps configuration the installation has changed,
 * and that the publisher component brings only the operator's tool. run starts every external
 * program, and install wraps it for one component.
 */
#include "common/xml_text.h"
#include "launcher/core/platform_config.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

// The exit code stays -1 when the program cannot start or does not finish within 60 seconds. The
// merged output is read either way, for the failure message.
ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    ToolRun r;
    if (p.waitForFinished(60000))
        r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

ToolRun install(const QString& prefix, const QString& component = QStringLiteral("client"))
{
    // BUILD_DIR is a macro supplied by the build, naming the tree that cmake installs from.
    return run(QStringLiteral("cmake"),
               {QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                QStringLiteral("--component"), component, QStringLiteral("--prefix"), prefix});
}

TEST(InstallLayoutTest, AProgramDirectoryThatRunsFromItsDesktopEntry)
{
    TempDir dir;
    const QString prefix = dir.file(QStringLiteral("Marovia"));
    const ToolRun installed = install(prefix);
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();

    // Both programs must be executable regular files at the top of the prefix.
    for (const char* program : {"Stellhaven", "Quorlin"}) {
        const QFileInfo info(prefix + QLatin1Char('/') + QLatin1String(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    for (const char* file : {"res/main/denglubgnew.png", "res/marovia.png"})
        EXPECT_TRUE(QFileInfo(prefix + QLatin1Char('/') + QLatin1String(file)).isFile()) << file;
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/marovia-publish")))
        << "the operator's tool is not for players";

    // The templates read as the programs read them.
    tinyxml2::XMLDocument init;
    ASSERT_TRUE(LoadXmlFile(init, prefix + QStringLiteral("/init.xml")));
    EXPECT_EQ(ChildElementText(*init.RootElement(), "LauncherVer"), QStringLiteral("1"));
    // value_or keeps a missing host element from being dereferenced; the empty string then fails
    // the endsWith check.
    EXPECT_TRUE(ChildElementText(*init.RootElement(), "host").value_or(QString()).endsWith('/'));
    const auto config = LoadPlatformConfig(prefix + QStringLiteral("/res/appCfg.xml"));
    ASSERT_TRUE(config.has_value()) << "every element the launcher needs is in the template";
    EXPECT_EQ(config->GetEntryKey(), QStringLiteral("startgame"));

    const QString desktop = prefix + QStringLiteral("/marovia-stellhaven.desktop");
    // A missing desktop-file-validate never starts, which leaves the exit code at -1 and fails the
    // check.
    const ToolRun validated = run(QStringLiteral("desktop-file-validate"), {desktop});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    QFile entry(desktop);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The Exec path is quoted, so a prefix with spaces still runs. Path must be followed by the
    // line break, so it names exactly the prefix and not a longer path.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"%1/Stellhaven\"").arg(prefix)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Path=%1\n").arg(prefix))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Icon=%1/res/marovia.png").arg(prefix)));
}

TEST(InstallLayoutTest, InstallingAgainKeepsTheInstallationsConfiguration)
{
    TempDir dir;
    const QString prefix = dir.file(QStringLiteral("Marovia"));
    ASSERT_EQ(install(prefix).exitCode, 0);
    // An update has moved the version on, and the operator has set the page.
    dir.write(QStringLiteral("Marovia/init.xml"),
              "<init><host>h/</host><LauncherVer>5</LauncherVer></init>");
    // Content unlike the template's shows whether the second install overwrote the file.
    dir.write(QStringLiteral("Marovia/res/appCfg.xml"), "<appCfg>edited</appCfg>");
    ASSERT_EQ(install(prefix).exitCode, 0);
    EXPECT_TRUE(dir.read(QStringLiteral("Marovia/init.xml")).contains("<LauncherVer>5<"));
    EXPECT_EQ(dir.read(QStringLiteral("Marovia/res/appCfg.xml")), "<appCfg>edited</appCfg>");
}

TEST(InstallLayoutTest, TheOperatorsToolInstallsOnRequest)
{
    // Set in this process so that the started tool inherits it, keeping a leak report from making
    // the tool's exit code nonzero.
    qputenv("ASAN_OPTIONS", "detect_leaks=0");
    TempDir dir;
    const ToolRun installed =
        install(dir.file(QStringLiteral("local")), QStringLiteral("publisher"));
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    const ToolRun help =
        run(dir.file(QStringLiteral("local/bin/marovia-publish")), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains(QStringLiteral("Usage: marovia-publish")))
        << help.output.toStdString();
    // The publisher component must not bring the client programs with it.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("local/Stellhaven"))));
}

} // namespace
