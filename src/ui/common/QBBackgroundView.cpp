/*
 * Paints a background in layers and turns mouse presses into context-menu requests or window
 * moves. The setters store state and most schedule a repaint; paintEvent then draws from the
 * stored fields, loading named images as it needs them. Placement of the single image is worked
 * out in bottom-up layout coordinates by destinationRect and converted just before drawing.
 */
#include "ui/common/QBBackgroundView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBImageStore.h"

QBBackgroundView::QBBackgroundView(QWidget* parent) : QWidget(parent) {}

void QBBackgroundView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void QBBackgroundView::setBackgroundImage(const QPixmap& image) {
    // Cache keys are compared, not pixels: a copy of the same pixmap is ignored, while an equal
    // picture loaded separately counts as new.
    if (backgroundImage_.cacheKey() == image.cacheKey() && backgroundImage_.isNull() == image.isNull()) return;
    backgroundImage_ = image;
    update();
}

void QBBackgroundView::setPatternImageName(const QString& name) {
    // Qt treats a null and an empty string as equal, so the null check tells them apart.
    if (patternImageName_ == name && patternImageName_.isNull() == name.isNull()) return;
    patternImageName_ = name;
    update();
}

void QBBackgroundView::setContentMode(int mode) {
    if (contentMode_ == mode) return;
    // The two notification calls must enclose the assignment; the early return above keeps an
    // unchanged mode from notifying.
    willChange("contentMode");
    contentMode_ = mode;
    didChange("contentMode");
    if (!backgroundImage_.isNull()) update();
}

// For bounds 200 x 100 and an image 50 x 50 the scales are 4 and 2. Mode 1 takes 2, giving 100 x
// 100 at (50, 0); mode 2 takes 4, giving 200 x 200 at (0, -50). Other modes, or an image without
// area, fill the bounds, which also avoids a division by zero.
umbrix::Rect QBBackgroundView::destinationRect(const umbrix::Size& bounds, const umbrix::Size& image, int mode) {
    double w = bounds.width, h = bounds.height;
    if ((mode == 1 || mode == 2) && image.width > 0 && image.height > 0) {
        const double sx = bounds.width / image.width, sy = bounds.height / image.height;
        const double s = mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        w = image.width * s;
        h = image.height * s;
    }
    // Halves round away from zero.
    const double x = std::round((bounds.width - w) / 2.0);
    const double y = std::round((bounds.height - h) / 2.0);
    return umbrix::Rect(x, y, w, h);
}

void QBBackgroundView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect dirty = e->rect();
    // 1. Tiled image, only without a colour.
    if (!backgroundColor_.isValid() && !patternImageName_.isEmpty()) {
        const QPixmap tile = QBImageStore::named(patternImageName_, devicePixelRatioF());
        if (!tile.isNull()) {
            p.save();
            // Tile height in points, not pixels. For a view 100 high and a tile of 30, the origin
            // below becomes 10 - 30 = -20, so tile edges fall at 10, 40, 70 and exactly 100, the
            // bottom.
            const int tileH = int(std::lround(tile.height() / tile.devicePixelRatio()));
            if (drawPatternToImage_) {
                // Tiles start at the view's lower-left corner.
                p.setBrushOrigin(0, tileH > 0 ? height() % tileH - tileH : 0);
            } else {
                // The window's phase: tiles start at its lower-left corner.
                const QWidget* w = window();
                // Taking the window's corner in this view's coordinates makes the tiles of
                // neighbouring views join without a seam.
                const QPoint bottomLeft = mapFrom(w, QPoint(0, w->height()));
                p.setBrushOrigin(bottomLeft - QPoint(0, tileH));
            }
            p.fillRect(dirty, QBrush(tile));
            p.restore();
        }
    }
    // 2. Colour.
    if (backgroundColor_.isValid()) p.fillRect(dirty, backgroundColor_);
    // 3. Selection frame.
    if (drawsSelectionFrame_) {
        // A 1-point line centred 0.5 inside the bounds: exactly the outer point
        // of each side, at any pixel ratio.
        const QColor c = QBColors::selectionFrame();
        // The vertical sides start at 1 and are h - 2 high, so the corners are painted once.
        const qreal w = width(), h = height();
        p.fillRect(QRectF(0, 0, w, 1), c);
        p.fillRect(QRectF(0, h - 1, w, 1), c);
        p.fillRect(QRectF(0, 1, 1, h - 2), c);
        p.fillRect(QRectF(w - 1, 1, 1, h - 2), c);
    }
    // 4. Single image.
    if (backgroundImage_.isNull() && !backgroundImageName_.isEmpty()) {
        // A loaded image is kept in backgroundImage_, so the name is looked up only while there is
        // no image; a failed load is tried again at the next paint.
        const QPixmap loaded = QBImageStore::named(backgroundImageName_, devicePixelRatioF());
        if (!loaded.isNull()) backgroundImage_ = loaded;
    }
    if (!backgroundImage_.isNull()) {
        // Dividing by the ratio gives points: 200 pixels at ratio 2 lay out as 100. The source
        // rectangle in drawPixmap stays in pixels.
        const qreal r = backgroundImage_.devicePixelRatio();
        const umbrix::Rect dest = destinationRect(umbrix::Size{double(width()), double(height())},
                                                  umbrix::Size{backgroundImage_.width() / r, backgroundImage_.height() / r},
                                                  contentMode_);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawPixmap(QBCoordinates::toWidget(dest, height()), backgroundImage_, QRectF(backgroundImage_.rect()));
    }
}

void QBBackgroundView::mousePressEvent(QMouseEvent* e) {
    const bool rightClick = e->button() == Qt::RightButton ||
                            (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier));
    if (rightClick) {
        const QPoint pos = e->position().toPoint();
        Q_EMIT rightMouseDown(pos);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, e->globalPosition().toPoint(), e->modifiers());
        QCoreApplication::sendEvent(this, &menu);
        e->accept();
        return;
    }
    // Control-clicks have already returned above, so they cannot start a move. Without a native
    // window handle the press goes to the base class.
    if (canMoveWindow_ && e->button() == Qt::LeftButton && (window()->windowFlags() & Qt::FramelessWindowHint)) {
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
            e->accept();
            return;
        }
    }
    QWidget::mousePressEvent(e);
}
