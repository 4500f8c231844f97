#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

// Copies and blends between 32-bit pictures, the way the launcher's skinned windows put their
// pictures together. A pixel is four bytes in memory, blue, green, red and a fourth byte (alpha
// where the picture has one); the rules work on those raw values whatever the QImage format
// claims, so a premultiplied picture held as Format_ARGB32 is blended as premultiplied.
// Pictures of another depth are left alone. Pixels that fall outside either picture are skipped.
namespace skin {

// destination = source, `width` x `height` pixels from (srcX, srcY) to (x, y).
void BitBlt(QImage& dest, int x, int y, int width, int height, const QImage& src, int srcX,
            int srcY);

// destination = source; each destination pixel takes the nearest source pixel when the sizes
// differ.
void StretchBlt(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect);

// As StretchBlt, except that source pixels whose colour (red, green, blue) equals `key`
// exactly leave the destination unchanged.
void TransparentBlt(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
                    QRgb key);

// Source over destination with a premultiplied source and constant alpha 255: for each of blue,
// green, red and alpha, destination = source + destination * (255 - source alpha) / 255.
void AlphaBlend(QImage& dest, const QRect& destRect, const QImage& src, const QRect& srcRect);

// Every pixel of `area` becomes `colour` (alpha 255).
void FillSolid(QImage& dest, const QRect& area, QRgb colour);

} // namespace skin
