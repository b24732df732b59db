/*
 * Draws the small icons of the crop pickers. image() picks a drawing from the item's type and its
 * description; the thirds, golden and ratio paths each come down to a size and two line offsets,
 * and all of them end in imageForRatioWithSize(), which does the painting. An item without an icon
 * yields a null QImage, which the caller can test for.
 */
#include "ui/canvas/crop/QBCropRatioItem.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "imaging/QBCropDescription.h"

namespace {

constexpr int kGuidesIconSide = 50;
constexpr int kRatioIconSide = 32;

QColor deviceWhite(double w) { return QColor::fromRgbF(float(w), float(w), float(w), 1.0f); }

// Free is (0, 0) and fails the positive test, while Original is ruled out by its own comparison.
// Finite, positive sides also keep the divisions in imageForRatio() defined.
bool usableRatio(umbrix::Size r) {
    return std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 && r.height > 0 &&
           !(r == QBAspectRatioOriginal);
}

}  // namespace

QBCropRatioItem::QBCropRatioItem() : cropDescription(std::make_shared<QBCropDescription>()) {}

int QBCropRatioItem::sizeOfImage() const { return cropRatioType == GuidesItem ? kGuidesIconSide : kRatioIconSide; }

QImage QBCropRatioItem::image(qreal ratio) const {
    // A guides item with no description, or with a type other than 1, falls back to the thirds
    // drawing.
    if (cropRatioType == GuidesItem)
        return cropDescription && cropDescription->guidesType() == 1 ? imageForGoldenRatio(ratio)
                                                                     : imageForRuleOfThirds(ratio);
    return cropDescription ? imageForRatio(cropDescription->aspectRatio(), ratio) : QImage();
}

QImage QBCropRatioItem::imageForRuleOfThirds(qreal ratio) {
    return imageForThirdsWithSize(QSize(kGuidesIconSide, kGuidesIconSide), ratio);
}

QImage QBCropRatioItem::imageForGoldenRatio(qreal ratio) {
    const double w = kGuidesIconSide, h = kGuidesIconSide;
    // At 50 points these come to 30.5 and 19.5. Since each offset is mirrored when drawn, both
    // directions get lines at 19.5 and 30.5.
    return imageForRatioWithSize(QSize(kGuidesIconSide, kGuidesIconSide), std::round(h / 2) + 5.5,
                                 std::round(w / 2) - 5.5, ratio);
}

QImage QBCropRatioItem::imageForRatio(umbrix::Size r, qreal ratio) {
    if (!usableRatio(r)) return QImage();
    const double s = kRatioIconSide;
    // The longer side takes the 32 points: 16 : 9 gives 32 x 18 and 3 : 2 gives 32 x 21. A very
    // narrow ratio such as 1 : 100 rounds to a width of 0 and is dropped below.
    const QSize size = r.width > r.height ? QSize(kRatioIconSide, int(std::round(s * r.height / r.width)))
                                          : QSize(int(std::round(r.width / r.height * s)), kRatioIconSide);
    if (size.width() < 1 || size.height() < 1) return QImage();
    return imageForThirdsWithSize(size, ratio);
}

QImage QBCropRatioItem::imageForThirdsWithSize(QSize size, qreal ratio) {
    const double w = size.width(), h = size.height();
    return imageForRatioWithSize(size, std::round(2 * h / 3) - 0.5, std::round(2 * w / 3) - 0.5, ratio);
}

QImage QBCropRatioItem::imageForRatioWithSize(QSize size, double a, double b, qreal ratio) {
    // Written as a negation so that NaN falls back to 1 as well.
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0;
    const int w = size.width(), h = size.height();
    // The rectangle itself. Lines are given from the bottom (y up); with the
    // lines mirrored about the middle, the same values serve from the top.
    QImage plate(QSize(int(std::ceil(w * ratio)), int(std::ceil(h * ratio))), QImage::Format_ARGB32_Premultiplied);
    plate.fill(Qt::transparent);
    {
        QPainter p(&plate);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.scale(ratio, ratio);
        p.fillRect(QRectF(0, 0, w, h), deviceWhite(0.4157));
        // Filling again one point further in leaves a one-point frame of the first colour.
        p.fillRect(QRectF(1, 1, w - 2, h - 2), deviceWhite(0.1922));
        QPainterPath lines;
        for (double y : {a, h - a}) {
            lines.moveTo(0, y);
            lines.lineTo(w, y);
        }
        for (double x : {b, w - b}) {
            lines.moveTo(x, 0);
            lines.lineTo(x, h);
        }
        QPen pen(deviceWhite(0.4157), 1.0);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(lines);
    }
    // Centred in a transparent square (the offset is counted from the bottom).
    const int side = std::max(w, h);
    const int ox = int(std::lround((side - w) / 2.0));
    // An odd spare point goes below the plate: 32 x 21 leaves 11, so this is 6 and the top offset
    // used for drawing is 5.
    const int oyBottom = int(std::lround((side - h) / 2.0));
    QImage icon(QSize(int(std::ceil(side * ratio)), int(std::ceil(side * ratio))), QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(ox * ratio, (side - h - oyBottom) * ratio), plate);
    }
    // Set last, because both painters work in raw pixels with the factor applied by hand; set
    // before painting, it would make Qt scale the drawing a second time.
    icon.setDevicePixelRatio(ratio);
    return icon;
}
