#include "window_skin.h"

#include "blits.h"
#include "image.h"

#include <QBitmap>

namespace skin {

QImage ComposeKeyedPicture(const CImage& background, const QSize& size)
{
    QImage picture(size, QImage::Format_RGB32);
    FillSolid(picture, picture.rect(), kColorKey);
    background.Draw(picture, 0, 0);
    return picture;
}

QRegion KeptRegion(const QImage& picture)
{
    // The mask's key pixels become the bitmap's background, which a region leaves out.
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    return QRegion(QBitmap::fromImage(opaque.createMaskFromColor(kColorKey, Qt::MaskInColor)));
}

} // namespace skin
