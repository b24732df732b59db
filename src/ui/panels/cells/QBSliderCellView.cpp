#include "ui/panels/cells/QBSliderCellView.h"

#include <QPainter>
#include <cmath>

#include "document/QBLayerCoordinator.h"
#include "effects/model/QBColorParameter.h"
#include "effects/model/QBParameter.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"

namespace {

constexpr int kSwatchWidth = 12;
constexpr int kSwatchHeight = 14;
// The swatch sits beside the slider's right end, its middle on the track's.
constexpr int kSwatchGap = 2;
constexpr int kSwatchTopInSlider = 4;

QColor swatchColorOf(const QBColor& c) {
    return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

}  // namespace

QBSliderCellView::QBSliderCellView(QWidget* parent) : QBCellView(parent) {
    resize(kDesignWidth, kDesignHeight);
    slider_ = new QBSlider(QRect(kSliderX, 0, kSliderWidth, QBSliderView::kHeight), this);
    colorButton_ = new QBButton(this);
    colorButton_->resize(kSwatchWidth, kSwatchHeight);
    colorButton_->setBehavior(QBAbstractButton::Momentary);
    colorButton_->hide();
    // Wiring: the row follows its own enabled state and hears the slider.
    connect(this, &QBCellView::enabledChanged, this, &QBSliderCellView::enabledDidChange);
    slider_->setTarget(this, &QBSliderCellView::sliderChanged);
    slider_->setShowsValueWithColor(true);
    colorButton_->setPictogram(QBImageStore::named(QStringLiteral("splittone_prev"), devicePixelRatioF()));
    colorButton_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    layoutSlider();
}

QBSliderCellView::~QBSliderCellView() { observations_.clear(); }

double QBSliderCellView::cellHeightIfCellIsBottom(bool bottom) { return cellHeight() + (bottom ? kBottomExtra : 0.0); }

// ---- Item ----

void QBSliderCellView::setItem(QBCellItem item) {
    observations_.clear();
    ++itemGeneration_;
    QBCellView::setItem(std::move(item));
    if (const QBParameterRef p = itemParameter()) {
        observeItem();
        slider_->setMinValue(p->minValue());
        slider_->setMaxValue(p->maxValue());
        slider_->setDefaultValue(p->defaultValue());
        slider_->setValue(p->value());
        slider_->setLabel(QString::fromStdString(p->name().value_or(std::string())));
        slider_->setShowsPlusSign(p->maxValue() < 1000.0f);
        slider_->setGradientColors(QBSlider::colorsFromModel(p));
        slider_->setRepresentedObject(p);
    }
    colorButton_->setVisible(std::dynamic_pointer_cast<QBColorParameter>(itemParameter()) != nullptr);
    updateColorButtonColor();
}

void QBSliderCellView::observeItem() {
    const QBParameterRef p = itemParameter();
    QPointer<QBSliderCellView> self(this);
    const std::uint64_t generation = itemGeneration_;
    for (const char* key : {"value", "defaultValue", "gradientColors", "representedColor"}) {
        const std::string name = key;
        observations_.push_back(
            p->observe(name, [self, generation, name](std::string_view, umbrix::PropertyNotifier::Phase phase) {
                if (phase != umbrix::PropertyNotifier::Phase::Did) return;
                deliverOnMainThread([self, generation, name] {
                    // A change that arrives after the row moved on is dropped.
                    if (self && self->itemGeneration_ == generation) self->itemChanged(name);
                });
            }));
    }
}

void QBSliderCellView::itemChanged(const std::string& key) {
    const QBParameterRef p = itemParameter();
    if (!p) return;
    if (key == "value") {
        if (std::fabs(slider_->value() - double(p->value())) > kFollowTolerance) {
            slider_->setValue(p->value());
            updateColorButtonColor();
        }
    } else if (key == "defaultValue") {
        // A new default is how an effect announces a new range.
        slider_->setDefaultValue(p->defaultValue());
        slider_->setMinValue(p->minValue());
        slider_->setMaxValue(p->maxValue());
        slider_->setValue(p->value());
    } else if (key == "gradientColors") {
        slider_->setGradientColors(QBSlider::colorsFromModel(p));
    } else if (key == "representedColor") {
        updateColorButtonColor();
    }
}

void QBSliderCellView::enabledDidChange() { slider_->setSliderEnabled(enabled()); }

// ---- Writing back ----

void QBSliderCellView::sliderChanged(QBSlider* sender) {
    const QBParameterRef p = itemParameter();
    if (!sender || !p) return;
    const char state = sender->state();
    const double value = sender->value();
    // An unordered comparison (NaN) counts as a difference.
    if (!(value == double(p->value()))) {
        if (state == 2) {
            p->setUndoableValue(float(value));
            p->setModifying(true);
            // The first change of a gesture leaves the layer's preset behind,
            // in the same undo step as the value.
            if (const QBParameterRef edited = sender->representedObject(); edited && edited->canBeAddedToPreset())
                QBLayerCoordinator::activatePreset(nullptr);
        } else {
            p->setValue(float(value));
        }
    }
    if (state == 1) p->setModifying(true);
    else if (state == 4) p->setModifying(false);
    updateColorButtonColor();
}

// ---- Swatch ----

void QBSliderCellView::updateColorButtonColor() {
    auto colour = std::dynamic_pointer_cast<QBColorParameter>(itemParameter());
    if (!colour) return;
    const std::optional<QBColor> c = colour->representedColor();
    const QPixmap image = imageForColorButtonWithColor(c ? swatchColorOf(*c) : QColor(Qt::transparent),
                                                       colorButton_->size(), devicePixelRatioF());
    colorButton_->setNormalStateImage(image);
    colorButton_->setPushedStateImage(image);
    colorButton_->update();
}

QPixmap QBSliderCellView::imageForColorButtonWithColor(const QColor& color, const QSize& size,
                                                        qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap image(QSize(qMax(1, qRound(size.width() * ratio)), qMax(1, qRound(size.height() * ratio))));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const qreal h = size.height();
    if (h > 3 && size.width() > 0) {
        QPainter p(&image);
        // (0, 2, w, h − 3) from the lower left is (0, 1, w, h − 3) from the top.
        p.fillRect(QRectF(0, 1, size.width(), h - 3), color);
    }
    return image;
}

// ---- Anchoring ----

int QBSliderCellView::sliderTopFor(bool bottomCell, double rowHeight) {
    const double sliderHeight = QBSliderView::kHeight;
    // The nominal height is the class's cell height (measured from a new row).
    const double m = std::round((kDesignHeight - sliderHeight) / 2);
    // Bottom cell: the slider keeps its distance m to the row's bottom edge;
    // otherwise to its top edge.
    return int(bottomCell ? rowHeight - m - sliderHeight : m);
}

void QBSliderCellView::setBottomCell(bool bottom) {
    bottomCell_ = bottom;
    layoutSlider();
}

void QBSliderCellView::layoutSlider() {
    // The slider keeps its x and its distance to the right edge.
    const int sliderWidth = qMax(0, width() - kSliderX - (kDesignWidth - kSliderX - kSliderWidth));
    const int top = sliderTopFor(bottomCell_, height());
    slider_->setGeometry(kSliderX, top, sliderWidth, QBSliderView::kHeight);
    colorButton_->move(kSliderX + sliderWidth + kSwatchGap, top + kSwatchTopInSlider);
}

void QBSliderCellView::resizeEvent(QResizeEvent*) { layoutSlider(); }
