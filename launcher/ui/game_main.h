#pragma once

#include "launcher/core/platform_base.h"
#include "launcher/skin/gdip_button.h"
#include "launcher/skin/image.h"
#include "platform/services.h"

#include <QDialog>
#include <QImage>
#include <QRegion>

#include <functional>

// The launcher's main window: a frameless 1561 x 738 picture at the screen's top-left corner
// whose key-coloured (0xF0F0F0) pixels are see-through and click-through, the operator's page
// in the middle, four link buttons that open the operator's pages in the default browser, and
// close and minimise buttons. Dragging the picture moves the window. Escape and Enter never
// close it; the close button ends the launcher.
//
// Children found by object name: the page's place "1007" and the buttons "1011" (web site),
// "1012" (recharge), "1013" (forum), "1014" (support), "1016" (close), "1017" (minimise).
class CGameMain : public QDialog
{
    Q_OBJECT

public:
    // Makes the page shown in the window's middle, as a child of the given window.
    using PageFactory = std::function<QWidget*(QWidget* window)>;

    // Reads the background from res/main/denglubgnew.png of the program directory. The
    // addresses are read from `platform` at each click, which must outlive the window.
    // Without `makePage` the page's place stays an empty widget.
    CGameMain(platform::Services services, const PlatformBase& platform,
              const PageFactory& makePage = {}, QWidget* parent = nullptr);
    ~CGameMain() override;

    // Enter does nothing: the window ends only by its close button, a game start or the
    // window manager's close.
    void accept() override;

    // Replaces the background picture and recomputes what is shown and what is see-through.
    void LoadBackground(const QString& path);

    const CImage& background() const { return m_background; }
    // The window's composed picture, as painted.
    const QImage& picture() const { return m_picture; }
    // What the window keeps of itself: every pixel that is not the key colour, and its
    // children.
    QRegion keptRegion() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnWebSiteClicked();
    void OnRechargeClicked();
    void OnForumClicked();
    void OnSupportClicked();
    void OnCloseClicked();
    void OnMinimizeClicked();
    void OpenAddress(const QString& address);
    void PlaceButton(CGdipButton& button, const char* id, const QRect& place, unsigned int png);
    void ApplyMask();

    platform::Services m_services;
    const PlatformBase& m_platform;
    CImage m_background;
    QImage m_picture;
    QRegion m_pictureRegion;
    QWidget* m_explorer;
    CGdipButton m_btnWebSite;
    CGdipButton m_btnRecharge;
    CGdipButton m_btnForum;
    CGdipButton m_btnSupport;
    CGdipButton m_btnClose;
    CGdipButton m_btnMinimize;
    // Plain moving, for when the system cannot move the window itself.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
