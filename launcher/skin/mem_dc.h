#pragma once

#include <QImage>
#include <QRect>

namespace skin {

// An off-screen surface over one rectangle of a target picture: everything drawn on it stays
// off screen until the surface is destroyed, when the target receives the whole area in one
// copy. Positions given to it are the target's, so drawing at the area's top-left lands in
// the surface's first pixel and goes back to that same place on the target.
class MemDCEX
{
public:
    // An empty `area` (0,0,0,0) stands for the whole target.
    MemDCEX(QImage* target, const QRect& area);
    ~MemDCEX();
    MemDCEX(const MemDCEX&) = delete;
    MemDCEX& operator=(const MemDCEX&) = delete;

    const QRect& area() const { return m_rcArea; }
    // The surface's own pixels; its (0,0) is the area's top-left.
    QImage& surface() { return m_bmpSurface; }

    // The operations of blits.h, with destination positions in the target's coordinates.
    void BitBlt(int x, int y, int width, int height, const QImage& src, int srcX, int srcY);
    void AlphaBlend(const QRect& destRect, const QImage& src, const QRect& srcRect);
    void FillSolid(const QRect& area, QRgb colour);
    // A copy of `size` pixels of the surface from target position `from`.
    QImage Capture(const QPoint& from, const QSize& size) const;

private:
    QImage* m_pTarget;
    QRect m_rcArea;
    QImage m_bmpSurface;
};

} // namespace skin
