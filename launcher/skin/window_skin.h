#pragma once

#include <QImage>
#include <QRegion>
#include <QRgb>
#include <QSize>

class CImage;

namespace skin {

// The colour that a skinned window shows as see-through and click-through.
inline constexpr QRgb kColorKey = qRgb(240, 240, 240);

// The window's picture at `size`: the key colour everywhere, the background drawn over it
// from the top-left corner at its own size (blended by its alpha when it has one).
QImage ComposeKeyedPicture(const CImage& background, const QSize& size);

// The pixels of `picture` that are not exactly the key colour: what the window keeps.
QRegion KeptRegion(const QImage& picture);

} // namespace skin
