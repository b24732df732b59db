/*
 * Supplies the values of the numbered brush presets and registers painters that draw their buttons
 * and dots. registerImages ties the two together: it takes each preset's values once and binds
 * them to a painter, which then draws at whatever size it is handed.
 */
#include "ui/canvas/brush/QBBrushPresets.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "ui/common/QBImageStore.h"

namespace {

constexpr double kCellSide = 40;
constexpr double kPictogramSide = 34;
constexpr int kLargestSize = 270;

void paintCell(QPainter& p, const QSizeF& size, bool on) {
    const QRectF r(0, 0, size.width(), size.height());
    p.fillRect(r, on ? QColor(74, 74, 74) : QColor(46, 46, 46));
    // Without smoothing, and with the half-point inset below, the one-point border lands on whole
    // pixels at ratio 1.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(on ? QColor::fromRgbF(0.8863f, 0.7176f, 0.3725f) : QColor(24, 24, 24), 1));
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void paintPreset(QPainter& p, const QSizeF& size, const QBBrushPresets::Preset& preset) {
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(size.width(), size.height()) - 4;
    // The largest size fills the space left by the margin. In a 34-point picture side is 30, so
    // sizes 75, 150 and 270 give dots about 8.3, 16.7 and 30 wide.
    const double diameter = side * preset.size / kLargestSize;
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double alpha = preset.opacity / 100.0;
    // The hard core shrinks as the softness grows; the rest fades out.
    const double core = std::clamp(1.0 - preset.softness / 100.0, 0.0, 1.0);
    QRadialGradient g(centre, diameter / 2);
    const QColor full = QColor::fromRgbF(0.92f, 0.92f, 0.92f, float(alpha));
    // Keeping the same grey with zero alpha makes the edge fade without shifting in colour.
    QColor clear = full;
    clear.setAlphaF(0);
    g.setColorAt(0, full);
    // A gradient holds one colour per position. At softness 0 the core is 1, and the clear stop at
    // 1 would replace this one and fade the dot from its centre.
    g.setColorAt(std::min(core, 0.999), full);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

}  // namespace

QBBrushPresets::Preset QBBrushPresets::preset(int n) {
    n = std::clamp(n, 1, kCount);
    static constexpr int sizes[3] = {75, 150, 270};
    static constexpr int softness[5] = {0, 25, 75, 0, 25};
    // Preset 8 gives row 1 and column 2, hence size 150, softness 75 and opacity 100.
    const int row = (n - 1) / 5, column = (n - 1) % 5;
    return Preset{sizes[row], softness[column], column < 3 ? 100 : 50};
}

QString QBBrushPresets::imageName(int n) { return QStringLiteral("br_preset_%1").arg(n); }

void QBBrushPresets::registerImages() {
    // The static's initialiser runs on the first call only, so later calls register nothing again.
    static const bool done = [] {
        QBImageStore::registerPainter(QStringLiteral("br_cell"), QSizeF(kCellSide, kCellSide),
                                      [](QPainter& p, const QSizeF& s) { paintCell(p, s, false); });
        QBImageStore::registerPainter(QStringLiteral("br_cell_on"), QSizeF(kCellSide, kCellSide),
                                      [](QPainter& p, const QSizeF& s) { paintCell(p, s, true); });
        for (int n = 1; n <= kCount; ++n) {
            // The painter captures the values by copy because it is used after this loop has
            // ended.
            const Preset values = preset(n);
            QBImageStore::registerPainter(imageName(n), QSizeF(kPictogramSide, kPictogramSide),
                                          [values](QPainter& p, const QSizeF& s) { paintPreset(p, s, values); });
        }
        return true;
    }();
    (void)done;
}
