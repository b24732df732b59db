/*
 * Shows and edits a tilted band over the canvas, given by a centre, a half-height and an angle,
 * with centre and half-height stored as fractions of the view. Pointer positions are turned into
 * view points with y up, and then into handle space, where the tilt is undone and the three lines
 * are level. Hovering picks the part under the pointer and stores it in state_; a press keeps that
 * choice and records an anchor, and each drag step changes the values by it. Drag steps repaint at
 * once but report through one queued callback, while the setters only repaint.
 */
#include "ui/canvas/gradient/QBGradientControlView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "ui/canvas/QBCursors.h"
#include "ui/canvas/ViewSpace.h"
#include "ui/common/QBImageStore.h"

using umbrix::Point;
using umbrix::Size;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// A dark disc with a white ring and four white arrowheads pointing up, down,
// left and right, 26 x 26 points.
void paintMoveThumb(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2, size.height() / 2);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(c, 6.0, 6.0);
    p.setPen(QPen(QColor(0, 0, 0, 160), 0.8));
    p.setBrush(Qt::white);
    for (int k = 0; k < 4; ++k) {
        QTransform t;
        // Applied to a point in reverse order: the head is turned about the origin first and then
        // moved to the centre. For k = 1 the tip (0, -12.5) turns to (12.5, 0) and lands at (25.5,
        // 13), half a point inside the right edge.
        t.translate(c.x(), c.y());
        t.rotate(90.0 * k);
        // The tip 12.5 points out, the base 8 points out.
        QPolygonF head;
        head << QPointF(0, -12.5) << QPointF(-4, -8) << QPointF(4, -8);
        p.drawPolygon(t.map(head));
    }
}

void registerThumb() {
    static const bool done = [] {
        QBImageStore::registerPainter(QString::fromLatin1(QBGradientControlView::kThumbImageName), QSizeF(26, 26),
                                      paintMoveThumb);
        return true;
    }();
    (void)done;
}

}  // namespace

QBGradientControlView::QBGradientControlView(QWidget* parent) : QWidget(parent) {
    registerThumb();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held, and hoverAt() could
    // not choose a part before the press.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("gradientControlView"));
    // Also fills the sines and cosines that both coordinate conversions depend on.
    reset();
}

QBGradientControlView::~QBGradientControlView() = default;

// ---------------------------------------------------------------------------
// Values

void QBGradientControlView::setTilt(double radians) {
    // fmod keeps the sign, so the stored angle lies between -2π and 2π, both excluded, and can be
    // negative: -7 becomes about -0.717.
    tilt_ = std::fmod(radians, kTwoPi);
    tiltSin_ = std::sin(radians);
    tiltCos_ = std::cos(radians);
    // The inverse pair belongs to the angle 2π - radians, which undoes the turn. All four values
    // must change together, or viewToHandle() would no longer reverse handleToView() and hits
    // would miss the drawn lines.
    invSin_ = std::sin(kTwoPi - radians);
    invCos_ = std::cos(kTwoPi - radians);
    update();
}

void QBGradientControlView::setRelativeOrigin(Point origin) {
    relativeOrigin_ = origin;
    update();
}

void QBGradientControlView::setRelativeHeight(double height) {
    relativeHeight_ = height;
    update();
}

void QBGradientControlView::reset() {
    setTilt(0);
    setRelativeOrigin({0.5, 0.5});
    setRelativeHeight(0.1);
}

void QBGradientControlView::sendCallback() {
    if (callback_) callback_(tilt_, relativeHeight_, relativeOrigin_.x, relativeOrigin_.y);
}

void QBGradientControlView::scheduleReport() {
    // Reports within one turn would all carry the values current at its end:
    // one is enough.
    if (reportPending_) return;
    reportPending_ = true;
    // With this object as the context, Qt drops the queued call if the view is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the callback, so that a change made from inside it can queue another
            // report.
            reportPending_ = false;
            sendCallback();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Geometry

void QBGradientControlView::setFrameCenterRotation(double degrees) {
    rotation_ = degrees;
    update();
}

// The view space is built from the current size and rotation on each call, so no conversion can go
// stale after a resize.
Size QBGradientControlView::boundsSize() const { return ViewSpace(QSizeF(size()), rotation_).size(); }

Point QBGradientControlView::viewPointForWidgetPoint(QPointF widgetPoint) const {
    return ViewSpace(QSizeF(size()), rotation_).fromWidget(widgetPoint);
}

QPointF QBGradientControlView::widgetPointForViewPoint(Point viewPoint) const {
    return ViewSpace(QSizeF(size()), rotation_).toWidget(viewPoint);
}

Point QBGradientControlView::originInView() const {
    const Size b = boundsSize();
    return {b.width * relativeOrigin_.x, b.height * relativeOrigin_.y};
}

// Turns a point about the centre by the tilt, clockwise for positive angles as y points up. At a
// tilt of π/2, a point 10 above the centre ends up 10 to its right.
Point QBGradientControlView::handleToView(Point p) const {
    const Point o = originInView();
    const double dx = p.x - o.x, dy = p.y - o.y;
    return {o.x + dx * tiltCos_ + dy * tiltSin_, o.y - dx * tiltSin_ + dy * tiltCos_};
}

// The same formula with the inverse pair: at a tilt of π/2, the point 10 to the right of the
// centre comes back to 10 above it.
Point QBGradientControlView::viewToHandle(Point p) const {
    const Point o = originInView();
    const double dx = p.x - o.x, dy = p.y - o.y;
    return {o.x + dx * invCos_ + dy * invSin_, o.y - dx * invSin_ + dy * invCos_};
}

// ---------------------------------------------------------------------------
// Pointer

void QBGradientControlView::setRotationCursor(Point m) {
    const Point o = originInView();
    // With x as the first argument the angle is counted from straight up and grows clockwise, the
    // same sense as the tilt. Dragging uses the same order, and the two have to agree.
    const double a = std::atan2(m.x - o.x, m.y - o.y);
    const double r = a - rotation_ * kPi / 180.0;
    setCursor(QBCursors::rotationCursor(kTwoPi - r + kPi / 4, devicePixelRatioF()));
}

void QBGradientControlView::hoverAt(Point p) {
    if (!isVisible() || cursorDisabled_) return;
    const Size b = boundsSize();
    if (p.x < 0 || p.y < 0 || p.x > b.width || p.y > b.height) {
        // Outside the bounds the part is cleared, so a press there grabs nothing; the cursor is
        // left as it was.
        state_ = StateNone;
        return;
    }
    const Point o = originInView();
    const Point q = viewToHandle(p);
    const double dy = q.y - o.y;
    const double band = b.height * relativeHeight_;
    // The centre line is tested before the edges, so when the band is so thin that the hit zones
    // overlap, the centre wins. In handle space each test is a plain vertical distance, whatever
    // the tilt.
    if (std::abs(dy) < kHitDistance) {
        // Near the line but also near the centre along it means the thumb; farther out, the line
        // serves as a lever for turning.
        if (std::abs(static_cast<float>(q.x) - static_cast<float>(o.x)) < static_cast<float>(kHitDistance)) {
            setCursor(Qt::OpenHandCursor);
            state_ = StateMove;
        } else {
            setRotationCursor(p);
            state_ = StateRotate;
        }
    } else if (std::abs(dy - band) < kHitDistance) {
        setCursor(Qt::OpenHandCursor);
        state_ = StatePlusEdge;
    } else if (std::abs(dy + band) < kHitDistance) {
        setCursor(Qt::OpenHandCursor);
        state_ = StateMinusEdge;
    } else {
        setCursor(Qt::ArrowCursor);
        state_ = StateNone;
    }
}

void QBGradientControlView::dragTo(Point p) {
    const Size b = boundsSize();
    const double W = b.width, H = b.height;
    const Point o = originInView();
    switch (state_) {
    case StateRotate: {
        const double a = std::atan2(p.x - o.x, p.y - o.y);
        // Only the change of angle is added, so the line doesn't jump to the pointer when the drag
        // starts. A step across the ±π seam, say from 3.1 to -3.1, adds -6.2 instead of about
        // 0.083, which differs by a full turn and gives the same line.
        setTilt(tilt_ + (a - lastAngle_));
        lastAngle_ = a;
        setRotationCursor(p);
        lastDragLocation_ = p;
        break;
    }
    case StateMove: {
        // The drag is divided by the view's size, so an empty view is left alone and nothing is
        // reported.
        if (!(W > 0) || !(H > 0)) return;
        const Point n{relativeOrigin_.x + (p.x - lastDragLocation_.x) / W,
                      relativeOrigin_.y + (p.y - lastDragLocation_.y) / H};
        const Point clamped{std::clamp(n.x, 0.0, 1.0), std::clamp(n.y, 0.0, 1.0)};
        // The anchor moves with what the clamp held back, so the thumb comes
        // back under the same point of the pointer.
        lastDragLocation_ = {p.x - (n.x - clamped.x) * W, p.y - (n.y - clamped.y) * H};
        setRelativeOrigin(clamped);
        break;
    }
    case StatePlusEdge:
    case StateMinusEdge: {
        if (!(W > 0) || !(H > 0)) return;
        const Point q = viewToHandle(p);
        double delta, c;
        if (state_ == StatePlusEdge) {
            // How far the edge has to move outward to reach the pointer, negative when pulled
            // inward. With H = 400, the centre at 200, a half-height of 40 and no tilt, a pointer
            // at 260 gives 20; the centre goes to 210, the half-height to 50, and the lower edge
            // stays at 160.
            delta = q.y - (relativeOrigin_.y + relativeHeight_) * H;
            c = o.y + delta / 2;
        } else {
            delta = (relativeOrigin_.y - relativeHeight_) * H - q.y;
            c = o.y - delta / 2;
        }
        // The other edge stays put: the centre moves half as far, held
        // inside the view.
        const Point m = handleToView({o.x, c});
        const Point N{static_cast<double>(std::clamp(static_cast<float>(m.x), 0.0f, static_cast<float>(W))),
                      static_cast<double>(std::clamp(static_cast<float>(m.y), 0.0f, static_cast<float>(H)))};
        // Measured about the old centre, so it has to come before setRelativeOrigin(). When the
        // clamp changed nothing, it equals c apart from rounding.
        const double cHeld = viewToHandle(N).y;
        relativeHeight_ += (delta - 2 * (cHeld - c)) / (2 * H);
        if (relativeHeight_ < 0) {
            // The edges crossed: the handle turns over.
            relativeHeight_ = -relativeHeight_;
            // Half a turn keeps the grabbed edge under the pointer. In the example above, pulling
            // the upper edge from 240 down to 140 gives a centre of 150 and a half-height of -10;
            // turned over, the plus edge points down and lies at 140, so the drag goes on with the
            // same state.
            setTilt(tilt_ + kPi);
        }
        // Also requests the repaint for the height, which was changed directly and not through its
        // setter.
        setRelativeOrigin({N.x / W, N.y / H});
        lastDragLocation_ = p;
        break;
    }
    default:
        lastDragLocation_ = p;
        // No part is held, so no value changed and no report is due.
        return;
    }
    scheduleReport();
}

void QBGradientControlView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPointForWidgetPoint(event->position());
    if (dragging_ && (event->buttons() & Qt::LeftButton)) dragTo(p);
    else if (!(event->buttons() & Qt::LeftButton)) hoverAt(p);
    event->accept();
}

void QBGradientControlView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const Point p = viewPointForWidgetPoint(event->position());
    const Point o = originInView();
    dragging_ = true;
    // Relies on the part chosen by the last hover; the press does no hit test of its own.
    switch (state_) {
    case StateMove:
    case StatePlusEdge:
    case StateMinusEdge:
        setCursor(Qt::ClosedHandCursor);
        lastDragLocation_ = p;
        break;
    case StateRotate:
        // Starting from the press angle makes the first drag step turn by the pointer's own
        // movement only.
        lastAngle_ = std::atan2(p.x - o.x, p.y - o.y);
        break;
    default:
        break;
    }
}

void QBGradientControlView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    if (state_ == StateMove || state_ == StatePlusEdge || state_ == StateMinusEdge) setCursor(Qt::OpenHandCursor);
}

void QBGradientControlView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // During a drag the part is kept, so the pointer can leave the view and the drag still
    // continues.
    if (!cursorDisabled_ && !dragging_) state_ = StateNone;
}

void QBGradientControlView::wheelEvent(QWheelEvent* event) {
    // Never to the canvas under the handle.
    event->accept();
}

bool QBGradientControlView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Accepted and reported as handled, so gestures and touches stop here like the wheel and
        // don't travel on to the parent.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

// ---------------------------------------------------------------------------
// Drawing

void QBGradientControlView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ViewSpace space(QSizeF(size()), rotation_);
    const Size b = space.size();
    const double W = b.width, H = b.height;
    // Draw in the view's points, y down from its top.
    p.setTransform(space.canvasToWidget());
    // A line at a whole point lies on the boundary between two pixel rows; it
    // is drawn half a point up and right so an upright one covers one row.
    auto toPainter = [H](Point v) { return QPointF(v.x + 0.5, H - v.y - 0.5); };
    const Point o = originInView();
    // The centre line and both edges, level in handle space; handleToView() tilts them when they
    // are drawn, so the picture and the hit test share one geometry.
    const double ys[3] = {o.y, o.y + H * relativeHeight_, o.y - H * relativeHeight_};
    // The lines run two widths past each side, to have length to spare once they are tilted; the
    // painter clips the rest.
    const double x0 = -2 * W, x1 = 3 * W;
    const QPen white(Qt::white, 1.0);
    const QPen shade(QColor::fromRgbF(0, 0, 0, 0.2f), 1.0);
    for (double y : ys) {
        p.setPen(white);
        p.drawLine(toPainter(handleToView({x0, y})), toPainter(handleToView({x1, y})));
        p.setPen(shade);
        // The shades are offset in handle space, so they stay one point to either side of the
        // white line at every tilt.
        for (double off : {-1.0, 1.0})
            p.drawLine(toPainter(handleToView({x0, y + off})), toPainter(handleToView({x1, y + off})));
    }
    // The thumb, not turned with the tilt.
    const QPixmap thumb = QBImageStore::named(QString::fromLatin1(kThumbImageName), devicePixelRatioF());
    if (!thumb.isNull()) {
        const QSizeF ts = thumb.deviceIndependentSize();
        // Rounded down to whole points, so the thumb doesn't sit at a fraction of a point, where
        // smoothing would blur it.
        const double left = std::floor(o.x - ts.width() / 2);
        const double bottom = std::floor(static_cast<float>(o.y - ts.height() / 2));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The target is in points and the source in the pixmap's own pixels. The bottom edge is
        // turned into a top edge for the painter: with H = 400, a centre at 200 and a 26-point
        // thumb, bottom is 187 and so is the top.
        p.drawPixmap(QRectF(QPointF(left, H - bottom - ts.height()), ts), thumb, QRectF(thumb.rect()));
    }
}
