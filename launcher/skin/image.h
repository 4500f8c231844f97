#pragma once

#include <QImage>
#include <QString>

// A picture loaded from a file into a pixel buffer of its own, which its owner may edit in
// place. Depth: 32 bits with the alpha flag when the picture has an alpha channel; 24 bits
// (blue, green, red) for an RGB picture, 8 or 1 for a palette picture; 32 bits without the
// flag for anything else. A 32-bit pixel is four bytes: blue, green, red, alpha (straight, as
// decoded). The file is read once and not held open.
class CImage
{
public:
    // False, and the object stays empty (depth 0), when the file cannot be decoded.
    bool Load(const QString& path);
    void Destroy();

    bool IsNull() const { return m_image.isNull(); }
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }
    int GetBPP() const { return m_image.isNull() ? 0 : m_image.depth(); }
    qsizetype GetPitch() const { return m_image.bytesPerLine(); }
    bool HasAlphaChannel() const { return m_hasAlpha; }
    // The first byte of the top row.
    uchar* GetBits() { return m_image.isNull() ? nullptr : m_image.bits(); }

    // Draws the whole picture with its top-left at (x, y) of a 32-bit `dest`: blended per pixel
    // (the pixels must then be premultiplied) when the picture has alpha, copied otherwise.
    void Draw(QImage& dest, int x, int y) const;

    const QImage& pixels() const { return m_image; }

private:
    QImage m_image;
    bool m_hasAlpha = false;
};

// Multiplies each 32-bit pixel's blue, green and red by its fourth byte / 255, truncating;
// the fourth byte stays. Pictures of another depth are left alone.
void PremultiplyAlpha(CImage& image);
