/*
 * Holds the slider's settings and passes values, labels and looks on to one child view, which
 * keeps the value itself. Both constructors end in loadSliderView, which sets the defaults,
 * creates the view and links it back to the slider. Setters for settings kept here store them and,
 * where the drawing depends on them, ask the view for a new layout; the others forward directly.
 * Reports go out through sendEvent to the target action and the callback.
 */
#include "ui/panels/slider/QBSlider.h"

#include <QFontMetricsF>
#include <cmath>

#include "effects/model/QBParameter.h"
#include "ui/common/QBText.h"
#include "ui/panels/slider/QBSliderView.h"

QBSlider::QBSlider(QWidget* parent) : QBSlider(QRect(0, 0, 240, QBSliderView::kHeight), parent) {}

QBSlider::QBSlider(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    loadSliderView();
}

QBSlider::~QBSlider() = default;

void QBSlider::loadSliderView() {
    slidingCursor_ = QCursor(Qt::ArrowCursor);
    hasSlidingCursor_ = true;
    textWidth_ = kUnmeasured;
    minValue_ = -100;
    maxValue_ = 100;
    defaultValue_ = 0;
    enabled_ = true;
    showsPlusSign_ = true;
    showGrade_ = false;
    // Created once with the slider as Qt parent, which deletes it along with the slider.
    if (!sliderView_) sliderView_ = new QBSliderView(this);
    sliderView_->setOwnerSlider(this);
    sliderView_->setValue(defaultValue_);
    // The slider keeps its origin and width and takes the view's height.
    setFixedHeight(QBSliderView::kHeight);
    resize(width(), QBSliderView::kHeight);
    sliderView_->setGeometry(rect());
    sliderView_->setNeedsLayout();
}

// The constructor sets the geometry before the view exists; Qt holds back the resize event of a
// hidden widget until it is shown, so the view is there by then.
void QBSlider::resizeEvent(QResizeEvent*) { sliderView_->setGeometry(rect()); }

double QBSlider::value() const { return sliderView_->value(); }
void QBSlider::setValue(double v) { sliderView_->setValue(v); }
char QBSlider::state() const { return sliderView_->state(); }

// The two receivers are independent: when both are set, both run, the target first.
void QBSlider::sendEvent() {
    if (targetAction_) targetAction_.perform(this);
    if (callback_) callback_(this);
}

void QBSlider::setDefaultValue(double v) {
    defaultValue_ = v;
    // With a range of 0 to 100, a default of 50 shows the notch and 0 hides it. This replaces an
    // earlier setShowsNotch choice.
    setShowsNotch(std::abs((minValue_ + maxValue_) * 0.5 - v) < 0.1);
}

void QBSlider::setShowsNotch(bool on) {
    showsNotch_ = on;
    sliderView_->setShowsNotch(on);
}

// Qt's own enabled state is untouched, so only this flag and the view's look change. Enabling
// again does not bring the highlight back.
void QBSlider::setSliderEnabled(bool on) {
    enabled_ = on;
    sliderView_->setAlphaValue(on ? 1.0 : 0.4);
    if (!on) sliderView_->setHighlighted(false);
}

void QBSlider::setShowsPlusSign(bool on) {
    showsPlusSign_ = on;
    sliderView_->setNeedsLayout();
}

void QBSlider::setShowGrade(bool on) {
    showGrade_ = on;
    sliderView_->setNeedsLayout();
}

void QBSlider::setTextWidth(double w) {
    textWidth_ = w;
    sliderView_->setNeedsLayout();
}

void QBSlider::maximizeSliderRange() {
    sliderView_->setMaximizeSliderRange(true);
    sliderView_->setNeedsLayout();
}

void QBSlider::setLabel(const QString& label) { sliderView_->setLabel(label); }
QString QBSlider::label() const { return sliderView_->label(); }

void QBSlider::setKeyForLocalizedLabel(const QString& key) {
    // A repeated key returns early, so a title set through setLabel in the meantime stays.
    if (key == keyForLocalizedLabel_) return;
    keyForLocalizedLabel_ = key;
    const QString localized = QBText::localized(key);
    // The English title is the key itself.
    const QFontMetricsF metrics(sliderView_->titleFont());
    // A localized title 70 wide against a key 52 wide gives 18; a shorter one gives a negative
    // width. It is computed afresh for each key, never added up.
    additionalWidth_ = metrics.horizontalAdvance(localized) - metrics.horizontalAdvance(key);
    sliderView_->setLabel(localized);
    updateGeometry();
}

QSize QBSlider::intrinsicContentSize() const {
    QSizeF s(size());
    if (additionalWidth_ != 0) s.setWidth(s.width() + additionalWidth_);
    // toSize rounds to whole pixels: 240 plus 17.6 gives 258.
    return s.toSize();
}

void QBSlider::setGradientColors(const QList<QColor>& colors) { sliderView_->setGradientColors(colors); }
void QBSlider::setShowsValueWithColor(bool on) { sliderView_->setShowsValueWithColor(on); }
void QBSlider::setValueFormat(int format) { sliderView_->setValueFormat(format); }
int QBSlider::valueFormat() const { return sliderView_->valueFormat(); }
void QBSlider::setShowOnlyBody(bool on) { sliderView_->setShowOnlyBody(on); }
void QBSlider::setInvertColors(bool on) { sliderView_->setInvertColors(on); }
void QBSlider::setNormalTextColor(const QColor& c) { sliderView_->setNormalTextColor(c); }
void QBSlider::setHighlightedTextColor(const QColor& c) { sliderView_->setHighlightedTextColor(c); }

void QBSlider::setSlidingCursor(const QCursor& cursor) {
    // Only the shape is compared; an equal shape is stored without touching the view's current
    // cursor.
    const bool changed = !hasSlidingCursor_ || cursor.shape() != slidingCursor_.shape();
    slidingCursor_ = cursor;
    hasSlidingCursor_ = true;
    if (changed) sliderView_->unsetCursor();
}

QList<QColor> QBSlider::colorsFromModel(const std::shared_ptr<QBParameter>& parameter) {
    QList<QColor> out;
    if (!parameter) return out;
    for (const QBColor& c : parameter->gradientColors()) out << QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
    return out;
}
