/*
 * Builds the brush panel on first use and passes its slider, preset and switch changes on to the
 * brush bar. Values flow from the bar to the controls in validateSliderValues, and from the
 * controls to the bar in the action handlers. Presets and sliders are tied together here: pushing
 * a preset sets the three sliders and the bar, while moving Size or Softness releases the preset
 * again. The panel may be deleted by a parent widget, in which case the stored pointers are
 * cleared and the next call to view builds a new one.
 */
#include "ui/canvas/brush/QBBrushContextController.h"

#include <QCursor>
#include <QLabel>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <optional>

#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/panels/views/QBDropView.h"

namespace {

// Panel margins: the drop view's edges (8) and the tongue's room (10).
constexpr int kPanelSide = 14;
constexpr int kPanelTop = 20;
constexpr int kPanelBottom = 12;
constexpr int kPanelGap = 6;
constexpr int kCheckSide = 14;

// Places a widget by its lower left corner, counted upwards from the parent's bottom edge. A
// widget 20 high at yUp 12 in a parent 300 high lands at y = 268. Both heights are read at once,
// so parent and widget need their final sizes before this call.
void placeInPanel(QWidget* w, double x, double yUp) {
    const int parentHeight = w->parentWidget() ? w->parentWidget()->height() : 0;
    w->move(int(x), int(parentHeight - yUp - w->height()));
}

}  // namespace

QBBrushContextController::QBBrushContextController(QObject* parent) : QObject(parent) {
    QBBrushPresets::registerImages();
    newImageObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerNewImageIsSetNotification, nullptr, [this](const umbrix::Notification&) {
            // The notification may arrive on another thread, and widgets may be touched only on
            // their own. The queued call is bound to this object, so Qt drops it if the controller
            // is destroyed first.
            if (QThread::currentThread() == thread()) reset();
            else QMetaObject::invokeMethod(this, [this] { reset(); }, Qt::QueuedConnection);
        });
}

QBBrushContextController::~QBBrushContextController() {
    // The observation ends before the panel goes, so that a new image does not reach a controller
    // that is being torn down.
    newImageObservation_.reset();
    // A panel that was placed in a parent belongs to that parent and is deleted with it; only one
    // without a parent is deleted here.
    if (dropView_ && !dropView_->parentWidget()) delete dropView_;
}

QWidget* QBBrushContextController::view() {
    if (!dropView_) loadView();
    return dropView_;
}

QBBrushPresets::Preset QBBrushContextController::presetForIndex(int index) {
    return QBBrushPresets::preset(presetNumberForIndex(index));
}

int QBBrushContextController::presetNumberForIndex(int index) {
    const int row = index / 5, column = index % 5;
    // Buttons are created from the bottom row up but numbered from the top: index 0 gives 11,
    // index 10 gives 1 and index 14 gives 5.
    return (2 - row) * 5 + column + 1;
}

void QBBrushContextController::loadView() {
    dropView_ = new QBDropView;
    dropView_->setObjectName(QStringLiteral("QBBrushContextController"));
    // The buttons and sliders are children of the panel and die with it, so their pointers are
    // cleared together. After that isAdjusting and validateSliderValues find null sliders, and
    // view can build the panel afresh.
    connect(dropView_, &QObject::destroyed, this, [this] {
        dropView_ = nullptr;
        sizeSlider_ = opacitySlider_ = softnessSlider_ = nullptr;
        buttonsView_ = nullptr;
        buttons_.clear();
        penOpacityButton_ = penRadiusButton_ = nullptr;
    });

    // The preset grid: neighbouring buttons share a one-point border.
    const QSizeF cell = QBImageStore::sizeOfImageNamed(QStringLiteral("br_cell_on"));
    const int w = int(cell.width()), h = int(cell.height());
    buttonsView_ = new QWidget(dropView_);
    buttonsView_->setObjectName(QStringLiteral("buttonsView"));
    // Each cell advances by one point less than its size, so five cells 30 wide take 5 * 29 + 1 =
    // 146 points.
    buttonsView_->resize(5 * (w - 1) + 1, 3 * (h - 1) + 1);
    const qreal ratio = 2.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            auto* b = new QBButton(buttonsView_);
            b->resize(w, h);
            b->setNormalStateImage(QBImageStore::named(QStringLiteral("br_cell"), ratio));
            b->setPushedStateImage(QBImageStore::named(QStringLiteral("br_cell_on"), ratio));
            b->setBehavior(QBAbstractButton::Toggle);
            // The count before the append is this button's index. The picture and object name
            // chosen from it must match what buttonPushed later finds with indexOf.
            const int index = int(buttons_.size());
            b->setPictogram(QBImageStore::named(QBBrushPresets::imageName(presetNumberForIndex(index)), ratio));
            b->setPictogramPosition(QBAbstractButton::PictogramCentered);
            b->setObjectName(QBBrushPresets::imageName(presetNumberForIndex(index)));
            b->setAction([this](QBAbstractButton* sender) { buttonPushed(static_cast<QBButton*>(sender)); });
            // Row 0 ends up at the bottom, because the offset is counted upwards.
            placeInPanel(b, c * (w - 1), r * (h - 1));
            buttons_.append(b);
        }

    // Sliders, Size on top.
    const int width = buttonsView_->width();
    auto makeSlider = [&](const QString& label, double min, double max, double value, const char* name) {
        auto* s = new QBSlider(QRect(0, 0, width, QBSliderView::kHeight), dropView_);
        s->setObjectName(QString::fromLatin1(name));
        s->setLabel(label);
        s->setMinValue(min);
        s->setMaxValue(max);
        s->setDefaultValue(value);
        s->setValue(value);
        s->setShowGrade(false);
        s->setShowsPlusSign(false);
        s->maximizeSliderRange();
        s->setTextWidth(kSliderTextWidth);
        // The target is set last, so the initial values given above cannot reach sliderChanged and
        // overwrite the bar's brush.
        s->setTarget([this](QBSlider* sender) { sliderChanged(sender); });
        return s;
    };
    sizeSlider_ = makeSlider(tr("Size"), 10, 400, 250, "sizeSlider");
    opacitySlider_ = makeSlider(tr("Opacity"), 1, 100, 100, "opacitySlider");
    softnessSlider_ = makeSlider(tr("Softness"), 0, 100, 50, "softnessSlider");

    // Pen-pressure switches: a check box and its title each.
    auto makeSwitch = [&](const QString& title, const char* name, QLabel*& label) {
        auto* b = new QBButton(dropView_);
        b->setObjectName(QString::fromLatin1(name));
        b->resize(kCheckSide, kCheckSide);
        b->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), ratio));
        b->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), ratio));
        b->setBehavior(QBAbstractButton::Toggle);
        label = new QLabel(title, dropView_);
        label->setFont(QBFonts::roboto(11));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QBColors::white(194));
        label->setPalette(pal);
        label->adjustSize();
        return b;
    };
    QLabel *radiusLabel = nullptr, *opacityLabel = nullptr;
    penRadiusButton_ = makeSwitch(tr("Pen pressure: Size"), "penRadiusButton", radiusLabel);
    penRadiusButton_->setAction([this](QBAbstractButton* b) { penAdjustRadius(static_cast<QBButton*>(b)); });
    penOpacityButton_ = makeSwitch(tr("Pen pressure: Opacity"), "penOpacityButton", opacityLabel);
    penOpacityButton_->setAction([this](QBAbstractButton* b) { penAdjustOpacity(static_cast<QBButton*>(b)); });

    const int switchRow = std::max(kCheckSide, radiusLabel->height());
    // The heights are summed from the bottom up; 2 * 2 stands for the two gaps of 2 between the
    // three sliders. A control added to the panel has to be counted here as well as placed below.
    const int panelHeight = kPanelBottom + 2 * switchRow + kPanelGap + buttonsView_->height() + kPanelGap + 3 * QBSliderView::kHeight +
                            2 * 2 + kPanelTop;
    // The panel gets its size before the placing starts, because placeInPanel measures from the
    // parent's height.
    dropView_->resize(width + 2 * kPanelSide, panelHeight);
    double y = kPanelBottom;
    // y grows upwards, so the first entry is the lowest: the opacity switch lies under the size
    // switch. The slider loop below likewise starts with Softness to leave Size on top.
    for (auto [button, label] : {std::pair{penOpacityButton_, opacityLabel}, std::pair{penRadiusButton_, radiusLabel}}) {
        placeInPanel(button, kPanelSide, y + (switchRow - kCheckSide) / 2);
        placeInPanel(label, kPanelSide + kCheckSide + 6, y + (switchRow - label->height()) / 2);
        y += switchRow;
    }
    y += kPanelGap;
    placeInPanel(buttonsView_, kPanelSide, y);
    y += buttonsView_->height() + kPanelGap;
    for (QBSlider* s : {softnessSlider_, opacitySlider_, sizeSlider_}) {
        placeInPanel(s, kPanelSide, y);
        y += s->height() + 2;
    }
    // Replaces the starting values with the bar's when a bar was set before the panel was built.
    validateSliderValues();
}

void QBBrushContextController::setBrushController(QBBrushControlController* controller) {
    // Only the pointer is stored; the controls show the new bar's values after
    // validateSliderValues. The pointer is weak, so a deleted bar reads as none.
    brushController_ = controller;
}

void QBBrushContextController::validateSliderValues() {
    // The panel is built lazily, so this may be called before there are sliders; loadView calls it
    // again at its end.
    if (!brushController_ || !sizeSlider_) return;
    sizeSlider_->setValue(brushController_->brushSize());
    opacitySlider_->setValue(brushController_->opacity());
    softnessSlider_->setValue(brushController_->softness());
    if (penOpacityButton_) penOpacityButton_->setPushed(brushController_->penAdjustOpacity());
    if (penRadiusButton_) penRadiusButton_->setPushed(brushController_->penAdjustRadius());
}

int QBBrushContextController::selectedPreset() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isPushed()) return presetNumberForIndex(i);
    return 0;
}

void QBBrushContextController::buttonPushed(QBButton* button) {
    const int index = int(buttons_.indexOf(button));
    if (index < 0) return;
    if (!button->isPushed()) {
        // A click on the selected preset keeps it selected.
        button->setPushed(true);
        return;
    }
    // The buttons are independent toggles, so the rule that at most one preset is pushed is kept
    // by hand here. selectedPreset relies on it when it returns the first pushed button.
    for (QBButton* other : buttons_)
        if (other != button) other->setPushed(false);
    const QBBrushPresets::Preset p = presetForIndex(index);
    // The sliders need no null check: a button found in the list means the panel is built. They
    // take the preset's values even when no bar is set.
    softnessSlider_->setValue(p.softness);
    sizeSlider_->setValue(p.size);
    opacitySlider_->setValue(p.opacity);
    if (brushController_) {
        brushController_->setSoftness(p.softness);
        brushController_->setBrushSize(p.size);
        brushController_->setOpacity(p.opacity);
        brushController_->setBrushImage(QBBrushPresets::imageName(presetNumberForIndex(index)));
    }
}

void QBBrushContextController::sliderChanged(QBSlider* slider) {
    // Opacity is left out because changing it keeps the preset. A null slider, as reset passes,
    // releases the preset too.
    if (!slider || slider != opacitySlider_)
        for (QBButton* b : buttons_) b->setPushed(false);
    if (slider && brushController_) {
        // The bar gets whole numbers; a fraction is cut off, so 99.7 becomes 99.
        const int value = int(slider->value());
        if (slider == opacitySlider_) brushController_->setOpacity(value);
        else if (slider == sizeSlider_) brushController_->setBrushSize(value);
        else if (slider == softnessSlider_) brushController_->setSoftness(value);
    }
    if (slider) {
        std::optional<QCursor> drag;
        // Asked for after the bar has taken the new value above, so the cursor can show the brush
        // as it is now. Opacity, or a missing bar or brush cursor, falls back to the horizontal
        // resize cursor.
        if (slider != opacitySlider_ && brushController_) drag = brushController_->currentBrushCursorInAdjustMode(true);
        slider->setSlidingCursor(drag ? *drag : QCursor(Qt::SizeHorCursor));
    }
    // Reached for Opacity as well, and for a null slider, so the bar returns to its default
    // picture even when the preset button stays pushed.
    if (brushController_) brushController_->setBrushImage(QString::fromLatin1(QBBrushControlController::kDefaultBrushImage));
}

void QBBrushContextController::penAdjustOpacity(QBButton* button) {
    if (brushController_) brushController_->setPenAdjustOpacity(button->isPushed());
}

void QBBrushContextController::penAdjustRadius(QBButton* button) {
    if (brushController_) brushController_->setPenAdjustRadius(button->isPushed());
}

bool QBBrushContextController::isAdjusting() const {
    // The pointers are null before the panel is built and after it is destroyed, and the answer is
    // then false. The canvas callbacks ask this to choose the adjusting look of the brush.
    for (const QBSlider* s : {sizeSlider_, opacitySlider_, softnessSlider_})
        if (s && s->state() != 0) return true;
    return false;
}

void QBBrushContextController::setNeedShowsTongue(bool shows) {
    // Called for its effect: it builds the panel if needed, so that dropView_ is not null below.
    view();
    dropView_->setTonguePositionFlag(shows ? std::uint64_t(QBDropView::TopCenter) : std::uint64_t(0));
    dropView_->update();
}
