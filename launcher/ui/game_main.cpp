#include "game_main.h"

#include "launcher/skin/window_skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr QSize kWindowSize(1561, 738);
constexpr QRect kPagePlace(538, 229, 835, 395);

} // namespace

CGameMain::CGameMain(platform::Services services, const PlatformBase& platform,
                     const PageFactory& makePage, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_services(services),
      m_platform(platform), m_explorer(makePage ? makePage(this) : new QWidget(this)),
      m_btnWebSite(this), m_btnRecharge(this),
      m_btnForum(this), m_btnSupport(this), m_btnClose(this), m_btnMinimize(this)
{
    setFixedSize(kWindowSize);
    move(0, 0);

    // The embedded page's place. Presses there belong to the page, never to dragging.
    m_explorer->setObjectName(QStringLiteral("1007"));
    m_explorer->setGeometry(kPagePlace);
    m_explorer->setAttribute(Qt::WA_NoMousePropagation);
    m_explorer->setFocusPolicy(Qt::StrongFocus);

    PlaceButton(m_btnWebSite, "1011", QRect(627, 188, 85, 29), 143);
    PlaceButton(m_btnRecharge, "1012", QRect(752, 188, 85, 29), 140);
    PlaceButton(m_btnForum, "1013", QRect(1073, 188, 85, 29), 138);
    PlaceButton(m_btnSupport, "1014", QRect(1191, 188, 85, 29), 141);
    PlaceButton(m_btnClose, "1016", QRect(1380, 199, 25, 39), 139);
    PlaceButton(m_btnMinimize, "1017", QRect(1380, 260, 25, 39), 142);
    connect(&m_btnWebSite, &QAbstractButton::clicked, this, &CGameMain::OnWebSiteClicked);
    connect(&m_btnRecharge, &QAbstractButton::clicked, this, &CGameMain::OnRechargeClicked);
    connect(&m_btnForum, &QAbstractButton::clicked, this, &CGameMain::OnForumClicked);
    connect(&m_btnSupport, &QAbstractButton::clicked, this, &CGameMain::OnSupportClicked);
    connect(&m_btnClose, &QAbstractButton::clicked, this, &CGameMain::OnCloseClicked);
    connect(&m_btnMinimize, &QAbstractButton::clicked, this, &CGameMain::OnMinimizeClicked);

    // The installation's file, found from the program, whatever directory it was started in.
    LoadBackground(m_services.location.directory() + QStringLiteral("res/main/denglubgnew.png"));
    m_explorer->setFocus();
}

CGameMain::~CGameMain() = default;

void CGameMain::PlaceButton(CGdipButton& button, const char* id, const QRect& place,
                            unsigned int png)
{
    button.setObjectName(QLatin1String(id));
    button.setGeometry(place);
    button.LoadStandardImage(png);
}

void CGameMain::LoadBackground(const QString& path)
{
    // A missing or unreadable file leaves the picture empty: all but the children is
    // see-through, and the window still works.
    m_background.Load(path);
    if (m_background.GetBPP() == 32)
        PremultiplyAlpha(m_background);
    m_picture = skin::ComposeKeyedPicture(m_background, kWindowSize);
    m_pictureRegion = skin::KeptRegion(m_picture);
    ApplyMask();
    update();
}

QRegion CGameMain::keptRegion() const
{
    QRegion kept = m_pictureRegion;
    // The page and the buttons paint themselves over the picture and are always shown.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow())
            kept += child->geometry();
    }
    return kept;
}

void CGameMain::ApplyMask()
{
    // Logical pixels: at a display scale other than 1 the system scales the mask with the
    // picture, so the two stay aligned.
    setMask(keptRegion());
}

void CGameMain::accept() {}

void CGameMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape counts as Enter, which does nothing here.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, event->modifiers(), QStringLiteral("\r"));
        QDialog::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    QDialog::keyPressEvent(event);
}

void CGameMain::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), m_picture);
}

void CGameMain::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton ||
        !m_pictureRegion.contains(event->position().toPoint())) {
        QDialog::mousePressEvent(event);
        return;
    }
    QWindow* window = windowHandle();
    if (window && window->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void CGameMain::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        QDialog::mouseMoveEvent(event);
}

void CGameMain::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CGameMain::OnWebSiteClicked()
{
    OpenAddress(m_platform.GetWebSite());
}

void CGameMain::OnRechargeClicked()
{
    OpenAddress(m_platform.GetRecharge());
}

void CGameMain::OnForumClicked()
{
    OpenAddress(m_platform.GetBbs());
}

void CGameMain::OnSupportClicked()
{
    OpenAddress(m_platform.GetSupport());
}

void CGameMain::OpenAddress(const QString& address)
{
    // Used exactly as configured; a failure (an empty value, no browser) is not reported.
    m_services.urls.open(address);
}

void CGameMain::OnCloseClicked()
{
    m_services.quit.requestQuit();
}

void CGameMain::OnMinimizeClicked()
{
    showMinimized();
}
