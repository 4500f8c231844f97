/*
 * Parses the publishing tool's command line and runs one command: building patch or client
 * archives, making a signing key pair, signing a file, or serving a folder over local HTTP.
 * RunPublishCommand picks the command by its first word; each run function builds its own
 * QCommandLineParser, prints help or usage errors through parseCommand and requireAll, loads the
 * secret key when --key is given, then calls release publishing, signing or the static server.
 * Results go to `out`, messages to `err`, and each path returns kExitOk, kExitFailed or
 * kExitUsage.
 */
#include "publish_cli.h"

#include "password_prompt.h"
#include "platform/termination_watch.h"
#include "release_publishing.h"
#include "release_signing.h"
#include "static_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Printed for help, and after the message for a missing or unknown command.
const char* const kUsage = R"(Usage: marovia-publish <command> [options]

Publishes releases of the Marovia launcher and game client as the static files a web server
hands out, and serves them locally for a try.

Commands:
  patch   --from OLD --to NEW --version N --out SERVER_ROOT
          Compares two installation trees by content and writes
          SERVER_ROOT/launcher/patch/patchN.zip (every added or changed file, and an init.xml
          with LauncherVer N and OLD's host), then SERVER_ROOT/launcher/ver.xml.
  client  --tree DIR --arch 64|32 --out SERVER_ROOT
          Writes SERVER_ROOT/Quorlin_64.zip or Quorlin_32.zip from a game client tree that
          holds Quorlin/Brennick.exe.
  patch and client take --key SECRET to sign what they write (ARCHIVE.minisig).
  keygen  [--public FILE] [--secret FILE] [--no-password]
          Makes a key pair for signing releases (minisign's formats; marovia.pub and
          marovia.key by default). The secret key is protected by a password unless
          --no-password (for build machines whose disk is the protection). Prints the
          PublicKey line for init.xml and res/appCfg.xml.
  sign    FILE --key SECRET
          Writes FILE.minisig, a signature of FILE that the programs and minisign check.
  serve   SERVER_ROOT [--port P] [--rate BYTES]
          Serves SERVER_ROOT on http://127.0.0.1:P/ (a free port when not given) until
          interrupted; --rate caps each connection (K, M suffixes), to watch the progress
          windows as a player on a slow line sees them.

Run "marovia-publish <command> --help" for a command's options.
A protected secret key's password is read from the terminal, or from the first line of the
standard input when that is not a terminal.
Exit codes: 0 done, 1 failed (the reason is printed), 2 wrong command line.
)";

// Progress of a long archive on the terminal: one line, rewritten in place when the error
// stream is a terminal, a line per tenth otherwise.
class ProgressLine
{
public:
    // Whether stderr is a terminal decides between rewriting one line and printing new ones.
    explicit ProgressLine(QTextStream& err) : m_err(err), m_terminal(::isatty(STDERR_FILENO)) {}
    ~ProgressLine()
    {
        // Ends the rewritten line so later output starts on a fresh one; nothing is printed if no
        // progress was shown.
        if (m_shown && m_terminal)
            m_err << '\n' << Qt::flush;
    }

    void operator()(const PackProgress& p)
    {
        // Totals under 32 MiB (32 << 20 bytes) print nothing.
        constexpr qint64 kWorthShowing = 32LL << 20;
        if (p.bytesTotal < kWorthShowing)
            return;
        // bytesTotal is at least 32 MiB here, so the divisor is never zero.
        const int percent = static_cast<int>(p.bytesDone * 100 / p.bytesTotal);
        const int step = m_terminal ? 1 : 10;
        // Prints only when the percentage enters a new step: every percent on a terminal,
        // otherwise at 0, 10, 20 and so on; off a terminal, going from 23 to 27 prints nothing.
        if (m_shown && percent / step == m_lastPercent / step)
            return;
        m_shown = true;
        m_lastPercent = percent;
        m_err << (m_terminal ? "\r" : "") << "  packing: " << percent << "% (" << p.filesDone << '/'
              << p.filesTotal << " files)" << (m_terminal ? "" : "\n") << Qt::flush;
    }

private:
    QTextStream& m_err;
    bool m_terminal;
    bool m_shown = false;
    int m_lastPercent = -1;
};

// Parses a command's options; false (with the message printed) for a wrong command line.
bool parseCommand(QCommandLineParser& parser, const QString& command, const QStringList& arguments,
                  QTextStream& out, QTextStream& err, bool* helped)
{
    // Lets single-dash words such as -help act as long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    // The parser takes the first entry as the program name, so one is put in front of the
    // command's arguments.
    QStringList withProgram = arguments;
    withProgram.prepend(QStringLiteral("marovia-publish"));
    if (!parser.parse(withProgram)) {
        err << "marovia-publish: " << parser.errorText() << '\n';
        return false;
    }
    *helped = parser.isSet(help);
    if (*helped) {
        QString text = parser.helpText();
        // The parser's first help line does not name the command; it is replaced by a usage line
        // that does.
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: marovia-publish %1 [options]").arg(command));
        out << text;
    }
    // True also after help is printed, so callers check `helped` before requiring options.
    return true;
}

bool requireAll(const QCommandLineParser& parser, const QStringList& names, QTextStream& err)
{
    QStringList missing;
    for (const QString& name : names) {
        // An option left out and one given empty both count as missing, and all missing names are
        // listed at once, e.g. 'missing --to, --out'.
        if (parser.value(name).isEmpty())
            missing << QStringLiteral("--") + name;
    }
    if (missing.isEmpty())
        return true;
    err << "marovia-publish: missing " << missing.join(QStringLiteral(", ")) << " (see --help)\n";
    return false;
}

int report(const PublishResult& result, QTextStream& out, QTextStream& err)
{
    if (!result.ok) {
        err << "marovia-publish: " << result.error << '\n';
        return kExitFailed;
    }
    // Paths are printed with native separators; warnings are printed only on success, since a
    // failure returns first.
    for (const QString& written : result.written)
        out << "wrote " << QDir::toNativeSeparators(written) << '\n';
    for (const QString& warning : result.warnings)
        err << "warning: " << warning << '\n';
    return kExitOk;
}

const QCommandLineOption kKeyOption(QStringLiteral("key"),
                                    QStringLiteral("Signs what is written with this secret key."),
                                    QStringLiteral("SECRET"));

// Loads the secret key named by --key, asking for its password when it has one. False, with
// the reason printed, when it cannot be had.
bool loadKey(const QString& path, SecretKey* key, QTextStream& err)
{
    // nullopt means the file is not a secret key; otherwise the value tells whether a password is
    // needed.
    const std::optional<bool> protectedKey = SecretKeyFileIsProtected(path);
    if (!protectedKey) {
        err << "marovia-publish: " << path << " is not a secret key file\n";
        return false;
    }
    KeyPassword password;
    if (*protectedKey) {
        // Flushes earlier messages so they appear before the prompt, which is written straight to
        // stderr.
        err << Qt::flush;
        password = ReadPassword(QStringLiteral("Password of %1").arg(path), false);
        if (!password) {
            err << "marovia-publish: no password given for " << path << '\n';
            return false;
        }
    }
    const SigningResult loaded = LoadSecretKey(path, password, *key);
    // The password is zeroed once the key is loaded or refused.
    if (password)
        password->fill('\0');
    if (!loaded.ok()) {
        err << "marovia-publish: " << loaded.detail << '\n';
        return false;
    }
    return true;
}

int runPatch(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes launcher version N as a patch from the OLD to the NEW tree."));
    parser.addOptions({
        {QStringLiteral("from"), QStringLiteral("The installation players have (with init.xml)."),
         QStringLiteral("OLD")},
        {QStringLiteral("to"), QStringLiteral("The installation they should have."),
         QStringLiteral("NEW")},
        {QStringLiteral("version"), QStringLiteral("The new launcher version, above OLD's."),
         QStringLiteral("N")},
        {QStringLiteral("out"), QStringLiteral("The server's root folder."),
         QStringLiteral("SERVER_ROOT")},
    });
    parser.addOption(kKeyOption);
    bool helped = false;
    if (!parseCommand(parser, QStringLiteral("patch"), arguments, out, err, &helped))
        return kExitUsage;
    if (helped)
        return kExitOk;
    if (!requireAll(parser, {"from", "to", "version", "out"}, err))
        return kExitUsage;
    SecretKey key;
    // The key is loaded before any work, so a wrong password stops the command before anything is
    // written.
    if (parser.isSet(kKeyOption) && !loadKey(parser.value(kKeyOption), &key, err))
        return kExitFailed;
    // Lives until the command returns; its destructor closes a rewritten progress line.
    ProgressLine progress(err);
    PatchRequest request{parser.value("from"), parser.value("to"), parser.value("version"),
                         parser.value("out")};
    request.signingKey = parser.isSet(kKeyOption) ? &key : nullptr;
    // std::ref hands over this ProgressLine itself rather than a copy, so its last shown
    // percentage carries from call to call.
    return report(PublishPatch(request, std::ref(progress)), out, err);
}

int runClient(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes the game client archive for 64- or 32-bit players."));
    parser.addOptions({
        {QStringLiteral("tree"),
         QStringLiteral("The game client tree (holds Quorlin/Brennick.exe)."),
         QStringLiteral("DIR")},
        {QStringLiteral("arch"), QStringLiteral("64 or 32."), QStringLiteral("BITS")},
        {QStringLiteral("out"), QStringLiteral("The server's root folder."),
         QStringLiteral("SERVER_ROOT")},
    });
    parser.addOption(kKeyOption);
    bool helped = false;
    if (!parseCommand(parser, QStringLiteral("client"), arguments, out, err, &helped))
        return kExitUsage;
    if (helped)
        return kExitOk;
    if (!requireAll(parser, {"tree", "arch", "out"}, err))
        return kExitUsage;
    SecretKey key;
    if (parser.isSet(kKeyOption) && !loadKey(parser.value(kKeyOption), &key, err))
        return kExitFailed;
    ProgressLine progress(err);
    ClientRequest request{parser.value("tree"), parser.value("arch"), parser.value("out")};
    request.signingKey = parser.isSet(kKeyOption) ? &key : nullptr;
    return report(PublishClient(request, std::ref(progress)), out, err);
}

int runKeygen(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a key pair for signing releases."));
    parser.addOptions({
        {QStringLiteral("public"), QStringLiteral("The public key file (marovia.pub)."),
         QStringLiteral("FILE"), QStringLiteral("marovia.pub")},
        {QStringLiteral("secret"), QStringLiteral("The secret key file (marovia.key)."),
         QStringLiteral("FILE"), QStringLiteral("marovia.key")},
        {QStringLiteral("no-password"),
         QStringLiteral("Leaves the secret key unprotected (for build machines).")},
    });
    bool helped = false;
    if (!parseCommand(parser, QStringLiteral("keygen"), arguments, out, err, &helped))
        return kExitUsage;
    if (helped)
        return kExitOk;
    KeyPassword password;
    if (!parser.isSet(QStringLiteral("no-password"))) {
        err << Qt::flush;
        password = ReadPassword(QStringLiteral("Password for the new secret key"), true);
        // An empty password is refused like a missing one.
        if (!password || password->isEmpty()) {
            err << "marovia-publish: the secret key needs a password (or --no-password)\n";
            return kExitFailed;
        }
    }
    const QString publicPath = parser.value(QStringLiteral("public"));
    const QString secretPath = parser.value(QStringLiteral("secret"));
    const SigningResult made = GenerateKeyPair(publicPath, secretPath, password);
    // Zeroed whether or not the key pair was written.
    if (password)
        password->fill('\0');
    if (!made.ok()) {
        err << "marovia-publish: " << made.detail << '\n';
        return kExitFailed;
    }
    out << "wrote " << publicPath << " and " << secretPath
        << " (keep the secret key to yourself; it signs what players run)\n";
    QFile publicFile(publicPath);
    if (publicFile.open(QIODevice::ReadOnly)) {
        // The printed key is the last line of the trimmed public key file.
        const QList<QByteArray> lines = publicFile.readAll().trimmed().split('\n');
        out << "Put this line into init.xml and res/appCfg.xml of every installation:\n"
            << "  <PublicKey>" << lines.last().trimmed() << "</PublicKey>\n";
    }
    return kExitOk;
}

int runSign(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Signs a file: writes FILE.minisig."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to sign."));
    parser.addOption(kKeyOption);
    bool helped = false;
    if (!parseCommand(parser, QStringLiteral("sign"), arguments, out, err, &helped))
        return kExitUsage;
    if (helped)
        return kExitOk;
    // Exactly one file and --key are needed; anything else is a usage error.
    if (parser.positionalArguments().size() != 1 || !parser.isSet(kKeyOption)) {
        err << "marovia-publish: sign takes one FILE and --key (see --help)\n";
        return kExitUsage;
    }
    const QString file = parser.positionalArguments().first();
    // Checked before loading the key, so a wrong path never asks for a password.
    if (!QFileInfo(file).isFile()) {
        err << "marovia-publish: " << file << " is not a file\n";
        return kExitFailed;
    }
    SecretKey key;
    if (!loadKey(parser.value(kKeyOption), &key, err))
        return kExitFailed;
    const QString error = SignPublishedArchive(key, file);
    if (!error.isEmpty()) {
        err << "marovia-publish: " << error << '\n';
        return kExitFailed;
    }
    out << "wrote " << file << ".minisig\n";
    return kExitOk;
}

// Case-insensitive K and M multiply by 1024 and 1024*1024: '64K' is 65536 and '2m' is 2097152;
// zero, negatives and other text give nothing.
std::optional<qint64> byteCount(QString text)
{
    qint64 factor = 1;
    if (text.endsWith(QLatin1Char('K'), Qt::CaseInsensitive))
        factor = 1024;
    else if (text.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        factor = 1024 * 1024;
    if (factor != 1)
        text.chop(1);
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n * factor;
}

int runServe(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a server root on 127.0.0.1 for trying a release."));
    parser.addPositionalArgument(QStringLiteral("SERVER_ROOT"),
                                 QStringLiteral("The folder to serve."));
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("The port (a free one when not given)."),
         QStringLiteral("P")},
        {QStringLiteral("rate"), QStringLiteral("A cap per connection in bytes per second (K, M)."),
         QStringLiteral("BYTES")},
    });
    bool helped = false;
    if (!parseCommand(parser, QStringLiteral("serve"), arguments, out, err, &helped))
        return kExitUsage;
    if (helped)
        return kExitOk;
    if (parser.positionalArguments().size() != 1) {
        err << "marovia-publish: serve takes one SERVER_ROOT (see --help)\n";
        return kExitUsage;
    }
    StaticServer::Options options;
    options.root = parser.positionalArguments().first();
    if (!QFileInfo(options.root).isDir()) {
        err << "marovia-publish: " << options.root << " is not a folder\n";
        return kExitFailed;
    }
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        // toUInt rejects signs and text, and values above 65535 do not fit quint16.
        const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
        if (!ok || port > 65535) {
            err << "marovia-publish: --port must be 0-65535\n";
            return kExitUsage;
        }
        options.port = static_cast<quint16>(port);
    }
    if (parser.isSet(QStringLiteral("rate"))) {
        const auto rate = byteCount(parser.value(QStringLiteral("rate")));
        if (!rate) {
            err << "marovia-publish: --rate must be a positive number of bytes (K, M)\n";
            return kExitUsage;
        }
        options.bytesPerSecond = *rate;
    }
    StaticServer server(options);
    // The message shows the requested port.
    if (!server.listen()) {
        err << "marovia-publish: cannot listen on 127.0.0.1:" << options.port << ": "
            << server.error() << '\n';
        return kExitFailed;
    }
    // Each answered request is printed and flushed at once, so the log keeps up while the event
    // loop runs.
    QObject::connect(&server, &StaticServer::answered, &server, [&out](const QString& line) {
        out << line << '\n' << Qt::flush;
    });
    out << "serving " << QDir(options.root).absolutePath()
        << " on http://127.0.0.1:" << server.port() << "/ (Ctrl-C ends)\n"
        << Qt::flush;
    // Ctrl-C ends the process as it is; a request to end (SIGTERM, SIGHUP) ends it cleanly.
    platform::TerminationWatch termination;
    // Quitting makes exec return, so the server and the watch are destroyed as this function
    // returns.
    QObject::connect(&termination, &platform::TerminationWatch::requested, &server,
                     [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

} // namespace

int RunPublishCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // value(0) is empty when there are no arguments, which leads to the 'no command given'
    // message.
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("patch"))
        return runPatch(rest, out, err);
    if (command == QLatin1String("client"))
        return runClient(rest, out, err);
    if (command == QLatin1String("serve"))
        return runServe(rest, out, err);
    if (command == QLatin1String("keygen"))
        return runKeygen(rest, out, err);
    if (command == QLatin1String("sign"))
        return runSign(rest, out, err);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out << kUsage;
        return kExitOk;
    }
    // The usage text follows the error, so the valid commands are shown.
    err << (command.isEmpty()
                ? QStringLiteral("marovia-publish: no command given\n")
                : QStringLiteral("marovia-publish: unknown command \"%1\"\n").arg(command))
        << kUsage;
    return kExitUsage;
}
