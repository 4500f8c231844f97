/*
 * Runs the publish tool's keygen and sign commands as a separate process and checks their
 * signatures with the minisign program. The tests also cover password handling through standard
 * input and the messages for wrong use. Each test works in its own temporary folder holding a
 * small archive.zip to sign.
 */
#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QByteArray said;
};

// The tool with `input` on its standard input (not a terminal: the password's line).
ToolRun tool(const QStringList& arguments, const QByteArray& input = {},
             const QString& program = QStringLiteral(PUBLISH_TOOL_PATH))
{
    QProcess p;
    // Standard error is merged into `said`, so a message is found whichever stream carries it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.write(input);
    // Closing the input gives the tool end of file after `input`; with empty input it reads no
    // password line at all.
    p.closeWriteChannel();
    ToolRun r;
    // exitCode stays -1 when the tool does not finish within 90 seconds.
    if (p.waitForFinished(90000))
        r.exitCode = p.exitCode();
    r.said = p.readAll();
    return r;
}

class PublishSigningCli : public ::testing::Test
{
protected:
    TempDir dir;
    void SetUp() override
    {
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        dir.write(QStringLiteral("archive.zip"), "an archive's bytes");
    }
};

TEST_F(PublishSigningCli, AnUnprotectedKeySignsWhatMinisignVerifies)
{
    const ToolRun made = tool(
        {"keygen", "--no-password", "--public", dir.file("k.pub"), "--secret", dir.file("k.key")});
    ASSERT_EQ(made.exitCode, 0) << made.said.constData();
    // The public key file's last line is the key itself, and keygen also prints that line wrapped
    // in PublicKey tags.
    const QByteArray publicLine = dir.read(QStringLiteral("k.pub")).trimmed().split('\n').last();
    EXPECT_TRUE(made.said.contains("<PublicKey>" + publicLine + "</PublicKey>"))
        << made.said.constData();

    const ToolRun signedRun = tool({"sign", dir.file("archive.zip"), "--key", dir.file("k.key")});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.said.constData();
    // minisign -V looks for archive.zip.minisig beside the file, so this passes only if sign wrote
    // it there.
    const ToolRun checked = tool({"-V", "-p", dir.file("k.pub"), "-m", dir.file("archive.zip")}, {},
                                 QStringLiteral("minisign"));
    EXPECT_EQ(checked.exitCode, 0) << checked.said.constData();

    // Key files are never overwritten.
    const ToolRun again = tool(
        {"keygen", "--no-password", "--public", dir.file("k.pub"), "--secret", dir.file("k.key")});
    EXPECT_EQ(again.exitCode, 1);
    // The refused second keygen leaves the first public key in place.
    EXPECT_EQ(dir.read(QStringLiteral("k.pub")).trimmed().split('\n').last(), publicLine);
}

TEST_F(PublishSigningCli, AProtectedKeyTakesItsPasswordFromTheInput)
{
    ASSERT_EQ(tool({"keygen", "--public", dir.file("p.pub"), "--secret", dir.file("p.key")},
                   "correct horse\n")
                  .exitCode,
              0);
    // An empty input gives no password line, so keygen exits 1.
    EXPECT_EQ(
        tool({"keygen", "--public", dir.file("q.pub"), "--secret", dir.file("q.key")}, "").exitCode,
        1)
        << "no password, no key";

    const ToolRun wrong =
        tool({"sign", dir.file("archive.zip"), "--key", dir.file("p.key")}, "wrong horse\n");
    EXPECT_EQ(wrong.exitCode, 1);
    // A wrong password leaves no signature file behind.
    EXPECT_FALSE(dir.exists(QStringLiteral("archive.zip.minisig")));
    const ToolRun right =
        tool({"sign", dir.file("archive.zip"), "--key", dir.file("p.key")}, "correct horse\n");
    ASSERT_EQ(right.exitCode, 0) << right.said.constData();
    // The password was fed on standard input and must not be echoed into the output.
    EXPECT_FALSE(right.said.contains("correct horse")) << "the password is never shown";
    EXPECT_EQ(tool({"-V", "-p", dir.file("p.pub"), "-m", dir.file("archive.zip")}, {},
                   QStringLiteral("minisign"))
                  .exitCode,
              0);
}

TEST_F(PublishSigningCli, WrongUseSaysSo)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char* saying;
    };
    // Missing arguments exit 2. A missing file, or a --key that is not a secret key file, exits 1,
    // and the client command checks its --key the same way.
    const Case cases[] = {
        {{"sign", dir.file("archive.zip")}, 2, "--key"},
        {{"sign", "--key", dir.file("archive.zip")}, 2, "one FILE"},
        {{"sign", dir.file("none.zip"), "--key", dir.file("archive.zip")}, 1, "not a file"},
        {{"sign", dir.file("archive.zip"), "--key", dir.file("archive.zip")},
         1,
         "not a secret key file"},
        {{"client", "--tree", dir.path(), "--arch", "64", "--out", dir.file("srv"), "--key",
          dir.file("none.key")},
         1,
         "not a secret key file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun r = tool(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.said.contains(c.saying)) << r.said.constData();
    }
}

} // namespace
