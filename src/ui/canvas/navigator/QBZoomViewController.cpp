/*
 * Builds the navigator panel when it is first needed and keeps its thumbnail, slider and label in
 * step with the values its owner sets. User input flows the other way: outline drags and slider
 * moves go to the delegate, the close button to closeCallback. Scales are held in percent, while
 * the setters and the delegate use fractions. showInCanvas makes the panel a child of the canvas
 * and hideFromCanvas stores its place and releases it. In between, the owner has to call
 * canvasResized with the canvas's old size, because resizes are not watched here.
 */
#include "ui/canvas/navigator/QBZoomViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

#include "imaging/QBImage.h"
#include "platform/foundation/Settings.h"
#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBDisplayProfile.h"
#include "ui/canvas/navigator/QBZoomView.h"
#include "ui/canvas/navigator/QBZoomViewControllerDelegate.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBText.h"
#include "ui/panels/slider/QBSlider.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// The panel as built, bottom-up.
const Rect kZoomViewFrame(10, 38, 200, 140);
const Rect kCloseFrame(198, 182, 16, 16);
const Rect kPercentFrame(12, 182, 100, 16);
const Rect kSliderFrame(6, 8, 208, 22);

void registerCloseImages() {
    // Both images are registered together, so finding the first one stands for both.
    if (QBImageStore::hasImageNamed(QStringLiteral("zoom_view_close"))) return;
    // An "x" in a circle; brighter under the pointer.
    auto cross = [](bool over) {
        return [over](QPainter& p, const QSizeF& size) {
            p.setRenderHint(QPainter::Antialiasing, true);
            const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
            p.setPen(Qt::NoPen);
            p.setBrush(over ? QColor(235, 235, 235) : QColor(120, 120, 120));
            p.drawEllipse(r);
            QPen pen(QColor(30, 30, 30), 1.6);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const double d = size.width() * 0.3;
            const QPointF c = r.center();
            p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
            p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
        };
    };
    QBImageStore::registerPainter(QStringLiteral("zoom_view_close"), QSizeF(16, 16), cross(false));
    QBImageStore::registerPainter(QStringLiteral("zoom_view_close_over"), QSizeF(16, 16), cross(true));
}

// Exchanges width and height around a fixed centre: (10, 38, 200, 140) becomes (40, 8, 140, 200).
// Applying it twice gives the first frame back, which setOrientation relies on.
Rect swappedAboutCentre(const Rect& f) {
    return Rect(f.minX() + (f.width() - f.height()) / 2, f.minY() + (f.height() - f.width()) / 2, f.height(),
                f.width());
}

void setFrameOf(QWidget* w, const Rect& r) {
    // The conversion uses the parent's height at this moment, so the panel must have its final
    // size before its children are placed.
    w->setGeometry(QBCoordinates::toWidgetRect(r, w->parentWidget() ? w->parentWidget()->height() : 0));
}

// The panel's background: a dark rounded plate.
class NavigatorPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QColor(0, 0, 0, 160));
        p.setBrush(QColor(38, 38, 38));
        // The half-point inset centres the 1-point border on the pixels, which keeps its straight
        // edges sharp under antialiasing.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

}  // namespace

QBZoomViewController::QBZoomViewController(QObject* parent) : QObject(parent) {}

QBZoomViewController::~QBZoomViewController() {
    // A panel inside a canvas is that canvas's child and is deleted with it; without a parent it
    // has to be freed here.
    if (view_ && !view_->parentWidget()) delete view_;
}

QWidget* QBZoomViewController::view() {
    if (!view_) loadView();
    return view_;
}

void QBZoomViewController::loadView() {
    registerCloseImages();
    view_ = new NavigatorPanel;
    view_->setObjectName(QStringLiteral("zoomNavigator"));
    view_->resize(kPanelWidth, kPanelHeight);
    view_->setCursor(Qt::ArrowCursor);
    // A destroyed panel (its canvas went away) is forgotten.
    connect(view_, &QObject::destroyed, this, [this] {
        // The children die with the panel, so their pointers are cleared too. The next view() call
        // then builds a new panel with the stored scale and limits.
        view_ = nullptr;
        closeButton_ = nullptr;
        zoomView_ = nullptr;
        scaleSlider_ = nullptr;
        percentLabel_ = nullptr;
    });

    zoomView_ = new QBZoomView(view_);
    zoomView_->setObjectName(QStringLiteral("zoomView"));
    zoomView_->callback = [this](Point offset) {
        // The delegate is looked up at each drag step, so it may be set, changed or cleared after
        // the panel is built.
        if (delegate_) delegate_->zoomViewControllerDidMoveRegionBy(this, offset);
    };
    zoomFrame_ = kZoomViewFrame;
    placeZoomView();

    closeButton_ = new QBButton(view_);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setBehavior(QBAbstractButton::Momentary);
    closeButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("zoom_view_close"), 2.0));
    closeButton_->setAction([this](QBAbstractButton*) { close(); });
    // Brings the pointer's Enter and Leave events to eventFilter, which swaps the button's image.
    closeButton_->installEventFilter(this);
    setFrameOf(closeButton_, kCloseFrame);

    percentLabel_ = new QLabel(view_);
    percentLabel_->setObjectName(QStringLiteral("percentLabel"));
    percentLabel_->setFont(QBFonts::roboto(11));
    QPalette pal = percentLabel_->palette();
    pal.setColor(QPalette::WindowText, QBColors::white(210));
    percentLabel_->setPalette(pal);
    setFrameOf(percentLabel_, kPercentFrame);

    scaleSlider_ = new QBSlider(QRect(0, 0, int(kSliderFrame.width()), int(kSliderFrame.height())), view_);
    scaleSlider_->setObjectName(QStringLiteral("scaleSlider"));
    scaleSlider_->setMaxValue(max_);
    scaleSlider_->setMinValue(min_);
    scaleSlider_->setValue(scale_);
    scaleSlider_->setLabel(QBText::localized(QStringLiteral("Zoom")));
    scaleSlider_->setShowsPlusSign(false);
    scaleSlider_->setShowsNotch(false);
    // Connected after the initial value is set, so filling in the slider cannot reach the
    // delegate.
    scaleSlider_->setTarget(this, &QBZoomViewController::scaleSliderValueDidChange);
    scaleSlider_->maximizeSliderRange();
    setFrameOf(scaleSlider_, kSliderFrame);
    updatePercentLabel();
}

// Gives the zoom view its unturned size and its angle, and the widget the box those turned bounds
// cover. For orientation 6 the frame is already exchanged to (40, 8, 140, 200); exchanging it
// again gives the widget (10, 38, 200, 140), which the 140 x 200 bounds fill after their quarter
// turn.
void QBZoomViewController::placeZoomView() {
    const double angle = rotationForOrientation(orientation_);
    zoomView_->setBoundsSize(zoomFrame_.size);
    zoomView_->setRotation(angle);
    // On screen the turned bounds fill their turned box.
    const bool quarter = angle == 90 || angle == 270;
    setFrameOf(zoomView_, quarter ? swappedAboutCentre(zoomFrame_) : zoomFrame_);
}

// The degrees are counter-clockwise, as QBZoomView takes them, so 270 shows as a quarter turn
// clockwise. Values not listed, 0 included, leave the thumbnail unturned.
double QBZoomViewController::rotationForOrientation(int orientation) {
    switch (orientation) {
    case 3: return 180;
    case 6: return 270;
    case 8: return 90;
    default: return 0;
    }
}

// A missing thumbnail, or one that yields no bytes, passes a null image on: the zoom view then
// records the size but draws nothing.
void QBZoomViewController::setPreviewImage(const std::shared_ptr<QBImage>& thumbnail, Size originalSize) {
    view();
    QImage image;
    umbrix::PreviewBytes bytes;
    if (thumbnail && bytes.assign(thumbnail.get()) && !bytes.empty()) {
        // The monitor's colours, looked up once for this thumbnail.
        const std::vector<std::uint8_t> profile = QBDisplayProfile(zoomView_).bytes();
        // The lookup outlives the thumbnail and is rebuilt only when the profile's bytes differ
        // from those it was built from.
        if (!lut_ || profile != lutProfile_) {
            lut_ = std::make_unique<umbrix::DisplayLut>(umbrix::DisplayLut::build(profile));
            lutProfile_ = profile;
        }
        const int w = int(bytes.width()), h = int(bytes.height());
        image = QImage(w, h, QImage::Format_RGB32);
        const std::uint8_t* src = bytes.data();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Rows follow each other without padding: in a thumbnail 100 pixels wide, pixel
                // (2, 1) starts at byte (100 + 2) * 4 = 408. Widening y first keeps the product
                // from overflowing an int. The alpha byte is skipped, as the target format is
                // opaque.
                const std::uint8_t* px = src + (std::size_t(y) * w + x) * 4;  // A, R, G, B
                if (lut_->managed()) {
                    // The lookup takes components from 0 to 1, but its results are used on the 0
                    // to 255 scale, so they are rounded and not multiplied.
                    const auto c = lut_->sample(px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f);
                    row[x] = qRgb(int(std::lround(c[0])), int(std::lround(c[1])), int(std::lround(c[2])));
                } else {
                    row[x] = qRgb(px[1], px[2], px[3]);
                }
            }
        }
    }
    zoomView_->setImage(image, originalSize);
}

void QBZoomViewController::setMinScale(double minScale, double maxScale, double currentScale) {
    // Stored even without a panel, because loadView fills the slider from these fields. Scales of
    // 0.25, 3 and 1 become 25, 300 and 100.
    min_ = minScale * 100;
    max_ = maxScale * 100;
    scale_ = currentScale * 100;
    if (scaleSlider_) {
        scaleSlider_->setMaxValue(max_);
        scaleSlider_->setMinValue(min_);
        scaleSlider_->setValue(scale_);
    }
    updatePercentLabel();
}

void QBZoomViewController::setScale(double scale) {
    if (scale * 100 == scale_) return;
    scale_ = scale * 100;
    if (scaleSlider_) scaleSlider_->setValue(scale_);
    updatePercentLabel();
}

void QBZoomViewController::setVisibleRegion(Rect region) {
    // The region is kept in the zoom view and not here, so the panel has to exist even if it has
    // not been shown.
    view();
    zoomView_->setRealRegion(region);
}

void QBZoomViewController::setOrientation(int orientation) {
    view();
    // Undo the exchange of the previous orientation, then apply the new one.
    if (orientation_ == 6 || orientation_ == 8) zoomFrame_ = swappedAboutCentre(zoomFrame_);
    orientation_ = orientation;
    // From 6 to 8 the two exchanges cancel out and the frame stays (40, 8, 140, 200). From 6 to 3
    // only the first one runs, which restores (10, 38, 200, 140).
    if (orientation_ == 6 || orientation_ == 8) zoomFrame_ = swappedAboutCentre(zoomFrame_);
    placeZoomView();
}

void QBZoomViewController::clear() {
    // Does not build the panel, since without one there is no thumbnail to drop.
    if (zoomView_) zoomView_->clear();
}

void QBZoomViewController::setCloseMode(bool over) {
    if (!closeButton_) return;
    closeButton_->setNormalStateImage(
        QBImageStore::named(over ? QStringLiteral("zoom_view_close_over") : QStringLiteral("zoom_view_close"), 2.0));
}

void QBZoomViewController::close() {
    if (!closeCallback) return;
    // After the button's action has returned.
    QPointer<QBZoomViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        // The callback may have been cleared between the click and this later turn of the event
        // loop.
        if (!self || !self->closeCallback) return;
        self->closeCallback();
        // The callback may have destroyed this controller or its panel, so both are checked again.
        // A panel it took out of the canvas gets the plain image back, in case no Leave event
        // arrived to do so.
        if (self && self->view_ && !self->view_->parentWidget()) self->setCloseMode(false);
    });
}

void QBZoomViewController::scaleSliderValueDidChange(QBSlider* slider) {
    // Stored before the report: if the owner answers a move to 150 with setScale(1.5), that call
    // finds 150 in place and returns at once.
    scale_ = slider->value();
    updatePercentLabel();
    if (delegate_) delegate_->zoomViewControllerDidChangeScale(this, scale_ / 100);
}

void QBZoomViewController::updatePercentLabel() {
    // Only the text is rounded; a scale of 66.7 shows as "67%" and stays 66.7.
    if (percentLabel_) percentLabel_->setText(QString::number(std::lround(scale_)) + QStringLiteral("%"));
}

bool QBZoomViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == closeButton_) {
        if (event->type() == QEvent::Enter) setCloseMode(true);
        else if (event->type() == QEvent::Leave) setCloseMode(false);
    }
    // The event is passed on, so the button still handles it itself.
    return QObject::eventFilter(watched, event);
}

// ---- Placement ----

std::optional<Point> QBZoomViewController::parsePosition(const QString& text) {
    // The whole text must match, with digits after any decimal point: "{.5, 1e-3}" is accepted,
    // "{5., 1}" and "{1, 2} x" are not.
    static const QRegularExpression form(
        QStringLiteral("^\\{\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*,\\s*"
                       "([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*\\}$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    bool okX = false, okY = false;
    const double x = m.captured(1).toDouble(&okX), y = m.captured(2).toDouble(&okY);
    // A number such as 1e999 fits the pattern but overflows a double, so the conversion is checked
    // as well.
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Point{x, y};
}

QString QBZoomViewController::positionString(Point relative) {
    // Seventeen significant digits restore a double exactly. These placeholders ignore the locale,
    // so the decimal sign stays the point that parsePosition expects.
    return QStringLiteral("{%1, %2}").arg(relative.x, 0, 'g', 17).arg(relative.y, 0, 'g', 17);
}

Point QBZoomViewController::originForShowing(const QString& stored, Size canvas, Size panel) {
    // In a 1000 x 800 canvas a 220 x 200 panel goes to (100, 520), its top edge at 720.
    Point o{0.1 * canvas.width, 0.9 * canvas.height - panel.height};
    if (const auto relative = parsePosition(stored)) o = Point{relative->x * canvas.width, relative->y * canvas.height};
    // A stored x of 0.9 in a canvas 1000 wide gives 900, and a panel 220 wide is pulled back by
    // 120 to 780. If the canvas is narrower than the panel, x turns negative here and ends at 0,
    // with the overhang on the right.
    if (o.x + panel.width > canvas.width) o.x -= o.x + panel.width - canvas.width;
    if (o.y + panel.height > canvas.height) o.y -= o.y + panel.height - canvas.height;
    // Never past the left or bottom edge either.
    o.x = std::max(0.0, o.x);
    o.y = std::max(0.0, o.y);
    return o;
}

Point QBZoomViewController::originAfterResize(Point origin, Size panel, Size oldSize, Size newSize) {
    // An empty size has no relative place to keep, and an empty old one would mean dividing by
    // zero.
    if (oldSize.isEmpty() || newSize.isEmpty()) return origin;
    // A panel 220 wide at x = 100 has its centre at 210. When the canvas grows from 1000 to 2000
    // the centre moves to 420 and x becomes 310.
    double x = std::round(newSize.width / oldSize.width * (origin.x + panel.width / 2) - panel.width / 2);
    double y = std::round(newSize.height / oldSize.height * (origin.y + panel.height / 2) - panel.height / 2);
    if (x + panel.width > newSize.width) x = newSize.width - panel.width;
    if (y + panel.height > newSize.height) y = newSize.height - panel.height;
    return Point{std::max(0.0, x), std::max(0.0, y)};
}

void QBZoomViewController::showInCanvas(QWidget* canvas) {
    QWidget* panel = view();
    const QString stored =
        QString::fromStdString(umbrix::Settings::standard().stringValue(QBZoomPreviewPositionKey, std::string()));
    const Size canvasSize{double(canvas->width()), double(canvas->height())};
    const Size panelSize{double(panel->width()), double(panel->height())};
    const Point o = originForShowing(stored, canvasSize, panelSize);
    // Reparenting hides a widget, so show() has to follow it. From here on the canvas owns the
    // panel.
    panel->setParent(canvas);
    panel->setGeometry(QBCoordinates::toWidgetRect(Rect(o.x, o.y, panelSize.width, panelSize.height), canvas->height()));
    panel->show();
    panel->raise();
}

void QBZoomViewController::hideFromCanvas(QWidget* canvas) {
    if (!view_) return;
    // A place is stored only if the panel is in this very canvas, and the size checks prevent a
    // division by zero. With the panel at (100, 520) in a 1000 x 800 canvas, the fractions are 0.1
    // and 0.65.
    if (view_->parentWidget() == canvas && canvas->width() > 0 && canvas->height() > 0) {
        const Rect f = QBCoordinates::toLayout(QRectF(view_->geometry()), canvas->height());
        umbrix::Settings::standard().set(
            QBZoomPreviewPositionKey,
            positionString(Point{f.minX() / canvas->width(), f.minY() / canvas->height()}).toStdString());
    }
    view_->hide();
    // Ownership returns to this controller, so the panel survives the canvas and can be shown
    // again.
    view_->setParent(nullptr);
}

void QBZoomViewController::canvasResized(QWidget* canvas, QSize oldSize) {
    // Visibility is asked relative to the canvas, so a panel in a canvas that is itself hidden
    // still follows the resize.
    if (!view_ || view_->parentWidget() != canvas || !view_->isVisibleTo(canvas)) return;
    const Size panel{double(view_->width()), double(view_->height())};
    // The panel has not moved yet, so its top-down position belongs to the old height. With its
    // top at 80 and a height of 200, it lies 520 above the bottom of a canvas that was 800 high.
    const Rect f = QBCoordinates::toLayout(QRectF(view_->geometry()), oldSize.height());
    const Point o = originAfterResize(f.origin, panel, Size{double(oldSize.width()), double(oldSize.height())},
                                      Size{double(canvas->width()), double(canvas->height())});
    view_->setGeometry(QBCoordinates::toWidgetRect(Rect(o.x, o.y, panel.width, panel.height), canvas->height()));
    view_->raise();
}
