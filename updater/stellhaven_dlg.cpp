/*
 * Shows the update window and starts the patch update on a QtConcurrent worker at the first
 * showing. It acts on the outcome when the future watcher reports the worker finished. The worker
 * gets a copy of the PatchUpdate, progress sinks bound to the progress bar, and a stop token from
 * m_stop, through which requestStop reaches it. onFinished runs on the window's thread, starts the
 * launcher or shows an error, and emits updateFinished.
 */
#include "stellhaven_dlg.h"

#include "platform/widget_progress.h"
#include "updater_exits.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QtConcurrent>

CStellhavenDlg::CStellhavenDlg(platform::Services services, QString host, QString serverVersion,
                               std::optional<ReleasePublicKey> releaseKey, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(services), m_host(std::move(host)), m_serverVersion(std::move(serverVersion)),
      m_releaseKey(std::move(releaseKey)), m_progress(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("正在更新微端"));
    setWindowIcon(QIcon(QStringLiteral(":/icon/129")));
    setFixedSize(350, 130);
    move(0, 0);

    auto* label = new QLabel(QStringLiteral("Marovia正在下载更新"), this);
    label->setGeometry(24, 28, 200, 20);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(20, 56, 310, 22);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    connect(&m_watcher, &QFutureWatcher<PatchUpdate::Outcome>::finished, this,
            &CStellhavenDlg::onFinished);
}

CStellhavenDlg::~CStellhavenDlg()
{
    // The worker's progress sinks were built from this window and its progress bar, so destruction
    // waits until the worker has ended.
    m_watcher.waitForFinished();
}

void CStellhavenDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the window is shown; m_started keeps the update to a single
    // run.
    if (m_started)
        return;
    m_started = true;
    ApplyUpdate(m_host, m_serverVersion);
}

void CStellhavenDlg::ApplyUpdate(QString host, QString version)
{
    const PatchUpdate update(m_services.location.directory(), host, version, m_releaseKey);
    // Network errors are not shown here: a failed download has its own box.
    const DownloadProgress progress =
        platform::BindProgressToWidgets(m_progress, nullptr, this, {}, &m_services.clock);
    const JobProgressSink jobs = platform::BindJobProgressToBar(m_progress, m_services.clock);
    // The lambda captures copies, so the worker reads no members of this window; the token is its
    // only link to requestStop.
    m_watcher.setFuture(QtConcurrent::run([update, progress, jobs, stop = m_stop.get_token()] {
        return update.run(progress, jobs, stop);
    }));
}

void CStellhavenDlg::onFinished()
{
    const PatchUpdate::Outcome outcome = m_watcher.result();
    switch (outcome) {
    case PatchUpdate::Outcome::Updated:
        StartLauncher(m_services);
        // reject() ends the modal exec() in main, which then clears its pointer to this window.
        reject();
        break;
    case PatchUpdate::Outcome::DownloadFailed:
        ShowErrorAndQuit(m_services,
                         QStringLiteral("下载更新包") + m_serverVersion + QStringLiteral("出错"));
        break;
    case PatchUpdate::Outcome::UnpackFailed:
        ShowErrorAndQuit(m_services, QStringLiteral("解压更新包出错"));
        break;
    case PatchUpdate::Outcome::Stopped:
        // The system asked the updater to end: no box, no launcher; the next run goes on.
        m_services.quit.requestQuit();
        break;
    }
    emit updateFinished(outcome);
}

void CStellhavenDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape acts as Enter, and Enter only ends the window before the update has begun:
    // an update must never be cut off from the keyboard.
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!m_started)
            accept();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CStellhavenDlg::closeEvent(QCloseEvent* event)
{
    // Closing is refused only while the worker runs; before the start or after the finish it
    // behaves as usual.
    if (m_started && m_watcher.isRunning())
        event->ignore();
    else
        QDialog::closeEvent(event);
}
