/*
 * Decodes a picture file into a buffer whose format follows the picture's kind, draws it onto a
 * 32-bit target, and premultiplies 32-bit pixels in place. Draw blends only when Load set the
 * alpha flag, so PremultiplyAlpha must come first.
 */
#include "image.h"

#include "blits.h"

#include <QImageReader>

bool CImage::Load(const QString& path)
{
    // Emptied first, so a failed decode leaves depth 0 and no alpha flag.
    Destroy();
    QImageReader reader(path);
    QImage decoded = reader.read();
    if (decoded.isNull())
        return false;
    if (decoded.hasAlphaChannel()) {
        m_image = decoded.convertToFormat(QImage::Format_ARGB32);
        m_hasAlpha = true;
        return true;
    }
    switch (decoded.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        m_image = decoded.convertToFormat(QImage::Format_BGR888);
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
        m_image = decoded;
        break;
    // The other bit order of one-bit pictures is turned into the one kept above.
    case QImage::Format_MonoLSB:
        m_image = decoded.convertToFormat(QImage::Format_Mono);
        break;
    default:
        m_image = decoded.convertToFormat(QImage::Format_RGB32);
        break;
    }
    return true;
}

void CImage::Destroy()
{
    m_image = QImage();
    m_hasAlpha = false;
}

void CImage::Draw(QImage& dest, int x, int y) const
{
    if (m_image.isNull())
        return;
    const QRect source = m_image.rect();
    const QRect target(QPoint(x, y), source.size());
    if (m_hasAlpha) {
        skin::AlphaBlend(dest, target, m_image, source);
        return;
    }
    if (m_image.depth() == 32) {
        skin::StretchBlt(dest, target, m_image, source);
        return;
    }
    // Copying needs 32-bit pixels, so 24-, 8- and 1-bit pictures go through a temporary copy on
    // every draw.
    skin::StretchBlt(dest, target, m_image.convertToFormat(QImage::Format_RGB32), source);
}

void PremultiplyAlpha(CImage& image)
{
    if (image.GetBPP() != 32)
        return;
    uchar* bits = image.GetBits();
    const qsizetype pitch = image.GetPitch();
    for (int x = 0; x < image.GetWidth(); ++x) {
        for (int y = 0; y < image.GetHeight(); ++y) {
            uchar* pixel = bits + y * pitch + x * 4;
            const unsigned alpha = pixel[3];
            // Example: a channel of 200 with alpha 128 becomes 25600 / 255 = 100, truncated; alpha
            // 255 keeps it, alpha 0 zeroes it.
            for (int c = 0; c < 3; ++c)
                pixel[c] = uchar(pixel[c] * alpha / 255);
        }
    }
}
