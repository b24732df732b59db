#pragma once
// The on-canvas handle of the linear gradient tool: a transparent widget laid
// over the fitted picture. It draws the centre line and the two band edges
// across the whole view, turned by the handle's tilt, and a move thumb at the
// handle's origin. The thumb moves the handle, the centre line turns it and
// either edge widens or narrows the band; after each change the handle
// reports (tilt, relative half band height, relative x, relative y) one turn
// of the event loop later, with the values current then.
//
// Coordinates. The handle works in its own points with y growing upwards and
// origin at its bottom-left corner ("view points"). Like the image view under
// it, it may be turned by a quarter about its centre (its frame rotation): its
// view bounds then have the widget's width and height exchanged. The handle's
// own frame is the view turned about the origin o by the tilt:
//   handle -> view: d = p - o, p' = (o.x + d.x c + d.y s, o.y - d.x s + d.y c)
// with s, c the sine and cosine of the tilt, and view -> handle the same with
// those of 2 pi - tilt. In the handle frame the centre line is y = o.y and
// the band edges are y = o.y +- H * relativeHeight (the + and - edges).
//
// Hover follows plain pointer moves (mouse tracking); wheel and gesture
// events are taken and dropped so they never reach the canvas under it.
#include <QWidget>
#include <functional>

#include "platform/foundation/Geometry.h"

class QBGradientControlView : public QWidget {
    Q_OBJECT
public:
    // What the pointer is over, decided by the last plain move.
    enum State : int { StateNone = 0, StateMove = 1, StateRotate = 2, StatePlusEdge = 3, StateMinusEdge = 4 };
    using Callback = std::function<void(double tilt, double relativeHeight, double x, double y)>;

    // Distance (points) within which the thumb, the line and the edges are hit.
    static constexpr double kHitDistance = 15.0;
    // The thumb image drawn at the origin.
    static constexpr char kThumbImageName[] = "move_thumb";

    explicit QBGradientControlView(QWidget* parent = nullptr);
    ~QBGradientControlView() override;

    // Tilt in radians, stored modulo 2 pi. No report.
    void setTilt(double radians);
    double tilt() const { return tilt_; }
    // The origin as fractions of the view's width and height (y from the bottom). No report.
    void setRelativeOrigin(umbrix::Point origin);
    umbrix::Point relativeOrigin() const { return relativeOrigin_; }
    // Half the band's height as a fraction of the view's height. No report.
    void setRelativeHeight(double height);
    double relativeHeight() const { return relativeHeight_; }
    // Tilt 0, origin (0.5, 0.5), height 0.1. No report.
    void reset();
    // Reports the current values now (when a callback is set).
    void sendCallback();
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    const Callback& callback() const { return callback_; }
    // While set, pointer moves change neither the cursor nor the state.
    void setCursorDisabled(bool disabled) { cursorDisabled_ = disabled; }
    bool cursorDisabled() const { return cursorDisabled_; }
    int state() const { return state_; }
    // Whether a report is scheduled for the next turn.
    bool isReportPending() const { return reportPending_; }

    // The turn of the handle with the canvas (degrees; quarter turns).
    void setFrameCenterRotation(double degrees);
    double frameCenterRotation() const { return rotation_; }
    // The view's bounds in view points (W x H).
    umbrix::Size boundsSize() const;
    // Widget points (y down) to view points and back.
    umbrix::Point viewPointForWidgetPoint(QPointF widgetPoint) const;
    QPointF widgetPointForViewPoint(umbrix::Point viewPoint) const;
    // The origin in view points.
    umbrix::Point originInView() const;
    // The two frame maps, about the current origin.
    umbrix::Point handleToView(umbrix::Point p) const;
    umbrix::Point viewToHandle(umbrix::Point p) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // What a plain pointer move at view point `p` does.
    void hoverAt(umbrix::Point p);
    void dragTo(umbrix::Point p);
    void setRotationCursor(umbrix::Point mouse);
    void scheduleReport();

    umbrix::Point relativeOrigin_{0.5, 0.5};
    double tilt_ = 0;
    double tiltSin_ = 0, tiltCos_ = 1;
    double invSin_ = 0, invCos_ = 1;
    double relativeHeight_ = 0.1;
    int state_ = StateNone;
    umbrix::Point lastDragLocation_;
    double lastAngle_ = 0;
    bool cursorDisabled_ = false;
    bool dragging_ = false;
    bool reportPending_ = false;
    double rotation_ = 0;
    Callback callback_;
};
