#include "gdiplus_bitmap.h"

#include <QFile>
#include <QFileInfo>

CGdiPlusBitmap::~CGdiPlusBitmap()
{
    Clear();
}

void CGdiPlusBitmap::Clear()
{
    m_pImage.reset();
}

CGdiPlusBitmapResource::~CGdiPlusBitmapResource()
{
    Clear();
}

void CGdiPlusBitmapResource::Clear()
{
    CGdiPlusBitmap::Clear();
    m_hData = QByteArray();
}

bool CGdiPlusBitmapResource::LoadPng(unsigned int id)
{
    Clear();
    const QString name = QStringLiteral(":/png/") + QString::number(id);
    // Only a resource of this kind counts: a bitmap or icon with the same number is not one.
    const QFileInfo info(name);
    if (!info.exists() || !info.isFile() || info.size() == 0)
        return false;
    QFile resource(name);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = resource.readAll();
    if (bytes.isEmpty())
        return false;
    // A private copy: the decoded picture must not depend on the resource's storage.
    m_hData = QByteArray(bytes.constData(), bytes.size());
    QImage decoded;
    if (!decoded.loadFromData(m_hData) || decoded.isNull()) {
        Clear();
        return false;
    }
    m_pImage = std::make_unique<QImage>(std::move(decoded));
    return true;
}
