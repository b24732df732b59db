// Gallery target "brush-cursor": the drawn brush cursor at its size and
// enlarged four times, over dark and light grounds.
//   --diameter D (points, default 60), --softness S (0..100, default 50),
//   --erase, --adjust (the arrows of a brush control being dragged)
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "../GalleryCaption.h"
#include "ui/canvas/brush/QBBrushCursor.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Draws one brush cursor four times, at its own size and enlarged, on a dark and a light ground.
// The options are read first, the cursor image is made once from them, and tile paints that image
// onto a coloured ground inside a label. Numbers are held to a range here: a diameter of 1000
// becomes 400, while missing, unreadable or non-finite text gives the fallback of 60.
double number(const QBGalleryContext& context, const char* name, double fallback, double min, double max) {
    bool ok = false;
    const double v = context.option(QString::fromLatin1(name)).toDouble(&ok);
    return ok && std::isfinite(v) ? std::clamp(v, min, max) : fallback;
}

// Works in device-independent points, so a high-density cursor keeps its intended size. The extra
// 20 pixels are a border of 10 on either side: a 64-point cursor at zoom 4 takes 256 pixels in a
// 276-pixel image.
QLabel* tile(const QImage& cursor, int zoom, const QColor& ground) {
    const QSizeF points = cursor.deviceIndependentSize() * zoom;
    QImage out(QSize(int(points.width()) + 20, int(points.height()) + 20), QImage::Format_ARGB32_Premultiplied);
    out.fill(ground);
    {
        // The inner scope ends the painter before the image is converted to a pixmap below.
        QPainter p(&out);
        // Without smoothing, the enlarged copy shows the cursor's own pixels as hard-edged blocks
        // instead of blurring them.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(QPointF(10, 10), points), cursor);
    }
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(out));
    return l;
}

// An absent option reads as "0" and is off; other text turns the flag on, even "false".
bool flag(const QBGalleryContext& context, const char* name) {
    return context.option(QString::fromLatin1(name), QStringLiteral("0")) != QLatin1String("0");
}

QWidget* makeBrushCursor(const QBGalleryContext& context) {
    const double d = number(context, "diameter", 60, 2, 400);
    const double s = number(context, "softness", 50, 0, 100);
    const bool erase = flag(context, "erase"), adjust = flag(context, "adjust");
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("brush-cursor"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(10, 10, 10, 8);
    auto* grid = new QGridLayout;
    const QImage image = QBBrushCursor::image(d, s, erase, adjust, 1);
    // Large cursors are enlarged less to keep the sheet manageable: a diameter of 400 spans about
    // 800 points at zoom 2, where zoom 4 would need 1600.
    const int zoom = d <= 100 ? 4 : 2;
    for (int col = 0; col < 2; ++col) {
        const QColor ground = col == 0 ? QColor(38, 38, 38) : QColor(200, 200, 200);
        // Row 0 holds the real size and row 1 the enlargement, with one ground per column.
        grid->addWidget(tile(image, 1, ground), 0, col, Qt::AlignCenter);
        grid->addWidget(tile(image, zoom, ground), 1, col, Qt::AlignCenter);
    }
    layout->addLayout(grid);
    layout->addWidget(galleryCaption(
        QStringLiteral("diameter %1, softness %2, %3%4; at 1x and %5x; the largest real cursor here is %6 px")
            .arg(d)
            .arg(s)
            .arg(erase ? QStringLiteral("erase") : QStringLiteral("paint"))
            .arg(adjust ? QStringLiteral(", adjusting") : QString())
            .arg(zoom)
            .arg(QBBrushCursor::largestCursorSize())));
    return root;
}

QBGalleryRegistrar registrar({QStringLiteral("brush-cursor"),
                              QStringLiteral("the brush cursor: rings, softness ring and the paint or erase mark"),
                              makeBrushCursor, nullptr,
                              {QStringLiteral("diameter"), QStringLiteral("softness"), QStringLiteral("erase"),
                               QStringLiteral("adjust")}});

}  // namespace
