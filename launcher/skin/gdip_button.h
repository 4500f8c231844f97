#pragma once

#include "button_looks.h"
#include "gdiplus_bitmap.h"

#include <QAbstractButton>

#include <memory>

// A push button drawn entirely from one picture over what its parent shows behind it, with a
// pressed look (the picture one pixel right and down) and a hot look (brightened) while the
// pointer is on it. The looks are rendered once, just before the first paint, from a snapshot
// of the parent; every paint then copies one of them. Clicks arrive as clicked(). No caption,
// no focus rectangle, no border.
class CGdipButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    // Gives the button the picture of "PNG" resource `id`. A picture that does not load
    // leaves the button showing its parent's background.
    void LoadStandardImage(unsigned int id);

    bool isHot() const { return m_bHot; }
    bool cacheReady() const { return m_bCacheReady; }
    // The rendered looks; null before the first paint.
    const skin::ButtonLooks* looks() const { return m_bCacheReady ? &m_looks : nullptr; }
    const CGdiPlusBitmapResource* picture() const { return m_pPicture.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A double-click is a second press, so that it gives a second click.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void RenderCache();
    QImage BackgroundSnapshot() const;

    bool m_bCacheReady = false;
    bool m_bHot = false;
    std::unique_ptr<CGdiPlusBitmapResource> m_pPicture;
    skin::ButtonLooks m_looks;
};
