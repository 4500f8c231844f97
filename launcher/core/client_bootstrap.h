#pragma once

#include "common/job_progress.h"
#include "platform/download_progress.h"
#include "platform/services.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

class QWidget;

// Where the game client and its archive live, for one program directory and server.
struct ClientPaths
{
    QString clientExecutable; // program directory + "Game/Quorlin/Brennick.exe"
    QString downloadDir;      // program directory + "download/"
    QString archivePath;      // downloadDir + archive name
    QString tempPath;         // downloadDir + archive name with ".tmp" for ".zip"
    QString gameDir;          // program directory + "Game/"
    QString downloadUrl;      // host + archive name, joined as they are
};

// "Quorlin_64.zip" on a 64-bit system, "Quorlin_32.zip" otherwise.
QString ClientArchiveName(bool is64Bit);

ClientPaths MakeClientPaths(const QString& programDir, const QString& host, bool is64Bit);

// Installs the game client below Game/: fetches the client archive (unless one is already
// waiting in download/) and unpacks it, on a worker thread, then shows what went wrong and
// ends the program, restarting the launcher when the client is now in place. Shows nothing of
// the transfer itself: the caller's display does.
class ClientBootstrap : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Installed,      // the client is in place
        DownloadFailed, // the transfer failed (already shown by the display)
        FileFailed,     // the archive could not be stored in download/
        UnpackFailed,   // the archive was missing, unreadable, or did not bring the client
    };
    Q_ENUM(Outcome)

    ClientBootstrap(platform::Services services, const QString& host, bool is64Bit,
                    QObject* parent = nullptr);
    ~ClientBootstrap() override;

    const ClientPaths& paths() const { return m_paths; }
    // A directory of the client's name counts: the path only has to exist.
    bool ClientPresent() const;
    // From InstallClient until finished() has been emitted.
    bool isRunning() const { return m_running; }

    // Starts the installation; `display` shows the transfer and must be callable from the
    // worker thread. The boxes of a failure are owned by `boxOwner`. Once the worker is done,
    // the boxes are shown, the launcher is restarted after a successful installation only,
    // the program is asked to quit and finished() is emitted.
    // `jobs`, when set, follows the unpacking from the worker thread.
    void InstallClient(const DownloadProgress& display, QWidget* boxOwner,
                       const JobProgressSink& jobs = {});

signals:
    void finished(ClientBootstrap::Outcome outcome);

private:
    // Worker thread.
    static Outcome Run(const ClientPaths& paths, const DownloadProgress& display,
                       const JobProgressSink& jobs);
    static Outcome DownloadClientArchive(const ClientPaths& paths, const DownloadProgress& display,
                                         const JobProgressSink& jobs);
    static Outcome ExtractClientArchive(const ClientPaths& paths, const JobProgressSink& jobs);

    // UI thread.
    void onWorkerFinished();
    void ShowError(const QString& text);
    void RestartSelf();

    platform::Services m_services;
    ClientPaths m_paths;
    QWidget* m_boxOwner = nullptr;
    bool m_running = false;
    QFutureWatcher<Outcome> m_watcher;
};
