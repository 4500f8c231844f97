/*
 * Implements the off-screen surface: each drawing call shifts its destination from target
 * coordinates by the area's top-left, and the destructor copies the whole surface back onto that
 * area of the target.
 */
#include "mem_dc.h"

#include "blits.h"

namespace skin {

MemDCEX::MemDCEX(QImage* target, const QRect& area)
    : m_pTarget(target), m_rcArea(area.isNull() ? target->rect() : area)
{
    // A 32-bit target's format is kept, so the final copy needs no conversion; other targets get
    // an ARGB32 surface.
    const QImage::Format format = target->depth() == 32 ? target->format() : QImage::Format_ARGB32;
    m_bmpSurface = QImage(m_rcArea.size(), format);
    // Callers paint every pixel they later copy; a defined start keeps runs reproducible.
    m_bmpSurface.fill(0);
}

MemDCEX::~MemDCEX()
{
    skin::BitBlt(*m_pTarget, m_rcArea.left(), m_rcArea.top(), m_rcArea.width(), m_rcArea.height(),
                 m_bmpSurface, 0, 0);
}

void MemDCEX::BitBlt(int x, int y, int width, int height, const QImage& src, int srcX, int srcY)
{
    // Example: with the area's left at 100, target column 110 lands in surface column 10.
    skin::BitBlt(m_bmpSurface, x - m_rcArea.left(), y - m_rcArea.top(), width, height, src, srcX,
                 srcY);
}

void MemDCEX::AlphaBlend(const QRect& destRect, const QImage& src, const QRect& srcRect)
{
    skin::AlphaBlend(m_bmpSurface, destRect.translated(-m_rcArea.topLeft()), src, srcRect);
}

void MemDCEX::FillSolid(const QRect& area, QRgb colour)
{
    skin::FillSolid(m_bmpSurface, area.translated(-m_rcArea.topLeft()), colour);
}

QImage MemDCEX::Capture(const QPoint& from, const QSize& size) const
{
    QImage copy(size, m_bmpSurface.format());
    // Zeroed, so any pixel the copy does not write is 0.
    copy.fill(0);
    const QPoint at = from - m_rcArea.topLeft();
    skin::BitBlt(copy, 0, 0, size.width(), size.height(), m_bmpSurface, at.x(), at.y());
    return copy;
}

} // namespace skin
