#pragma once

#include "patch_update.h"
#include "platform/services.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

#include <optional>
#include <stop_token>

class QProgressBar;

// The update window: a small progress window at the screen's top-left corner that applies one
// patch archive, then starts the launcher. The work starts once, on the first showing, and
// runs on a worker thread so that the window keeps painting and can be moved.
class CStellhavenDlg : public QDialog
{
    Q_OBJECT

public:
    // With `releaseKey`, the patch must be signed with it.
    CStellhavenDlg(platform::Services services, QString host, QString serverVersion,
                   std::optional<ReleasePublicKey> releaseKey = {}, QWidget* parent = nullptr);
    ~CStellhavenDlg() override;

    bool isUpdating() const { return m_watcher.isRunning(); }
    // Ends a running update without a box and without starting the launcher; what was
    // downloaded is kept for the next run, and the installation keeps its old version.
    void requestStop() { m_stop.request_stop(); }

signals:
    // The update has ended, and the window has acted on the outcome.
    void updateFinished(PatchUpdate::Outcome outcome);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyUpdate(QString host, QString version);
    void onFinished();

    platform::Services m_services;
    bool m_started = false;
    QString m_host;
    QString m_serverVersion;
    std::optional<ReleasePublicKey> m_releaseKey;
    QProgressBar* m_progress;
    std::stop_source m_stop;
    QFutureWatcher<PatchUpdate::Outcome> m_watcher;
};
