#pragma once

#include "common/http_download.h"
#include "common/job_progress.h"
#include "common/release_signature.h"
#include "platform/download_progress.h"
#include "platform/services.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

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
// waiting in download/) and unpacks it, as a job on a worker thread that shows nothing; then,
// on the UI thread, shows the boxes that the job's result calls for and ends the program,
// restarting the launcher when the client is now in place. The caller's display shows the
// transfer.
class ClientBootstrap : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Installed,      // the client is in place
        DownloadFailed, // the transfer failed (already shown by the display)
        FileFailed,     // the archive could not be stored in download/
        UnpackFailed,   // the archive was missing, unreadable, or did not bring the client
        NotSigned,      // no valid signature of the configured key; the archive is deleted
        Stopped,        // asked to stop; the partial archive waits for the next run
    };
    Q_ENUM(Outcome)

    // What the job found, for the boxes and the log.
    struct Result
    {
        Outcome outcome = Outcome::UnpackFailed;
        DownloadResult download; // the transfer's own result, when there was one
    };

    // One box of a failure, in the order they are shown.
    struct Box
    {
        QString caption;
        QString text;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // The boxes a result calls for: the transfer's own (captioned with the program's title,
    // its text in Chinese) before the launcher's.
    static std::vector<Box> BoxesFor(const Result& result);

    ClientBootstrap(platform::Services services, const QString& host, bool is64Bit,
                    QObject* parent = nullptr);
    ~ClientBootstrap() override;

    const ClientPaths& paths() const { return m_paths; }
    // With a key, the archive is unpacked only with a valid signature of that key.
    void setReleaseKey(std::optional<ReleasePublicKey> key) { m_releaseKey = std::move(key); }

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
    // Asks a running installation to end: the transfer or the unpacking stops, the partial
    // archive is kept, nothing is shown and the launcher is not restarted.
    void requestStop() { m_stop.request_stop(); }

signals:
    void finished(ClientBootstrap::Outcome outcome);

private:
    // Worker thread.
    using ReleaseKey = std::optional<ReleasePublicKey>;
    static Result Run(const ClientPaths& paths, const ReleaseKey& key,
                      const DownloadProgress& display, const JobProgressSink& jobs,
                      std::stop_token stop);
    static Result DownloadClientArchive(const ClientPaths& paths, const ReleaseKey& key,
                                        const DownloadProgress& display,
                                        const JobProgressSink& jobs, std::stop_token stop);
    static Outcome ExtractClientArchive(const ClientPaths& paths, const ReleaseKey& key,
                                        const JobProgressSink& jobs, std::stop_token stop);

    // UI thread.
    void onWorkerFinished();
    void RestartSelf();

    platform::Services m_services;
    ClientPaths m_paths;
    ReleaseKey m_releaseKey;
    QWidget* m_boxOwner = nullptr;
    bool m_running = false;
    std::stop_source m_stop;
    QFutureWatcher<Result> m_watcher;
};
