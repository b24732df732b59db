#pragma once
// The interactive editor of one tone curve.
//
// The curve is shown over a fixed square area, shaped by knots (points of the
// unit square the curve passes through) and by three adjusters on a strip
// below the area: the black point (left), the power point (middle) and the
// white point (right). The view keeps its own knot list and power, builds a
// QBToneCurve from them on demand and samples it into a 1000-element table
// for drawing. Every edit made with the pointer ends with the control's
// action; the view knows nothing of effects, parameters or undo.
//
// Geometry is bottom-up (y grows upwards, origin at the lower left of the
// view): the fixed rectangles, hit tests and moves below all use these
// coordinates. Pointer positions are converted once (y = height - y), and
// drawing goes through one flipping transform (images are drawn into flipped
// rectangles so they stay upright).
//
// Knots given from outside (a stored curve, `setKnots`) are first put into a
// working form: non-finite points dropped, points clamped into 0..1 and
// sorted by x, exact duplicates merged, at most 10 (both ends and the first
// eight inner ones), at least the two ends ((0, 0) and (1, 1) when fewer
// remain). A well-formed list is taken unchanged. Every division by a span
// is guarded, so no edit ever writes a non-finite knot.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "ui/common/QBControl.h"

class QBToneCurve;
class QBToneCurveTable;

class QBCurveView : public QBControl {
    Q_OBJECT
public:
    static constexpr int kNotFound = -1;
    static constexpr int kMaxKnots = 10;
    // Elements of the table the curve is drawn from.
    static constexpr int kTableElements = 1000;
    // Least distance, in relative x, of the end points from the power point.
    static constexpr double kPowerMargin = 0.08;
    // A knot released this far outside the curve area is removed.
    static constexpr double kRemovalMargin = 15.0;
    // Half the side of a knot's hit square (17 x 17 points).
    static constexpr double kKnotHitHalf = 8.0;
    // The smallest size the geometry needs.
    static constexpr int kMinimumWidth = 180;
    static constexpr int kMinimumHeight = 190;

    // The names of the interface images the view draws; an empty name (or
    // one the image store lacks) draws the fallback shape.
    struct ImageNames {
        QString background = QStringLiteral("histogram_back");
        QString dot = QStringLiteral("histogram_dot");
        QString track = QStringLiteral("slider_center");
        QString left = QStringLiteral("histogram_slider_thumb_black");
        QString middle = QStringLiteral("histogram_slider_thumb_grey");
        QString right = QStringLiteral("histogram_slider_thumb_white");
    };

    explicit QBCurveView(QWidget* parent = nullptr);
    ~QBCurveView() override;

    QSize sizeHint() const override { return {kMinimumWidth, kMinimumHeight}; }

    // ---- Curve ----
    // Takes the curve's power and (a working copy of) its points; null drops
    // the knots (the default pair comes back on next use) and sets power 0.
    // Sends no action.
    void setToneCurve(std::shared_ptr<const QBToneCurve> curve);
    // The cached curve, or a new one of the knots and the power (then cached).
    std::shared_ptr<const QBToneCurve> toneCurve();
    // The cached table, or the curve sampled at kTableElements (then cached).
    std::shared_ptr<const QBToneCurveTable> curveTable();

    // The knots in relative coordinates, sorted by x; (0, 0) and (1, 1) when
    // none were given.
    const std::vector<umbrix::Point>& knots() const;
    void setKnots(const std::vector<umbrix::Point>& knots);
    double power() const { return power_; }
    // Remaps the inner knots' x from the old power to the new one; equal or
    // non-finite values change nothing, others are clamped into 0..1. Sends
    // no action.
    void setPower(double power);

    int activeKnotIndex() const { return activeKnotIndex_; }
    void setActiveKnotIndex(int index) { activeKnotIndex_ = index; }
    int activeAdjusterIndex() const { return activeAdjusterIndex_; }
    void setActiveAdjusterIndex(int index) { activeAdjusterIndex_ = index; }
    int lastCreatedKnotIndex() const { return lastCreatedKnotIndex_; }
    void setLastCreatedKnotIndex(int index) { lastCreatedKnotIndex_ = index; }
    bool isDragging() const { return dragging_; }

    // An invalid colour draws white.
    QColor curveColor() const { return curveColor_; }
    void setCurveColor(const QColor& color);
    const ImageNames& imageNames() const { return imageNames_; }
    void setImageNames(const ImageNames& names);

    // ---- Geometry (bottom-up view points) ----
    static QRectF curveBounds() { return {9, 22, 162, 159}; }
    static QRectF adjustersBounds() { return {9, 3, 162, 16}; }
    // Point-in-rectangle with the left and bottom edges inside, the right and
    // top edges outside.
    static bool rectContains(const QRectF& r, const QPointF& p);
    // x0 + round(rx (w - 1)), y0 + round(ry (h - 1)), halves away from zero.
    static QPointF convertRelativePoint(const umbrix::Point& r, const QRectF& rect);
    // (x - x0) / (w - 1), (y - y0) / (h - 1), not clamped.
    static umbrix::Point convertPoint(const QPointF& p, const QRectF& rect);

    QRectF rectForAdjusterIndex(int index) const;
    // The image name of adjuster 0, 1 or 2 (empty for any other index).
    QString adjusterImageAtIndex(int index) const;
    int knotIndexAtPoint(const QPointF& p) const;
    int adjusterIndexAtPoint(const QPointF& p) const;

    // ---- Edits ----
    // The index of the new knot, or kNotFound.
    int addKnot(const QPointF& p);
    void resetKnotAtIndex(int index);
    void moveActiveKnotToPoint(const QPointF& p);
    void moveActiveAdjusterToPointX(double x);
    // Drops the caches, redraws and sends the action.
    void performChanges();

    // ---- Pointer (bottom-up view points) ----
    // What a press, a drag step and a release do; the mouse events of a
    // widget that is enabled come here (a double click as a press with count 2).
    void press(const QPointF& p, int clickCount);
    void drag(const QPointF& p);
    void release(const QPointF& p);

    // The view point of a widget position, and back.
    QPointF toViewPoint(const QPointF& widgetPos) const { return {widgetPos.x(), height() - widgetPos.y()}; }
    QPointF toWidgetPoint(const QPointF& viewPoint) const { return {viewPoint.x(), height() - viewPoint.y()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<umbrix::Point>& mutableKnots();
    void dropCaches();
    QSizeF imageSize(const QString& name) const;
    // A rectangle in view points as a widget rectangle.
    QRectF toWidgetRect(const QRectF& r) const;

    bool dragging_ = false;
    bool pressed_ = false;
    std::shared_ptr<const QBToneCurve> toneCurve_;
    QColor curveColor_;
    ImageNames imageNames_;
    double power_ = 0.5;
    mutable std::vector<umbrix::Point> knots_;
    int activeKnotIndex_ = kNotFound;
    int activeAdjusterIndex_ = kNotFound;
    int lastCreatedKnotIndex_ = kNotFound;
    std::shared_ptr<const QBToneCurveTable> curveTable_;
};
