/*
 * Builds the crop bar's controls and turns what the user does with them into edits of a shared
 * crop description, followed by numbered codes to the owner. Values flow out through
 * readCropDescriptionValues, which refills the fields, slider and picker titles. They flow back
 * through the slider, field and picker handlers, which write to the description before calling the
 * callback, so the owner finds the new state there. Typed sizes take the longest path: an offset,
 * a limit check, a resize in the turned frame, then setCropRect. The view and both pickers are
 * made on demand, and handlers that touch the controls call view first.
 */
#include "ui/canvas/crop/QBCropBarController.h"

#include <QLineEdit>
#include <QWidget>
#include <climits>
#include <cmath>
#include <numbers>

#include "document/KVRect.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/crop/QBCropRatioItem.h"
#include "ui/canvas/crop/QBCropRatioViewController.h"
#include "ui/canvas/infobar/QBInfoBarControlView.h"
#include "ui/common/QBAttributedTextField.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBSButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/slider/QBSlider.h"

using umbrix::Rect;
using umbrix::Size;

namespace {

// Layout of the bar (widget points, y down), left to right.
constexpr QRect kAngleSlider{20, 9, 250, 22};
constexpr QRect kGuidesLabel{296, 9, 60, 22};
constexpr QRect kGuidesButton{360, 8, 150, 24};
constexpr QRect kRatioLabel{528, 9, 48, 22};
constexpr QRect kRatioButton{580, 8, 100, 24};
constexpr QRect kSizeLabel{700, 9, 40, 22};
constexpr QRect kWidthField{744, 9, 64, 22};
constexpr QRect kMultiplyLabel{810, 9, 16, 22};
constexpr QRect kHeightField{828, 9, 64, 22};
// The end buttons are placed from the right edge: with a width of 1202, Cancel starts at 992 and
// Apply at 1092, 10 points apart.
constexpr QRect kCancelButton{QBCropBarController::kWidth - 20 - 90 - 10 - 90, 8, 90, 24};
constexpr QRect kApplyButton{QBCropBarController::kWidth - 20 - 90, 8, 90, 24};

// Title inset on the right of the guides and ratio buttons (room for the
// drop-down arrow).
constexpr double kTitleRightInset = 15.0;

int roundedToInt(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamping comes before the cast, since converting a double outside the int range is
    // undefined.
    return int(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

// The angle of a rotation in degrees, folded into (-180, 180].
double foldedDegrees(double radians) {
    const double degrees = radians * 180.0 / std::numbers::pi;
    if (!std::isfinite(degrees)) return 0;
    // fmod leaves a value strictly between -360 and 360, so one correction is enough: 270 becomes
    // -90, and -180 becomes 180.
    double a = std::fmod(degrees, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a;
}

// The same colour as the focused field's border in setUpSizeField, rgb(226, 183, 95).
QColor selectedFontColor() { return QColor::fromRgbF(0.8863f, 0.7176f, 0.3725f, 1.0f); }

}  // namespace

QBCropBarController::QBCropBarController(bool extension, QObject* parent) : QObject(parent), extension_(extension) {}

// The view is created without a parent. If a parent it was given later has already destroyed it,
// the QPointer is null and the delete does nothing.
QBCropBarController::~QBCropBarController() { delete view_.data(); }

QWidget* QBCropBarController::view() {
    if (!view_) loadView();
    return view_;
}

// Needs view_ to exist already, as the caption becomes its child.
QBAttributedTextField* QBCropBarController::makeCaption(const QString& name, const QString& text, const QRect& frame) {
    auto* label = new QBAttributedTextField(QString(), view_);
    label->setObjectName(name);
    label->setGeometry(frame);
    label->setNoNeedShadow(true);
    QBAttributedString value;
    value.text = QBText::localized(text);
    value.font = QBFonts::roboto(12);
    value.color = QBColors::white(200);
    // The captions' shadow: black, one point right and up.
    value.shadow = QBTextShadow{QColor(0, 0, 0), QPointF(1.0, 1.0)};
    label->setAttributedStringValue(value);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void QBCropBarController::setUpSizeField(QLineEdit* field, void (QBCropBarController::*action)()) {
    field->setAlignment(Qt::AlignCenter);
    field->setFont(QBFonts::roboto(12));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(28, 28, 28); color: white; "
                                        "border: 1px solid rgb(84, 84, 84); border-radius: 3px; padding: 0 2px; }"
                                        "QLineEdit:focus { border-color: rgb(226, 183, 95); }"));
    // The field's action runs on Return and when the field is left after a
    // change; leaving an untouched field sends nothing. Return also ends the
    // editing.
    auto returnPending = std::make_shared<bool>(false);
    // QLineEdit emits returnPressed before editingFinished, so the flag tells the second handler
    // what ended the editing. Both lambdas share it and keep it alive.
    connect(field, &QLineEdit::returnPressed, this, [returnPending] { *returnPending = true; });
    connect(field, &QLineEdit::editingFinished, this, [this, field, action, returnPending] {
        const bool byReturn = *returnPending;
        *returnPending = false;
        // Return runs the action even on unchanged text; leaving the field runs it only after an
        // edit.
        if (!byReturn && !field->isModified()) return;
        field->setModified(false);
        // Losing focus can emit editingFinished again from inside this call. The flag and the
        // modified mark are already cleared, so that nested run stops at the check above and the
        // action runs once.
        if (byReturn) field->clearFocus();
        (this->*action)();
    });
}

void QBCropBarController::loadView() {
    // Set before anything else: the captions take view_ as parent, and readCropDescriptionValues
    // at the end calls view(), which would otherwise start building again.
    view_ = new QWidget;
    view_->setObjectName(extension_ ? QStringLiteral("QBExtCropBarController") : QStringLiteral("QBCropBarController"));
    view_->resize(kWidth, kHeight);

    angleSlider_ = new QBSlider(kAngleSlider, view_);
    angleSlider_->setObjectName(QStringLiteral("angleSlider"));
    angleSlider_->setNormalTextColor(QColor::fromRgbF(147.0f / 255.0f, 147.0f / 255.0f, 147.0f / 255.0f, 1.0f));
    angleSlider_->setMinValue(-45);
    angleSlider_->setMaxValue(45);
    angleSlider_->setKeyForLocalizedLabel(QStringLiteral("Angle"));
    angleSlider_->setTarget(this, &QBCropBarController::changeCropAngle);
    angleSlider_->maximizeSliderRange();
    angleSlider_->setValueFormat(1);

    guidesLabel_ = makeCaption(QStringLiteral("guidesLabel"), QStringLiteral("Guides:"), kGuidesLabel);
    ratioLabel_ = makeCaption(QStringLiteral("ratioLabel"), QStringLiteral("Ratio:"), kRatioLabel);
    sizeLabel_ = makeCaption(QStringLiteral("sizeLabel"), QStringLiteral("Size:"), kSizeLabel);
    multiplyLabel_ = makeCaption(QStringLiteral("multiplyLabel"), QStringLiteral("x"), kMultiplyLabel);
    multiplyLabel_->setAlignment(Qt::AlignCenter);

    // The buttons toggle, but their pushed state is also set from showPicker, so that it follows
    // the picker rather than the click alone.
    const auto makePickerButton = [this](const QString& name, const QRect& frame) {
        auto* b = new QBButton(view_);
        b->setObjectName(name);
        b->setGeometry(frame);
        b->setFontSize(12);
        b->setFontColor(QColor::fromRgbF(1, 1, 1, 1));
        b->setSelectedFontColor(selectedFontColor());
        b->setBehavior(QBAbstractButton::Toggle);
        b->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Pushed while its picker is open: the same plate, the title in the
        // selected colour.
        b->setNormalStateThreeImageName(QStringLiteral("button"));
        b->setPushedStateThreeImageName(QStringLiteral("button"));
        b->setPictogram(QBImageStore::named(QStringLiteral("dropdown_arrow"), b->devicePixelRatioF()));
        b->setPictogramPosition(QBAbstractButton::PictogramRight);
        return b;
    };
    guidesButton_ = makePickerButton(QStringLiteral("guidesButton"), kGuidesButton);
    guidesButton_->setTextOffset(QPointF(8, QBButton::kTextOffset.y()));
    guidesButton_->setAction([this](QBAbstractButton* b) { toggleGuidesPopover(b); });
    ratioButton_ = makePickerButton(QStringLiteral("ratioButton"), kRatioButton);
    // Centred in what the right inset leaves.
    ratioButton_->setAlignment(Qt::AlignCenter);
    // The button is 100 points wide and 15 go to the arrow, so the title's centre moves left by
    // 7.5, from 50 to 42.5.
    ratioButton_->setTextOffset(QPointF(-kTitleRightInset / 2, QBButton::kTextOffset.y()));
    ratioButton_->setAction([this](QBAbstractButton* b) { toggleRatioPopover(b); });

    widthTextField_ = new QLineEdit(view_);
    widthTextField_->setObjectName(QStringLiteral("widthTextField"));
    widthTextField_->setGeometry(kWidthField);
    setUpSizeField(widthTextField_, &QBCropBarController::widthChange);
    heightTextField_ = new QLineEdit(view_);
    heightTextField_->setObjectName(QStringLiteral("heightTextField"));
    heightTextField_->setGeometry(kHeightField);
    setUpSizeField(heightTextField_, &QBCropBarController::heightChange);
    QWidget::setTabOrder(widthTextField_, heightTextField_);

    const auto makeEndButton = [this](const QString& name, const QString& title, const QRect& frame) {
        auto* b = new QBSButton(view_);
        b->setObjectName(name);
        b->setGeometry(frame);
        b->setTitle(title);
        // Apply and Cancel share a shadow: black, one point right and down.
        b->setShadowOffset(QPointF(1.0, -1.0));
        return b;
    };
    cancelButton_ = makeEndButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), kCancelButton);
    cancelButton_->setAction([this](QBSButton*) { cancelCrop(); });
    applyButton_ = makeEndButton(QStringLiteral("applyButton"), QStringLiteral("Apply"), kApplyButton);
    applyButton_->setAction([this](QBSButton*) { applyCrop(); });

    // Covers a description that was held before this view existed, including when a destroyed view
    // is built anew.
    if (cropDescription_) readCropDescriptionValues();
}

Size QBCropBarController::minimumCropSize() const {
    Size m;
    if (minimumCropSizeCallback_) m = minimumCropSizeCallback_();
    // The finite test comes first so that a NaN or infinite minimum falls back to 18. An owner's
    // minimum of 30 x 10 becomes 30 x 18.
    const auto side = [](double v) { return std::isfinite(v) ? std::max(v, kMinimumSide) : kMinimumSide; };
    return {side(m.width), side(m.height)};
}

void QBCropBarController::setCropDescription(std::shared_ptr<QBCropDescription> description) {
    // Compares pointers, not contents. Whoever alters the held description in place must call
    // readCropDescriptionValues to refresh the bar.
    if (description == cropDescription_) return;
    cropDescription_ = std::move(description);
    readCropDescriptionValues();
}

void QBCropBarController::readCropDescriptionValues() {
    // The outlets are null until the view is built, so this must precede any use of them.
    view();
    const Rect r = cropDescription_ ? cropDescription_->cropRect() : Rect();
    widthTextField_->setText(QString::asprintf("%d", roundedToInt(r.width())));
    heightTextField_->setText(QString::asprintf("%d", roundedToInt(r.height())));
    angleSlider_->setValue(foldedDegrees(cropDescription_ ? cropDescription_->rotation() : 0.0));

    // With nothing held, a default description stands in, so the pickers still get something to
    // match against.
    const QBCropDescription none;
    const QBCropDescription& shown = cropDescription_ ? *cropDescription_ : none;
    crRatioController()->selectItemAccordingToCropDescription(shown);
    crGuidesController()->selectItemAccordingToCropDescription(shown);
    // Read only after the selection calls above, because the titles come from the items those
    // calls selected. No match leaves an empty title.
    const auto guides = crGuidesController()->selectedItem();
    guidesButton_->setTitle(guides ? guides->title : QString());
    const auto ratio = crRatioController()->selectedItem();
    ratioButton_->setTitle(ratio ? ratio->title : QString());
}

void QBCropBarController::send(int code) {
    if (callback_) callback_(code, this);
}

// Wraps a single edit in the same begin, change, end sequence as a slider drag, so the owner can
// handle both alike.
void QBCropBarController::sendBeginChangeEnd() {
    send(CodeBegin);
    send(CodeChange);
    send(CodeEnd);
}

void QBCropBarController::changeCropAngle(QBSlider* slider) {
    if (!slider) return;
    const int state = slider->state();
    // State 1 is ignored. Without a callback the slider's value is not stored in the description
    // either.
    if (state == 1 || !callback_) return;
    // Stored in radians before sending, so the callback reads the new angle: a slider value of 45
    // becomes about 0.785.
    if (cropDescription_) cropDescription_->setRotation(slider->value() / 180.0 * std::numbers::pi);
    send(state == 2 ? CodeBegin : state == 4 ? CodeEnd : CodeChange);
}

void QBCropBarController::widthChange() {
    view();
    const double wanted = QBInfoBarControlView::numberOfTypedText(widthTextField_->text());
    const double current = cropDescription_ ? cropDescription_->cropRect().width() : 0.0;
    // The field holds a whole width, while addOffset wants a difference: 500 typed over a current
    // 400 gives 100. The zero height tells addOffset to resize from the minimum-x edge.
    addOffset({wanted - current, 0});
}

void QBCropBarController::heightChange() {
    view();
    const double wanted = QBInfoBarControlView::numberOfTypedText(heightTextField_->text());
    const double current = cropDescription_ ? cropDescription_->cropRect().height() : 0.0;
    addOffset({0, wanted - current});
}

void QBCropBarController::addOffset(Size offset) {
    if (!cropDescription_) {
        // Nothing to resize: the fields show the empty crop again.
        readCropDescriptionValues();
        return;
    }
    const Rect r = cropDescription_->cropRect();
    const Size minimum = minimumCropSize();
    // An offset that is not finite leaves its axis unchanged.
    double dx = std::isfinite(offset.width) ? offset.width : 0.0;
    double dy = std::isfinite(offset.height) ? offset.height : 0.0;
    // The offset is cut so the side ends at the minimum: width 100 with dx = -95 and a minimum of
    // 18 gives dx = -82. It also lifts a side that is already too small, even when its offset was
    // 0. Both offsets are then nonzero if the other side changes too, which selects the corner.
    // That is why the anchor is chosen only after these two checks.
    if (r.width() + dx < minimum.width) dx = minimum.width - r.width();
    if (r.height() + dy < minimum.height) dy = minimum.height - r.height();
    // Hold the minimum-y edge for a new height, the minimum-x edge for a new
    // width, corner a for both.
    const int zone = dx == 0 ? 7 : dy == 0 ? 4 : 0;
    KVRect k = KVRect::rectWithCGRect(r, KVAspectRatioFreeform);
    // Rotation and anchor are set before the offset, since they decide in which directions the
    // rectangle grows and which part of it stays put.
    k.setRotation(cropDescription_->rotation());
    k.setAnchorPoint(zone);
    k.addOffset({dx, dy});
    // The picture's bounds are applied after the growth, so the final size can differ from the one
    // typed.
    const Size image = cropDescription_->imageSize();
    k.constrainByRect(Rect(0, 0, image.width, image.height));
    Rect result;
    k.getCGRect(&result, nullptr);
    setCropRect(result);
}

// Also reached when the typed size equals the current one, so confirming an unchanged field with
// Return still unlocks the ratio and sends the three codes.
void QBCropBarController::setCropRect(const Rect& rect) {
    if (cropDescription_) {
        cropDescription_->setCropRect(rect);
        // A typed size always unlocks the ratio.
        cropDescription_->setAspectRatio(QBAspectRatioFreeform);
    }
    // Shows the size actually stored in place of the typed text, and does so before the owner is
    // told. Without a description the controls are refreshed but nothing is sent.
    readCropDescriptionValues();
    if (cropDescription_) sendBeginChangeEnd();
}

void QBCropBarController::guidesPicked(const std::shared_ptr<QBCropRatioItem>& item) {
    if (!item) return;
    view();
    guidesButton_->setTitle(QBText::localized(item->title));
    // Only the guides type is taken from the item's description; the held rectangle, ratio and
    // angle stay as they are.
    if (cropDescription_ && item->cropDescription) cropDescription_->setGuidesType(item->cropDescription->guidesType());
    // Sent alone, without begin and end, and even when no description is held.
    send(CodeChange);
}

// Writes the ratio and rectangle but does not refill the size fields. They keep their old numbers
// until readCropDescriptionValues runs.
void QBCropBarController::ratioPicked(const std::shared_ptr<QBCropRatioItem>& item) {
    if (!item) return;
    view();
    ratioButton_->setTitle(QBText::localized(item->title));
    if (cropDescription_ && item->cropDescription) {
        const Size ratio = item->cropDescription->aspectRatio();
        cropDescription_->setAspectRatio(ratio);
        // A locked ratio starts from the whole picture; the canvas fits the
        // ratio into it. Free keeps the rectangle.
        if (!(ratio == QBAspectRatioFreeform)) {
            // For a picture of 3000 x 2000, a locked ratio resets the crop to all of it, dropping
            // any smaller rectangle chosen before.
            const Size image = cropDescription_->imageSize();
            cropDescription_->setCropRect(Rect(0, 0, image.width, image.height));
        }
    }
    sendBeginChangeEnd();
}

// One picker is made and kept, so readCropDescriptionValues and the guides button work with the
// same selection.
QBCropRatioViewController* QBCropBarController::crGuidesController() {
    if (!crGuidesController_)
        crGuidesController_ = QBCropRatioViewController::cropViewControllerForGuidesWithHadler(
            [this](const std::shared_ptr<QBCropRatioItem>& item) { guidesPicked(item); }, this);
    return crGuidesController_;
}

QBCropRatioViewController* QBCropBarController::crRatioController() {
    if (!crRatioController_)
        crRatioController_ = QBCropRatioViewController::cropViewControllerForRatioWithHadler(
            [this](const std::shared_ptr<QBCropRatioItem>& item) { ratioPicked(item); }, this);
    return crRatioController_;
}

namespace {
// The order matters: showing closes an earlier picker, whose close handler releases its button. If
// the button were pushed first and the earlier picker were its own, that handler would release it
// again while the new picker is open.
void showPicker(QBCropRatioViewController* picker, QBAbstractButton* button) {
    QPointer<QBAbstractButton> anchor(button);
    // The bar lies at the window's foot: the picker opens above its button.
    QBPopoverManager::sharedManager().showPopoverView(picker->view(), button, QBPopoverManager::Above,
                                                      QBCropBarController::kPopoverOffset, [anchor] {
                                                          // The button may be destroyed while the picker is
                                                          // open, so it is held weakly and checked here.
                                                          if (anchor) anchor->setPushed(false);
                                                      });
    // Showing closed any picker open before, releasing its button.
    if (button) button->setPushed(true);
}
}  // namespace

void QBCropBarController::toggleGuidesPopover(QBAbstractButton* button) { showPicker(crGuidesController(), button); }

void QBCropBarController::toggleRatioPopover(QBAbstractButton* button) { showPicker(crRatioController(), button); }

// Only reports the request; the description already holds every edit, so there is nothing left to
// collect from the controls.
void QBCropBarController::applyCrop() { send(CodeApply); }

// Edits already written to the description are not undone here. An owner that wants the earlier
// crop back has to restore it.
void QBCropBarController::cancelCrop() { send(CodeCancel); }
