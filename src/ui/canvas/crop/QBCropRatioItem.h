#pragma once
// One choice of the crop tool's pickers: a kind of guides or a locked aspect
// ratio, with its title and a small drawn icon.
//
// The icons are a framed rectangle crossed by two horizontal and two vertical
// lines, drawn without antialiasing and centred in a transparent square:
// rule of thirds and golden section at 50 x 50, the ratios at 32 points on
// their long side with the thirds lines. "Free" and "Original" have none.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <memory>

#include "platform/foundation/Geometry.h"

class QBCropDescription;

class QBCropRatioItem {
public:
    enum Type { GuidesItem = 0, RatioItem = 1 };

    // An item with an empty description.
    QBCropRatioItem();

    int cropRatioType = GuidesItem;
    // The item's value: its aspect ratio (ratio items) or guides type (guides
    // items); the other fields play no part.
    std::shared_ptr<QBCropDescription> cropDescription;
    QString title;

    // The icon, drawn anew on every call (a null image for "Free" and
    // "Original"), at `devicePixelRatio` pixels a point.
    QImage image(qreal devicePixelRatio = 1.0) const;
    // The icon's square side in points: 50 for guides, 32 for ratios.
    int sizeOfImage() const;

    static QImage imageForRuleOfThirds(qreal devicePixelRatio = 1.0);
    static QImage imageForGoldenRatio(qreal devicePixelRatio = 1.0);
    // The ratio's rectangle, 32 points on its long side, with thirds lines;
    // null for the free and the original ratio and for unusable ratios.
    static QImage imageForRatio(umbrix::Size ratio, qreal devicePixelRatio = 1.0);
    // The thirds lines of a w x h rectangle.
    static QImage imageForThirdsWithSize(QSize size, qreal devicePixelRatio = 1.0);
    // A w x h rectangle with horizontal lines at `a` from the top and the
    // bottom and vertical lines at `b` from the left and the right (points,
    // half-point values put the lines on pixel centres).
    static QImage imageForRatioWithSize(QSize size, double a, double b, qreal devicePixelRatio = 1.0);
};
