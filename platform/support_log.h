#pragma once

#include <QLoggingCategory>
#include <QString>

#include <cstddef>

// Runs, phases and boxes, for whoever helps a player afterwards.
Q_DECLARE_LOGGING_CATEGORY(lcRun)

namespace platform {

// Sends every message of Qt's logging categories (QT_LOGGING_RULES chooses which) to a file
// `<program>.log` in `directory` as well as to the standard error, rotated by size with a
// few older files kept. One per program, made first thing in main(); the previous handler is
// back once it is gone.
class SupportLog
{
public:
    SupportLog(const QString& directory, const QString& program,
               std::size_t maxBytes = std::size_t{3} << 20, std::size_t keptFiles = 2);
    ~SupportLog();
    SupportLog(const SupportLog&) = delete;
    SupportLog& operator=(const SupportLog&) = delete;

    // The folder of the players' logs: $XDG_STATE_HOME/marovia, by default
    // ~/.local/state/marovia.
    static QString DefaultDirectory();

    // The file written to; empty when the folder could not be made.
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace platform
