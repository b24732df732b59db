/*
 * Supplies frame pictures either from the shared image store or by painting them on transparent
 * pixmaps. The selected tile is built on top of the normal preview, so both follow the same rules
 * for empty frames and absent images. Sizes are in points and the ratio argument turns them into
 * device pixels.
 */
#include "ui/panels/pickers/QBFrameImages.h"

#include <QPainter>
#include <QPen>
#include <mutex>

#include "effects/frames/QBFrame.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBText.h"

namespace {

// The empty frame's pictogram: a thin dashed square, drawn.
void registerEmptyPictogram() {
    // Lets frameImage call this each time while the painter is registered once per process, even
    // with several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        QBImageStore::registerPainter(
            QStringLiteral("frame_1"), QSizeF(QBFrameImages::kPictogramSide, QBFrameImages::kPictogramSide),
            [](QPainter& p, const QSizeF& s) {
                p.setRenderHint(QPainter::Antialiasing);
                QPen pen(QColor(150, 150, 150), 1.0, Qt::DashLine);
                p.setPen(pen);
                // The half-point inset centres the 1-point pen on whole pixels at ratio 1: on the
                // 40-point side the square runs from 4.5 to 35.5.
                p.drawRect(QRectF(QPointF(4.5, 4.5), s - QSizeF(9, 9)));
            });
    });
}

// Rounds to the nearest device pixel, so 68 points at ratio 1.25 give 85. Setting the ratio lets
// callers paint in points, and the fill is required because a new QPixmap has undefined contents.
QPixmap blankPixmap(double side, qreal ratio) {
    QPixmap pixmap(int(side * ratio + 0.5), int(side * ratio + 0.5));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPixmap QBFrameImages::noFrameTile(qreal ratio) {
    QPixmap pixmap = blankPixmap(kPreviewSide, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, kPreviewSide, kPreviewSide);
    p.fillRect(r.adjusted(1, 1, -1, -1), QColor(58, 58, 58));
    p.setPen(QPen(QColor(96, 96, 96), 1.0));
    p.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
    p.setPen(QColor(200, 200, 200));
    QFont font = QBFonts::roboto(12);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, QBText::localized(QStringLiteral("No\nFrame")));
    return pixmap;
}

QPixmap QBFrameImages::previewImage(const QBFrame& frame, qreal ratio) {
    // Tested before the name lookup, so an empty frame gets the drawn tile whatever its preview
    // name is.
    if (frame.isEmpty()) return noFrameTile(ratio);
    const auto name = frame.previewImageName();
    if (!name || !QBImageStore::hasImageNamed(QString::fromStdString(*name))) return {};
    return QBImageStore::named(QString::fromStdString(*name), ratio);
}

QPixmap QBFrameImages::selectedPreviewImage(const QBFrame& frame, qreal ratio) {
    const QPixmap preview = previewImage(frame, ratio);
    // Without a preview there is no border either, so the button stays blank in both states.
    if (preview.isNull()) return {};
    QPixmap pixmap = blankPixmap(kPreviewSide, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, kPreviewSide, kPreviewSide);
    // The source rectangle is in the preview's own pixels, so an image of any size is scaled to
    // fill the tile.
    p.drawPixmap(r, preview, QRectF(preview.rect()));
    // Insetting by half the pen width keeps the whole 2-point stroke inside the tile; drawn on the
    // edge, its outer half would be clipped.
    const double half = kSelectionBorder / 2.0;
    p.setPen(QPen(selectionBorderColor(), kSelectionBorder, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawRect(r.adjusted(half, half, -half, -half));
    return pixmap;
}

QPixmap QBFrameImages::frameImage(const QBFrame& frame, qreal ratio) {
    // Must come before the lookup, or "frame_1" might not yet be known to the store.
    registerEmptyPictogram();
    const QString name = QString::fromStdString(frame.frameImageName());
    if (!QBImageStore::hasImageNamed(name)) return {};
    return QBImageStore::named(name, ratio);
}
