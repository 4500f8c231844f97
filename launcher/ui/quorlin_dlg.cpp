#include "quorlin_dlg.h"

#include "about_dlg.h"
#include "launcher_resources.h"
#include "platform/widget_progress.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 202;

QLabel* makeWhiteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    // No background of its own: the picture shows behind the text.
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

CQuorlinDlg::CQuorlinDlg(platform::Services services, const QString& host, bool is64Bit,
                         MainWindowRunner runMainWindow, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_services(services),
      m_runMainWindow(std::move(runMainWindow)), m_progress(new QProgressBar(this)),
      m_status(makeWhiteLabel(QStringLiteral("当前下载进度0%"), this)),
      m_bootstrap(services, host, is64Bit)
{
    InitLauncherResources();
    m_picture = QPixmap(QStringLiteral(":/bitmap/130"));
    setWindowIcon(QIcon(QStringLiteral(":/icon/131")));
    setFixedSize(kWidth, kHeight);
    move(0, 0);

    m_progress->setObjectName(QStringLiteral("1000"));
    // Tall enough for the line of text inside it.
    m_progress->setGeometry(9, 164, 582, 16);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #9c7a34; border-radius: 3px;"
        " background: rgba(8, 6, 20, 170); color: white; font-size: 11px; font-weight: bold; "
        "text-align: center; }"
        "QProgressBar::chunk { border-radius: 2px; background: qlineargradient("
        "x1:0, y1:0, x2:0, y2:1, stop:0 #e9b450, stop:0.5 #b97a1e, stop:1 #7d4c0e); }"));

    m_status->setObjectName(QStringLiteral("1001"));
    m_status->setGeometry(9, 182, 240, 16);

    QLabel* warning =
        makeWhiteLabel(QStringLiteral("下载过程中请勿关闭，否则可能进不了游戏"), this);
    warning->setObjectName(QStringLiteral("warningLabel"));
    warning->setGeometry(291, 182, 300, 16);
    warning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(&m_bootstrap, &ClientBootstrap::finished, this, [this] { done(QDialog::Rejected); });
}

void CQuorlinDlg::reject()
{
    if (!m_bootstrap.isRunning())
        QDialog::reject();
}

void CQuorlinDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Queued, so that the window is on screen before the work begins and the main window's
    // modal run does not nest inside a show event.
    QMetaObject::invokeMethod(this, &CQuorlinDlg::StartBootstrap, Qt::QueuedConnection);
}

void CQuorlinDlg::StartBootstrap()
{
    if (m_bootstrap.ClientPresent()) {
        // Hidden at once; this window's modal run ends when the main window's has.
        done(QDialog::Rejected);
        m_runMainWindow();
        return;
    }
    const auto showError = [this](const QString& caption, const QString& text) {
        m_services.boxes.show(this, caption, text);
    };
    m_bootstrap.InstallClient(
        platform::BindProgressToWidgets(m_progress, m_status, this, showError, &m_services.clock),
        this, platform::BindJobProgressToBar(m_progress, m_services.clock));
}

void CQuorlinDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline on the window's outermost pixels.
    painter.drawRect(0, 0, kWidth - 1, kHeight - 1);
}

void CQuorlinDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window has no title bar: its menu is where a player of a frameless window looks.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("windowMenu"));
    menu.addAction(QStringLiteral("关于 Quorlin(&A)..."), this, &CQuorlinDlg::ShowAbout);
    menu.exec(event->globalPos());
}

void CQuorlinDlg::ShowAbout()
{
    CAboutDlg about(this);
    about.exec();
}
