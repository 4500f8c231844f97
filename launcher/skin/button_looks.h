#pragma once

#include <QImage>

class CGdiPlusBitmap;

namespace skin {

// The three pictures an image button shows, each exactly the button's size.
struct ButtonLooks
{
    QImage normal;  // the picture at (0,0) over the background
    QImage pressed; // the picture at (1,1) over the unshifted background
    QImage hot;     // the brightened picture at (0,0) over the background
};

// The hot colour matrix on straight colours: each of red, green and blue becomes
// min(1, 1.05 c + 0.05); alpha is kept. The result is a straight-alpha picture.
QImage Brightened(const QImage& picture);

// Renders the three looks of `picture` over `background` (the parent's pixels behind the
// button, which gives the size) on an off-screen surface over `device`, which then holds the
// last look rendered, as the button's surface would. Transparent picture pixels show the
// background; a missing or empty picture gives the background alone in every look.
ButtonLooks RenderButtonLooks(const QImage& background, const CGdiPlusBitmap* picture,
                              QImage& device);

} // namespace skin
