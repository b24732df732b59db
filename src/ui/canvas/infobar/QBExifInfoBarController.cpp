/*
 * Formats a picture's shooting data into texts and lays them out as touching labels on a bar built
 * on first use. presentImageData has textsFor make the texts, then places the labels in one chain
 * from each edge, since each position comes from the label placed before it. The bar's resize hook
 * later shifts the right-hand parts without laying out the texts again. The bar may be deleted by
 * a parent widget or by the controller; either way its destroyed signal resets the pointers, and
 * view() can then build a new one.
 */
#include "ui/canvas/infobar/QBExifInfoBarController.h"

#include <QLabel>
#include <QResizeEvent>
#include <cmath>
#include <limits>

#include "imaging/QBImage.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"

namespace {

// Bounds a double before its conversion to int, which is undefined for a value out of range.
constexpr double kIntMax = double(std::numeric_limits<int>::max());
constexpr double kLongestExposureFraction = 1e6;

// A value from the file: present when finite and above 0.
bool present(double v) { return std::isfinite(v) && v > 0; }
// Cut toward zero after clamping into the int range.
int cut(double v) { return present(v) ? int(std::trunc(std::min(v, kIntMax))) : 0; }

// The bar lays itself out again when it is resized: dividers with a flexible
// left margin and right-hand labels keep their distance from the right edge.
class QBExifBarView : public QWidget {
public:
    std::function<void(QSize, QSize)> resized;

protected:
    void resizeEvent(QResizeEvent* e) override {
        if (resized) resized(e->oldSize(), e->size());
    }
};

}  // namespace

QBExifInfoBarController::Texts QBExifInfoBarController::textsFor(const ExifData* exif, long long bits,
                                                                 long long width, long long height,
                                                                 bool hasImage) {
    Texts t;
    const double iso = exif ? exif->iso_speed : 0, focal = exif ? exif->focal_len : 0;
    const double f = exif ? exif->FNumber : 0, s = exif ? exif->shutter : 0;
    if (const int n = cut(iso)) t.iso = QString::asprintf("  ISO %d  ", n);
    if (const int n = cut(focal)) t.focalLength = QString::asprintf("  %dmm  ", n);
    if (cut(f) != 0) {
        const double fc = std::min(f, kIntMax);
        // A whole number loses its decimals: 8.0 gives f/8, 2.8 gives f/2.8.
        t.aperture = std::floor(fc) - fc == 0 ? QString::asprintf("  f/%.0f  ", fc) : QString::asprintf("  f/%.1f  ", fc);
    }
    if (present(s)) {
        if (s >= 1) {
            const double sc = std::min(s, kIntMax);
            t.exposure = std::floor(sc) == sc ? QString::asprintf("  %d  sec ", int(sc))
                                              : QString::asprintf("  %.1f  sec ", sc);
        } else {
            // 0.004 gives 1 / 0.004 = 250, so 1/250 sec. For a tiny s the quotient can be huge or
            // infinite; the upper limit drops it before the cast to int.
            const double n = std::round(1 / s);
            if (n > 0 && n <= kLongestExposureFraction) t.exposure = QString::asprintf("  1/%d sec  ", int(n));
        }
    }
    if (hasImage) {
        auto clampInt = [](long long v) { return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())); };
        t.bitDepth = QString::asprintf("  %d-bit ", clampInt(bits));
        t.size = QString::asprintf("%d x %d  ", clampInt(width), clampInt(height));
    }
    return t;
}

QBExifInfoBarController::QBExifInfoBarController(bool extension, QObject* parent)
    : QObject(parent), extension_(extension) {}

QBExifInfoBarController::~QBExifInfoBarController() {
    if (!view_) return;
    // The delete must happen in this body, while the members and the connection to destroyed still
    // exist; the handler sets view_ to null meanwhile.
    QWidget* bar = view_;
    // The bar's destruction forgets the parts (and deletes labels never
    // added to it).
    delete bar;
}

QWidget* QBExifInfoBarController::view() {
    if (!view_) loadView();
    return view_;
}

QLabel* QBExifInfoBarController::makeLabel() {
    auto* label = new QLabel;
    label->setFont(QBFonts::roboto(13));
    label->setMargin(0);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QBColors::white(kLabelGray));
    label->setPalette(pal);
    // In the extension build the label stays without a parent, so the controller owns it and the
    // destroyed handler deletes it.
    if (!extension_) {
        label->setParent(view_);
        label->show();
    }
    return label;
}

void QBExifInfoBarController::loadView() {
    auto* bar = new QBExifBarView;
    // Set before the labels are made, because makeLabel parents them to view_.
    view_ = bar;
    // A bar destroyed with its new parent is forgotten with its parts.
    connect(bar, &QObject::destroyed, this, [this] {
        view_ = nullptr;
        zoomView_ = nullptr;
        separators_.clear();
        // QWidget emits destroyed before it deletes its children, so a label can still be asked
        // for its parent. One with a parent is left to that parent; one without is deleted here.
        for (QLabel** l : {&isoLabel_, &FLLabel_, &AVLabel_, &TVLabel_, &resolutionLabel_, &bitLabel_}) {
            if (*l && !(*l)->parentWidget()) delete *l;
            *l = nullptr;
        }
    });
    bar->resize(kWidth, kHeight);
    isoLabel_ = makeLabel();
    FLLabel_ = makeLabel();
    AVLabel_ = makeLabel();
    TVLabel_ = makeLabel();
    resolutionLabel_ = makeLabel();
    bitLabel_ = makeLabel();

    zoomView_ = QBInfoBarZoomControlView::cell();
    zoomView_->setParent(view_);
    zoomView_->setTitle(tr("Zoom"));
    zoomView_->sizeToFit();
    zoomView_->setSpecialSymbol(QStringLiteral("%"));
    zoomView_->setMinValue(25, 300, 100);
    zoomView_->setValue(100);
    zoomView_->setTarget(this);
    zoomView_->setLeftItemAction("zoomChanged");
    zoomView_->setVisible(showZoom_);
    layoutZoomView();

    bar->resized = [this](QSize oldSize, QSize newSize) {
        // A first resize event can carry the invalid size (-1, -1); a difference taken from it
        // would throw the parts 1203 points to the right at width 1202.
        if (!oldSize.isValid()) return;
        const int dw = newSize.width() - oldSize.width();
        // The right-hand side keeps its distance from the right edge.
        for (QWidget* w : separators_)
            if (w->property("flexibleLeft").toBool()) w->move(w->x() + dw, w->y());
        for (QLabel* l : {resolutionLabel_, bitLabel_}) l->move(l->x() + dw, l->y());
        layoutZoomView();
    };
}

void QBExifInfoBarController::layoutZoomView() {
    // Centred, one point lower (y - 1 bottom-up).
    const int x = int(std::floor((view_->width() - zoomView_->width()) / 2.0));
    // With heights 36 and 20, yUp is 8 - 1 = 7 and the widget y is 36 - 7 - 20 = 9.
    const int yUp = int(std::floor((view_->height() - zoomView_->height()) / 2.0)) - 1;
    zoomView_->move(x, view_->height() - yUp - zoomView_->height());
}

void QBExifInfoBarController::addDivider(double x, bool flexibleLeft) {
    auto* divider = new QBBackgroundView(view_);
    divider->setBackgroundColor(QBColors::white(kDividerGray));
    const double h = kHeight - 14;
    const double y = std::floor((view_->height() - h) / 2);
    divider->setGeometry(QBCoordinates::toWidgetRect(umbrix::Rect(x, y, 1, h), view_->height()));
    // The resize hook reads this property to choose the dividers it moves.
    divider->setProperty("flexibleLeft", flexibleLeft);
    divider->show();
    separators_.push_back(divider);
}

// Sizes the label to its text before placing it. From the right, offset is the gap to the bar's
// edge: at width 1202 a 60-point label with offset 5 gets x = 1137, and the next one, given 1202 -
// 1137 = 65, ends there.
void QBExifInfoBarController::setTextAndAdjust(QLabel* label, const QString& text, double offset, bool fromRight) {
    label->setText(text);
    label->adjustSize();
    const double w = label->width(), h = label->height();
    const double x = fromRight ? view_->width() - w - offset : offset;
    const double y = std::floor((view_->height() - h) / 2) + 2.0;
    label->setGeometry(QBCoordinates::toWidgetRect(umbrix::Rect(x, y, w, h), view_->height()));
}

void QBExifInfoBarController::presentImageData(const QBImage* image) {
    view();
    if (extension_) return;
    // The dividers are made anew each time, because their places depend on the widths of the
    // texts.
    for (QWidget* w : separators_) delete w;
    separators_.clear();

    ExifData exif{};
    if (image) exif = image->exifData();
    const Texts t = textsFor(image ? &exif : nullptr, image ? image->originalBitsPerComponent() : 0,
                             image ? (long long)image->imageWidth() : 0, image ? (long long)image->imageHeight() : 0,
                             image != nullptr);
    auto maxX = [](const QLabel* l) { return double(l->x() + l->width()); };
    // Order matters: each label starts at the right edge of the one before, which must already
    // have its new text and size.
    setTextAndAdjust(isoLabel_, t.iso, 0, false);
    setTextAndAdjust(FLLabel_, t.focalLength, maxX(isoLabel_), false);
    setTextAndAdjust(AVLabel_, t.aperture, maxX(FLLabel_), false);
    setTextAndAdjust(TVLabel_, t.exposure, maxX(AVLabel_), false);
    for (QLabel* l : {isoLabel_, FLLabel_, AVLabel_})
        if (!l->text().isEmpty()) addDivider(maxX(l), false);

    setTextAndAdjust(bitLabel_, t.bitDepth, 5.0, true);
    // Its right edge meets the bit depth's left edge.
    setTextAndAdjust(resolutionLabel_, t.size, view_->width() - bitLabel_->x(), true);
    if (!t.size.isEmpty()) addDivider(maxX(resolutionLabel_), true);
}

void QBExifInfoBarController::setShowZoom(bool show) {
    // Kept even before the bar exists; loadView applies it.
    showZoom_ = show;
    if (zoomView_) zoomView_->setVisible(show);
}

double QBExifInfoBarController::zoom() const { return zoomView_ ? zoomView_->value() : 100; }

void QBExifInfoBarController::setZoom(double percent) {
    // Builds the bar if needed, so zoomView_ is set below.
    view();
    zoomView_->setValue(std::round(percent));
}

void QBExifInfoBarController::zoomChanged(QBCellView* control) {
    // A control of another type casts to null and is ignored.
    auto* zoom = qobject_cast<QBInfoBarZoomControlView*>(control);
    if (zoom && zoomSwitchCallback) zoomSwitchCallback(int(std::lround(zoom->value())));
}
