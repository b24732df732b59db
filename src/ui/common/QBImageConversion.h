#pragma once
// Engine pictures as Qt images, for previews drawn by the interface: the float
// pixels (already in the working space) clamped to 8 bits, row 0 at the top.
#include <QImage>

class QBImage;

class QBImageConversion {
public:
    // The whole picture, or scaled down to fit `maxSize` when it is larger
    // (an empty size keeps the picture's size).
    static QImage toQImage(const QBImage& image, QSize maxSize = QSize());
};
