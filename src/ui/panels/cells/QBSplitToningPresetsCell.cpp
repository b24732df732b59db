/*
 * Paints the swatch image for one split-toning preset. The base class supplies the background and
 * the inner rectangle, the preset's gradient fills that rectangle, and a light line near the top
 * and a dark one near the bottom go over it.
 */
#include "ui/panels/cells/QBSplitToningPresetsCell.h"

#include <QLinearGradient>
#include <QPainter>

#include "effects/splittoning/QBSplitToningPreset.h"

QBSplitToningPresetsCell::QBSplitToningPresetsCell(QWidget* parent)
    : QBColorFilterPresetsCell(splitToningGeometry(), kCellHeight, parent) {}

QImage QBSplitToningPresetsCell::imageForPreset(const QBColorFilterPreset& preset, bool pushed, qreal ratio) const {
    QRectF inner;
    QImage image = swatchBase(pushed, ratio, &inner);
    const double w = geometry().width, h = geometry().height;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A preset of another type, or one without colours, keeps the plain base and still gets the
    // two edge lines.
    const auto* toning = dynamic_cast<const QBSplitToningPreset*>(&preset);
    if (toning && !toning->gradientColors().empty()) {
        const auto& colours = toning->gradientColors();
        // Running down and to the right at 45 degrees: the ends of the
        // gradient line are the projections of the top-left and bottom-right
        // corners onto it.
        const QPointF centre = inner.center();
        // For 20 × 16 this is 9: the corner (10, 8) from the centre projects onto the diagonal at
        // (9, 9).
        const double half = (inner.width() + inner.height()) / 4.0;
        QLinearGradient gradient(centre - QPointF(half, half), centre + QPointF(half, half));
        // Only the first and last colours are used; a single colour gives an even fill.
        gradient.setColorAt(0, swatchColour(colours.front()));
        gradient.setColorAt(1, swatchColour(colours.back()));
        p.fillRect(inner, gradient);
    }
    p.fillRect(QRectF(3, 3, w - 6, 1), QColor::fromRgbF(1, 1, 1, 0.2));
    p.fillRect(QRectF(3, h - 4, w - 6, 1), QColor::fromRgbF(0, 0, 0, 0.36));
    return image;
}
