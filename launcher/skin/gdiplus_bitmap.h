#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

// One decoded picture, or nothing. Readers draw `m_pImage` directly.
class CGdiPlusBitmap
{
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap();
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    // Drops the decoded picture.
    void Clear();

    // The decoded picture, or null when nothing is loaded.
    const QImage* image() const { return m_pImage.get(); }
    // The picture's size; 0 x 0 when nothing is loaded.
    QSize size() const { return m_pImage ? m_pImage->size() : QSize(0, 0); }

protected:
    std::unique_ptr<QImage> m_pImage;
};

// A picture decoded from one of the program's own "PNG" resources, which are the Qt resources
// below ":/png/" named by number. The encoded bytes are kept beside the picture as long as it
// lives. Every failed load leaves the object empty: no picture and no bytes.
class CGdiPlusBitmapResource : public CGdiPlusBitmap
{
public:
    ~CGdiPlusBitmapResource() override;

    // Drops the picture and its encoded bytes.
    void Clear();

    // Replaces the content by the decoded resource ":/png/<id>"; the old picture goes first,
    // whatever happens next. False when there is no such resource, it is empty or unreadable,
    // or its bytes are not a picture.
    bool LoadPng(unsigned int id);

    // True while the encoded bytes are held (exactly when a picture is).
    bool holdsData() const { return !m_hData.isNull(); }

private:
    QByteArray m_hData;
};
