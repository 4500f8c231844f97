/*
 * Paints the button from three cached looks chosen by press and hover state. The cache is built
 * lazily on the first paint that has a picture, from a snapshot of the parent's background behind
 * the button.
 */
#include "gdip_button.h"

#include <QMouseEvent>
#include <QPainter>

CGdipButton::CGdipButton(QWidget* parent) : QAbstractButton(parent)
{
    // The looks cover every pixel; nothing is to be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CGdipButton::~CGdipButton() = default;

void CGdipButton::LoadStandardImage(unsigned int id)
{
    m_pPicture = std::make_unique<CGdiPlusBitmapResource>();
    m_pPicture->LoadPng(id);
}

void CGdipButton::paintEvent(QPaintEvent*)
{
    // Until a picture is loaded nothing is painted. Once built, the looks are not rebuilt, even
    // after a resize or a new LoadStandardImage.
    if (!m_bCacheReady && m_pPicture)
        RenderCache();
    if (!m_bCacheReady)
        return;
    // Pressed beats hot, hot beats normal.
    const QImage& look = isDown() ? m_looks.pressed : m_bHot ? m_looks.hot : m_looks.normal;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), look);
}

void CGdipButton::RenderCache()
{
    QImage device(size(), QImage::Format_ARGB32);
    device.fill(0);
    m_looks = skin::RenderButtonLooks(BackgroundSnapshot(), m_pPicture.get(), device);
    m_bCacheReady = true;
}

QImage CGdipButton::BackgroundSnapshot() const
{
    QImage snapshot(size(), QImage::Format_ARGB32);
    snapshot.fill(0);
    if (QWidget* parent = parentWidget()) {
        // The parent's own painting behind the button, without its other children.
        parent->render(&snapshot, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    return snapshot;
}

void CGdipButton::enterEvent(QEnterEvent* event)
{
    m_bHot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CGdipButton::leaveEvent(QEvent* event)
{
    m_bHot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CGdipButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}
