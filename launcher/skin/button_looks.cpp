/*
 * Renders the three button looks on one off-screen surface. Each look repaints the background,
 * blends the picture over it (shifted for pressed, brightened for hot) and captures the result, so
 * the device keeps the last capture.
 */
#include "button_looks.h"

#include "gdiplus_bitmap.h"
#include "mem_dc.h"

#include <algorithm>
#include <cmath>

namespace skin {
namespace {

int brighten(int channel)
{
    // Example: channel 128 gives 1.05*128/255 + 0.05 ≈ 0.577, and times 255 this rounds to 147.
    // Any channel of 231 or more reaches the 255 cap.
    const float scaled = 1.05f * float(channel) / 255.0f + 0.05f;
    return std::min(255, int(std::lround(scaled * 255.0f)));
}

// Source over the surface by the picture's own alpha, with its top-left at `at`.
void drawPicture(MemDCEX& surface, const QImage& picture, const QPoint& at)
{
    if (picture.isNull())
        return;
    // Brightened returns straight alpha, so every picture, brightened or not, is converted here.
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    surface.AlphaBlend(QRect(at, premultiplied.size()), premultiplied, premultiplied.rect());
}

} // namespace

QImage Brightened(const QImage& picture)
{
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb p = row[x];
            row[x] = qRgba(brighten(qRed(p)), brighten(qGreen(p)), brighten(qBlue(p)), qAlpha(p));
        }
    }
    return result;
}

ButtonLooks RenderButtonLooks(const QImage& background, const CGdiPlusBitmap* picture,
                              QImage& device)
{
    const QSize size = background.size();
    const QImage none;
    const QImage& image = picture && picture->image() ? *picture->image() : none;
    const QImage ground = background.convertToFormat(QImage::Format_ARGB32);

    ButtonLooks looks;
    MemDCEX surface(&device, QRect(QPoint(0, 0), size));
    const auto paintBackground = [&] {
        surface.BitBlt(0, 0, size.width(), size.height(), ground, 0, 0);
    };

    paintBackground();
    drawPicture(surface, image, QPoint(0, 0));
    looks.normal = surface.Capture(QPoint(0, 0), size);

    paintBackground();
    // Only the picture moves; any of its pixels shifted past the button's size is not captured.
    drawPicture(surface, image, QPoint(1, 1));
    looks.pressed = surface.Capture(QPoint(0, 0), size);

    paintBackground();
    // An empty picture is passed on as it is, since drawPicture then draws nothing.
    drawPicture(surface, image.isNull() ? image : Brightened(image), QPoint(0, 0));
    looks.hot = surface.Capture(QPoint(0, 0), size);
    return looks;
}

} // namespace skin
