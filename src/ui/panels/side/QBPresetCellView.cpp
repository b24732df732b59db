/*
 * Draws one preset as a row and turns clicks and slider moves on it into changes of the preset and
 * the active layer. setItem loads a preset into the child widgets, and setState decides the
 * background and which controls show. Input goes out to the preset, the layer coordinator and the
 * layer; notifications come back through validateState and validateSlider, so the row also follows
 * changes made elsewhere. The preset is kept in the base class's item, so handlers read it anew
 * through preset() and accept null.
 */
#include "ui/panels/side/QBPresetCellView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "presets/QBPreset.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBText.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/presets/QBPresetAmount.h"
#include "ui/panels/slider/QBSlider.h"

namespace {

constexpr int kRowArrowX = 8, kRowArrowSide = 12;
constexpr int kRowTitleX = 24;
constexpr int kRowStarSide = 16;
constexpr int kRowAdjustSide = 18;
constexpr int kRowSliderY = 32, kRowSliderHeight = 28;
constexpr int kRowSeparatorX = 9;

QColor rowGrey(int level, double alpha) {
    QColor c(level, level, level);
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

QBPresetCellView::QBPresetCellView(QWidget* parent) : QBCellView(parent) {
    resize(290, int(kCollapsedHeight));
    backgroundImageView_ = new QBBackgroundView(this);
    backgroundImageView_->setObjectName(QStringLiteral("backgroundImageView"));
    backgroundImageView_->setBackgroundColor(rowGrey(66, 1.0));

    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setReadOnly(true);
    // Presses on the name must reach the row, since mousePressEvent handles them there; a field
    // that took them would make the name a dead area.
    field->setAttribute(Qt::WA_TransparentForMouseEvents);
    field->setStyleSheet(QStringLiteral("background: transparent; color: rgb(175, 175, 175);"));
    setTextField(field);

    disclosureView_ = new QBOutlineDisclosureView(this);
    disclosureView_->setImageName(QStringLiteral("arrow_group"));

    starButton_ = new QBButton(this);
    starButton_->setObjectName(QStringLiteral("starButton"));
    starButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("star")));
    starButton_->setPushedStateImage(QBImageStore::named(QStringLiteral("star_on")));
    starButton_->setAction([this](QBAbstractButton*) { starButtonPressed(); });

    adjustButton_ = new QBButton(this);
    adjustButton_->setObjectName(QStringLiteral("adjustButton"));
    adjustButton_->setBehavior(QBAbstractButton::Momentary);
    adjustButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("reset_group")));
    adjustButton_->setAction([this](QBAbstractButton*) {
        if (adjustAction_) adjustAction_();
    });

    slider_ = new QBSlider(this);
    slider_->setObjectName(QStringLiteral("amountSlider"));
    slider_->setLabel(QBText::localized(QStringLiteral("Amount ")));
    slider_->maximizeSliderRange();
    slider_->setMinValue(0);
    slider_->setMaxValue(100);
    slider_->setDefaultValue(100);
    slider_->setTarget([this](QBSlider* s) { sliderChanged(s); });
    slider_->hide();

    topSeparator_ = new QBBackgroundView(this);
    topSeparator_->setBackgroundColor(QColor(54, 54, 54));
    bottomSeparator_ = new QBBackgroundView(this);
    bottomSeparator_->setBackgroundColor(QColor(29, 29, 29));
    backgroundImageView_->lower();
    relayout();

    auto& center = umbrix::NotificationCenter::defaultCenter();
    QPointer<QBPresetCellView> self(this);
    observers_.push_back(center.addObserver(QBActivePresetDidChangeNotification, nullptr,
                                            [self](const umbrix::Notification&) {
                                                if (self) self->validateState();
                                            }));
    for (const char* name : {QBActiveLayerDidChangeNotification, kQBLayerDidChangeOpacityNotification})
        observers_.push_back(center.addObserver(name, nullptr, [self](const umbrix::Notification&) {
            if (self) self->validateSlider();
        }));
}

QBPresetCellView::~QBPresetCellView() { observers_.clear(); }

std::shared_ptr<QBPreset> QBPresetCellView::preset() const {
    if (auto p = std::get_if<std::shared_ptr<QBPreset>>(&item())) return *p;
    return nullptr;
}

// The base class takes the item first, because preset() reads it back from there. The star is set
// before validateState, since setState looks at its pushed state to decide whether an idle row
// shows it. Without a preset the row has an empty name, a closed arrow and an amount of 100.
void QBPresetCellView::setItem(QBCellItem item) {
    QBCellView::setItem(std::move(item));
    const auto p = preset();
    const bool expanded = p && p->expanded();
    disclosureView_->setExpanded(expanded, false);
    textField()->setText(p ? QString::fromStdString(p->name()) : QString());
    starButton_->setPushed(p && p->favorite());
    slider_->setMinValue(0);
    slider_->setMaxValue(100);
    slider_->setDefaultValue(100);
    slider_->setVisible(expanded);
    slider_->setValue(p ? p->amount() : 100);
    validateState();
}

void QBPresetCellView::setPreset(const std::shared_ptr<QBPreset>& preset) { setItem(preset); }

// Compares identity, not name or content: two presets with equal settings are still different
// rows. The cast gives both pointers the same base type.
bool QBPresetCellView::isActivePreset() const {
    const auto p = preset();
    return p && QBLayerCoordinator::activePreset().get() == static_cast<const QBPresetSource*>(p.get());
}

void QBPresetCellView::validateState() {
    if (isActivePreset()) {
        setState(2);
        return;
    }
    // The pointer must lie inside the row but not exactly at its corner (0, 0), and Qt must count
    // the widget as under the mouse; otherwise the row is drawn normal.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    setState(rect().contains(pointer) && pointer != QPoint(0, 0) && underMouse() ? 1 : 0);
}

void QBPresetCellView::setState(std::int8_t state) {
    state_ = state;
    if (state >= 0 && state <= 2) {
        // Indexed by state: normal is solid 66, hover is 96 at 40 per cent, active is solid 96
        // with the selection frame.
        static const double alphas[] = {1.0, 0.4, 1.0};
        static const int levels[] = {66, 96, 96};
        backgroundImageView_->setDrawsSelectionFrame(state == 2);
        backgroundImageView_->setBackgroundColor(rowGrey(levels[state], alphas[state]));
        backgroundImageView_->update();
    }
    const auto p = preset();
    const bool hasParameters = p && p->parameters() && !p->parameters()->empty();
    disclosureView_->setVisible(!(state == 0 || !hasParameters));
    // A favourite keeps its star when the row is idle; any other star appears from state 1 on.
    starButton_->setVisible(!(state == 0 && !starButton_->isPushed()));
    adjustButton_->setVisible(state == 2);
}

// Only the row of the active preset takes the opacity, so other rows keep their own stored
// amounts. The value goes into the preset as well as the slider, and a later activate() sets the
// layer to that amount.
void QBPresetCellView::validateSlider() {
    const auto p = preset();
    if (!p || !isActivePreset()) return;
    const auto layer = QBLayerCoordinator::activeLayer();
    if (!layer) return;
    p->setAmount(layer->opacity());
    slider_->setValue(layer->opacity());
}

void QBPresetCellView::starButtonPressed() {
    if (auto p = preset()) p->setFavorite(starButton_->isPushed());
}

// Dragging from 100 to 80 and then 60 sends 80 through activateWithAmount and 60 straight to the
// amount and the opacity.
void QBPresetCellView::sliderChanged(QBSlider* slider) {
    const auto p = preset();
    if (!p) return;
    const char gesture = slider->state();
    // A press alone, and the release, change nothing.
    if (gesture == 1 || gesture == 4) return;
    const double value = slider->value();
    if (gesture == 3) {
        // The gesture's undo step was registered at its first change.
        p->setAmount(value);
        if (const auto layer = QBLayerCoordinator::activeLayer()) layer->setOpacity(float(value), false);
        return;
    }
    // The first change of a gesture, or a single change (typed, stepped):
    // preset and opacity as one undo step.
    QBPresetAmount::activateWithAmount(p, value, true);
}

void QBPresetCellView::activate() {
    const auto p = preset();
    if (!p) return;
    // The look flips at once: a selected row falls back to hover, any other becomes selected.
    // Whether to set or clear the preset is then asked of the coordinator, not of the state just
    // changed; null clears it.
    setState(state_ == 2 ? 1 : 2);
    QBLayerCoordinator::activatePreset(isActivePreset() ? nullptr : p);
    if (auto layer = QBLayerCoordinator::activeLayer()) layer->setOpacity(float(p->amount()));
}

void QBPresetCellView::setAdjustSwitchAction(std::function<void()> action) { adjustAction_ = std::move(action); }

// Deleting the label empties its QPointer, which is what shadowVisible() tests. Hiding twice does
// nothing, and showing twice keeps the first label.
void QBPresetCellView::setShadowVisible(bool visible) {
    if (!visible) {
        delete shadowImageView_.data();
        return;
    }
    if (shadowImageView_) return;
    shadowImageView_ = new QLabel(this);
    shadowImageView_->setObjectName(QStringLiteral("shadowImageView"));
    const QPixmap glow = QBImageStore::named(QStringLiteral("cell_glow_shadow"), devicePixelRatioF());
    shadowImageView_->setPixmap(glow);
    shadowImageView_->setScaledContents(true);
    // Geometry is in logical pixels: a picture 12 pixels high at ratio 2 takes 6. Without a
    // picture the strip is 6 high.
    const int h = glow.isNull() ? 6 : int(glow.height() / glow.devicePixelRatio());
    shadowImageView_->setGeometry(8, 0, width() - 8, h);
    shadowImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shadowImageView_->show();
    shadowImageView_->raise();
}

QColor QBPresetCellView::textColor() const {
    return isRenaming() || isEditing() ? QColor(Qt::black) : QColor(175, 175, 175);
}

// A press on the visible arrow ends here and does not reach the base class, so unfolding is not
// handled as a click on the row. The preset's flag is set before sendLeftAction, so whatever that
// action runs already finds the new value.
void QBPresetCellView::mousePressEvent(QMouseEvent* event) {
    const auto p = preset();
    const bool hasParameters = p && p->parameters() && !p->parameters()->empty();
    if (hasParameters && disclosureView_->isVisible() &&
        disclosureView_->geometry().contains(event->position().toPoint())) {
        const bool expanded = !disclosureView_->expanded();
        disclosureView_->setExpanded(expanded, true);
        p->setExpanded(expanded);
        sendLeftAction();
        slider_->setVisible(expanded);
        return;
    }
    QBCellView::mousePressEvent(event);
}

// Only an idle row reacts, so the selected look survives the pointer coming and going.
void QBPresetCellView::enterEvent(QEnterEvent* event) {
    if (state_ == 0) setState(1);
    QBCellView::enterEvent(event);
}

void QBPresetCellView::leaveEvent(QEvent* event) {
    if (state_ == 1) setState(0);
    QBCellView::leaveEvent(event);
}

void QBPresetCellView::resizeEvent(QResizeEvent* event) {
    QBCellView::resizeEvent(event);
    relayout();
}

// The controls are centred on the first 30 pixels, so they stay put when the row unfolds. At width
// 290 the name runs from 24 to 232, the star starts at 240 and the adjust button at 262. The
// slider spans 32 to 60, below a closed row and inside the 68 of an open one.
void QBPresetCellView::relayout() {
    const int w = width(), h = height();
    backgroundImageView_->setGeometry(0, 0, w, h);
    const int rowMid = int(kCollapsedHeight) / 2;
    disclosureView_->setGeometry(kRowArrowX, rowMid - kRowArrowSide / 2, kRowArrowSide, kRowArrowSide);
    textField()->setGeometry(kRowTitleX, rowMid - 10, w - kRowTitleX - kRowStarSide - kRowAdjustSide - 24, 20);
    adjustButton_->setGeometry(w - 10 - kRowAdjustSide, rowMid - kRowAdjustSide / 2, kRowAdjustSide, kRowAdjustSide);
    starButton_->setGeometry(w - 10 - kRowAdjustSide - 6 - kRowStarSide, rowMid - kRowStarSide / 2, kRowStarSide, kRowStarSide);
    slider_->setGeometry(kRowTitleX - 6, kRowSliderY, w - kRowTitleX - 4, kRowSliderHeight);
    topSeparator_->setGeometry(kRowSeparatorX, 0, w - kRowSeparatorX, 1);
    bottomSeparator_->setGeometry(kRowSeparatorX, h - 1, w - kRowSeparatorX, 1);
    if (shadowImageView_) shadowImageView_->setGeometry(8, 0, w - 8, shadowImageView_->height());
}
