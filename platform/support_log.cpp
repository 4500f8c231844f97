/*
 * Mirrors Qt's log messages into a size-rotated spdlog file. The constructor builds the logger and
 * installs a message handler. The handler writes each formatted line under a mutex and then passes
 * the message on to the previous handler. The destructor puts that handler back before dropping
 * the logger. The logger and the previous handler are globals because a Qt message handler is a
 * plain function.
 */
#include "support_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcRun, "marovia.run")

namespace {

// Guards g_logger against messages from several threads at once and against the destructor
// resetting it mid-write.
std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;
QtMessageHandler g_previous = nullptr;

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // Reached only for a message type outside the enumeration.
    return "?";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        const std::lock_guard lock(g_mutex);
        if (g_logger) {
            const QByteArray line =
                QStringLiteral("%1 %2 %3: %4")
                    .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                         QLatin1String(levelName(type)),
                         QLatin1String(context.category ? context.category : "default"), message)
                    .toUtf8();
            // Every line goes out at info level whatever the Qt type, since the level is already
            // part of the text.
            g_logger->info(std::string_view(line.constData(), static_cast<size_t>(line.size())));
            // Each line is flushed at once so that the file holds everything up to a crash.
            g_logger->flush();
        }
    }
    // This call runs after the lock is released, so the chained handler never runs while holding
    // g_mutex.
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

namespace platform {

SupportLog::SupportLog(const QString& directory, const QString& program, std::size_t maxBytes,
                       std::size_t keptFiles)
{
    // On failure, m_path stays empty and no handler is installed.
    if (!QDir().mkpath(directory))
        return;
    const QString path = QDir(directory).filePath(program + QStringLiteral(".log"));
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            QFile::encodeName(path).toStdString(), maxBytes, keptFiles);
        auto logger = std::make_shared<spdlog::logger>(program.toStdString(), sink);
        logger->set_pattern("%v"); // the line is formatted here, in the format of Qt's messages
        const std::lock_guard lock(g_mutex);
        g_logger = std::move(logger);
    } catch (const spdlog::spdlog_ex&) {
        return; // an unwritable file: the program runs without its log
    }
    // m_path is set only on success, and the destructor checks it to know whether there is
    // anything to undo.
    m_path = path;
    g_previous = qInstallMessageHandler(handleMessage);
}

SupportLog::~SupportLog()
{
    if (m_path.isEmpty())
        return;
    qInstallMessageHandler(g_previous);
    const std::lock_guard lock(g_mutex);
    g_logger.reset();
    g_previous = nullptr;
}

QString SupportLog::DefaultDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory specification requires.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/marovia");
}

} // namespace platform
