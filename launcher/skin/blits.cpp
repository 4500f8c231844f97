/*
 * Implements the skin blits over one nearest-neighbour pixel walker. forEachPixel maps each
 * visible destination pixel back to a source pixel and hands both to a per-rule lambda, so the
 * copy, keyed and blended rules differ only in that lambda. FillSolid walks the destination alone.
 */
#include "blits.h"

#include <cstdint>

namespace skin {
namespace {

bool is32Bit(const QImage& image)
{
    return !image.isNull() && image.depth() == 32;
}

// Calls `apply(destPixel, srcPixel)` for every destination pixel of `destRect` that lies in
// `dest` and whose source pixel, mapped from `srcRect` by nearest neighbour, lies in `src`.
template <typename Apply>
void forEachPixel(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
                  Apply apply)
{
    // Returning on empty rectangles also keeps the divisions below from dividing by zero.
    if (!is32Bit(dest) || !is32Bit(src) || destRect.isEmpty() || srcRect.isEmpty())
        return;
    const QRect visible = destRect.intersected(dest.rect());
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        // The offset scales by source over destination height and rounds down: a 4-row source
        // stretched to 8 rows reads rows 0,0,1,1,2,2,3,3. The 64-bit product keeps large
        // rectangles from overflowing int.
        const int sy =
            srcRect.top() + int(qint64(y - destRect.top()) * srcRect.height() / destRect.height());
        if (sy < 0 || sy >= src.height())
            continue;
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const int sx = srcRect.left() +
                           int(qint64(x - destRect.left()) * srcRect.width() / destRect.width());
            if (sx < 0 || sx >= src.width())
                continue;
            apply(out[x], in[sx]);
        }
    }
}

} // namespace

void BitBlt(QImage& dest, int x, int y, int width, int height, const QImage& src, int srcX,
            int srcY)
{
    StretchBlt(dest, QRect(x, y, width, height), src, QRect(srcX, srcY, width, height));
}

void StretchBlt(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect)
{
    // Blitting a picture onto itself would read pixels already overwritten, so the source is
    // copied first and the call is repeated on the copy.
    if (&dest == &src) {
        const QImage copy = src.copy();
        StretchBlt(dest, destRect, copy, srcRect);
        return;
    }
    forEachPixel(dest, destRect, src, srcRect, [](QRgb& d, QRgb s) { d = s; });
}

void TransparentBlt(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
                    QRgb key)
{
    // Only red, green and blue are compared; the alpha byte of both the key and the source pixel
    // is masked off.
    const QRgb keyColour = key & RGB_MASK;
    forEachPixel(dest, destRect, src, srcRect, [keyColour](QRgb& d, QRgb s) {
        if ((s & RGB_MASK) != keyColour)
            d = s;
    });
}

void AlphaBlend(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect)
{
    forEachPixel(dest, destRect, src, srcRect, [](QRgb& d, QRgb s) {
        const std::uint32_t keep = 255 - qAlpha(s);
        const auto channel = [keep](std::uint32_t sc, std::uint32_t dc) {
            // Example: source red 100 with alpha 128 over destination red 200 gives 100 +
            // 200*127/255 = 199. The clamp caps a source that is not premultiplied at 255.
            const std::uint32_t v = sc + dc * keep / 255;
            return v > 255 ? 255u : v;
        };
        d = qRgba(int(channel(qRed(s), qRed(d))), int(channel(qGreen(s), qGreen(d))),
                  int(channel(qBlue(s), qBlue(d))), int(channel(qAlpha(s), qAlpha(d))));
    });
}

void FillSolid(QImage& dest, const QRect& area, QRgb colour)
{
    if (!is32Bit(dest))
        return;
    const QRect visible = area.intersected(dest.rect());
    const QRgb value = colour | 0xff000000u;
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = visible.left(); x <= visible.right(); ++x)
            out[x] = value;
    }
}

} // namespace skin
