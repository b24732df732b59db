/*
 * Switches the editing window between its tools and keeps the bars, panels and buttons in step
 * with the chosen one. Tool clicks and undo steps meet in toggleActionState, which notes what to
 * return to, applies the settings of the new tool through configureForActionState and then writes
 * the state to the canvas. The canvas owns the current state, so actionState asks it afresh, while
 * the flags kept here remember what crop and gradient hide. Detailed compare sits on top of the
 * move tool and uses the same switch to enter and leave. A bar or button may be null; the calls
 * meant for it are then skipped.
 */
#include "app/QBActionStateController.h"

#include <QWidget>
#include <array>

#include "app/QBActionStateTargets.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBAbstractButton.h"

using StateButton = QBActionStateTargets::Button;

// The targets are held by reference, so they must outlive this object.
QBActionStateController::QBActionStateController(QBActionStateTargets& targets) : targets_(targets) {}

// Undo steps hold a weak reference to this flag and do nothing once it is false or gone, so a step
// left in the undo manager cannot reach a destroyed controller.
QBActionStateController::~QBActionStateController() { *alive_ = false; }

// ---- States ----

signed char QBActionStateController::actionState() const { return targets_.canvasActionState(); }

// The order matters: what the window shows is read before configureForActionState changes it, and
// the canvas gets the new state before the notification, so observers that ask for the state see
// the new one. Example: from move (0) to brush (1) the state to return to becomes 0 and an undo
// step to 0 is registered. From gradient (3) to erase (2) it also becomes 0, so undo leads to move
// and not back into the gradient.
void QBActionStateController::toggleActionState(signed char state) {
    if (state < kMove || state > kCrop) return;
    // 1.
    const signed char current = actionState();
    // Going on here would overwrite previousActionState_ with the active tool itself and lose the
    // way back.
    if (state == current) return;
    // 2. A gradient placed but not applied is dropped.
    if (const auto mask = targets_.activeMask()) mask->discardGradient();
    // 3. A special state is never a state to return to.
    previousActionState_ = isActionStateSpecial(current) ? static_cast<signed char>(kMove) : current;
    // 4. The way back, as an undo step (it registers the way forward again
    // when undone).
    if (!targets_.isExtensionBuild() && !isActionStateSpecial(state) && previousActionState_ != state) {
        if (umbrix::UndoManager* undo = targets_.undoManager()) {
            // Copied by value, because previousActionState_ will have changed by the time the step
            // runs.
            const signed char back = previousActionState_;
            std::weak_ptr<bool> alive = alive_;
            undo->registerUndo([this, alive, back] {
                // Undoing goes through the full switch again. After move to brush, the undo finds
                // brush as the current state and registers a step to brush, which is what redo
                // then runs.
                if (const auto a = alive.lock(); a && *a) toggleActionState(back);
            });
        }
    }
    // 5.-6. What the window showed, for the way back.
    if (!isActionStateSpecial(current)) zoomPreviewWasVisible_ = isZoomPreviewVisible();
    // Crop folds the layer controls, so reading them while leaving crop would record the folded
    // look instead of the user's choice. Gradient leaves them as they were and may be read.
    if (current != kCrop) layerControlsWereExpanded_ = layerControlsExpanded();
    // 7.-9.
    targets_.hideBrushContextController();
    // This runs while the canvas still holds the old state, so whatever it calls that asks
    // actionState gets the tool being left.
    configureForActionState(state);
    targets_.setCanvasActionState(state);
    // 10.
    if (state != kMove) setDetailedCompareActive(false);
    // 11.-12.
    umbrix::NotificationCenter::defaultCenter().post(QBOverlayChangedNotification, notificationSender());
    // The call inside configureForActionState still saw the old state: from crop to brush it would
    // leave Undo and Redo disabled. Now the canvas has the new state and the answer is right.
    validateUndoRedo();
}

// The layer controls and the navigator are set from the remembered flags and not from what is on
// screen, since crop or gradient may have hidden them. The canvas state is not written here;
// toggleActionState does that afterwards.
void QBActionStateController::configureForActionState(signed char state) {
    if (state < kMove || state > kCrop) return;
    // 1.-2.
    validateActionStateButtons(state);
    const bool W = layerControlsWereExpanded_;
    const bool Z = zoomPreviewWasVisible_;
    // Read before the bar is changed below, so that the mask display can be carried over to the
    // next tool.
    const bool K = isShowMaskEnabled();
    // 3.-4.
    if (state == kGradient) resetCenterPickCallback();
    if (state == kCrop) {
        // Whoever waits for a centre pick gets its (-1, -1) answer before the crop bar replaces
        // the other tools.
        resetCenterPickCallback();
        dismissAllBrushPopups();
        if (const auto layers = targets_.layerController()) {
            if (const auto crop = layers->cropDescription()) {
                // The bar and the canvas receive separate copies, not the description held by the
                // layer controller. Without a document or a crop description both keep what they
                // had.
                const auto copy = crop->copy();
                targets_.setCropBarCropDescription(*copy->copy());
                targets_.setCanvasCropDescription(*copy->copy());
            }
        }
    }
    // 5. The table, row by row.
    const bool editing = state <= kErase;
    // Crop folds the controls whatever the flag says. The flag itself stays, so leaving crop
    // unfolds them again if they were open before.
    setLayerControlsExpanded(state == kCrop ? false : W);
    // Example: from brush to crop with the navigator open, Z is true but the navigator is hidden.
    // On the way back Z is not read anew, so it is still true and the navigator returns.
    setZoomPreviewVisible(editing ? Z : false);
    setGeneralControlButtonsEnabled(editing);
    setGradientModeEnabled(state == kGradient);
    setEraseMaskEnabled(state == kErase);
    setExifViewVisible(state == kMove);
    // Brush, erase and gradient (1 to 3) share this bar; the two calls above choose which of its
    // modes is on.
    setBrushViewVisible(state >= kBrush && state <= kGradient);
    setCropBarVisible(state == kCrop);
    setQuickCompareEnabled(editing);
    setDetailedCompareEnabled(editing);
    setAdjustersEnabled(state != kCrop);
    setLayerControlsEnabled(editing);
    setHistogramControlseEnabled(state != kCrop);
    // Move turns the mask display off. The other tools keep it as it was on entry, so passing
    // through move loses it.
    setShowMaskEnabled(state == kMove ? false : K);
    updateSwitchButton();
    validateUndoRedo();
}

void QBActionStateController::validateActionStateButtons(signed char state) {
    static constexpr std::array<StateButton, 5> kTools{StateButton::Move, StateButton::Draw, StateButton::Erase, StateButton::Gradient,
                                                  StateButton::Crop};
    // The loop index doubles as the state number, so kTools must stay in the order of the State
    // values: index 2 is Erase, as kErase is 2.
    for (int i = 0; i < 5; ++i)
        if (QBAbstractButton* b = targets_.button(kTools[i])) b->setPushed(i == state);
}

void QBActionStateController::setGeneralControlButtonsEnabled(bool enabled) {
    for (QWidget* container : {targets_.applyCancelContainer(), targets_.previewControlButtonContainer()}) {
        if (!container) continue;
        // Direct children are enough, since Qt disables the widgets inside a disabled one along
        // with it.
        for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setEnabled(enabled);
    }
    // These buttons are addressed by name as well, so they follow the flag even when they lie
    // outside the two containers. Undo and Redo also depend on validateUndoRedo, which sets their
    // button state separately.
    for (StateButton which : {StateButton::Share, StateButton::DetailedCompare, StateButton::Undo, StateButton::Redo, StateButton::ZoomPreview})
        if (QBAbstractButton* b = targets_.button(which)) b->setEnabled(enabled);
}

// Answers from the button and not from the canvas state. During a switch the button changes first,
// so the two can differ for a moment.
bool QBActionStateController::isOverlayActive() const {
    QBAbstractButton* b = targets_.button(StateButton::Gradient);
    return b && b->isPushed();
}

bool QBActionStateController::isCropMode() const {
    QBAbstractButton* b = targets_.button(StateButton::Crop);
    return b && b->isPushed();
}

bool QBActionStateController::isGradientMode() const { return isGradientModeEnabled(); }

// The brush bar also shows for the gradient tool, so its visibility alone does not mean that the
// mask can be painted.
bool QBActionStateController::canEditMask() const { return targets_.isBrushViewVisible() && !isGradientModeEnabled(); }

void QBActionStateController::captureLayerControlsExpanded() { layerControlsWereExpanded_ = layerControlsExpanded(); }

void QBActionStateController::onZoomPreviewButton(QBAbstractButton* button) {
    if (!button) return;
    // Remembered here because toggleActionState reads the navigator only on a switch away from a
    // tool that is not special.
    zoomPreviewWasVisible_ = button->isPushed();
    setZoomPreviewVisible(zoomPreviewWasVisible_);
}

// ---- Tool buttons ----

void QBActionStateController::toggleMaskControlButton(QBAbstractButton* button, signed char state) {
    // A click has already flipped the button, so a button that is up means its tool was the active
    // one. A null button counts as a plain request to switch.
    if (button && !button->isPushed()) {
        // The active tool was clicked again: it stays the active tool.
        button->setPushed(true);
        return;
    }
    toggleActionState(state);
}

void QBActionStateController::onCropButton(bool fromButton) {
    QBAbstractButton* crop = targets_.button(StateButton::Crop);
    if (!crop) return;
    // A menu item has not flipped the button as a click would, so it is done here and both routes
    // then go by the pushed state.
    if (!fromButton) crop->setPushed(!crop->isPushed());
    // Unlike the other tools, a second click on crop leaves it. Entered from erase (2), it goes
    // back to 2; the state is passed by value, so toggleActionState may overwrite the member
    // meanwhile.
    if (crop->isPushed()) toggleMaskControlButton(crop, kCrop);
    else toggleActionState(previousActionState_);
}

// ---- Bars and panels ----

void QBActionStateController::setEraseMaskEnabled(bool on) {
    if (QBBrushCommandsPart* bar = targets_.brushCommands()) bar->setEraseMaskEnabled(on);
}

bool QBActionStateController::isEraseMaskEnabled() const {
    QBBrushCommandsPart* bar = targets_.brushCommands();
    return bar && bar->eraseMaskEnabled();
}

void QBActionStateController::setGradientModeEnabled(bool on) {
    if (QBBrushCommandsPart* bar = targets_.brushCommands()) bar->setGradientModeActive(on);
}

bool QBActionStateController::isGradientModeEnabled() const {
    QBBrushCommandsPart* bar = targets_.brushCommands();
    return bar && bar->gradientModeActive();
}

void QBActionStateController::setExifViewVisible(bool visible) { targets_.setExifViewVisible(visible); }
bool QBActionStateController::isExifViewVisible() const { return targets_.isExifViewVisible(); }
void QBActionStateController::setBrushViewVisible(bool visible) { targets_.setBrushViewVisible(visible); }
bool QBActionStateController::isBrushViewVisible() const { return targets_.isBrushViewVisible(); }
void QBActionStateController::setCropBarVisible(bool visible) { targets_.setCropBarVisible(visible); }
bool QBActionStateController::isCropBarVisible() const { return targets_.isCropBarVisible(); }

void QBActionStateController::setQuickCompareEnabled(bool enabled) {
    if (QBAbstractButton* b = targets_.button(StateButton::QuickCompare)) b->setButtonEnabled(enabled);
}

bool QBActionStateController::isQuickCompareEnabled() const {
    QBAbstractButton* b = targets_.button(StateButton::QuickCompare);
    return b && b->buttonEnabled();
}

void QBActionStateController::setDetailedCompareEnabled(bool enabled) {
    if (QBAbstractButton* b = targets_.button(StateButton::DetailedCompare)) b->setButtonEnabled(enabled);
}

bool QBActionStateController::isDetailedCompareEnabled() const {
    QBAbstractButton* b = targets_.button(StateButton::DetailedCompare);
    return b && b->buttonEnabled();
}

void QBActionStateController::setQuickCompareActive(bool active) { targets_.setQuickPreviewEnabled(active); }
void QBActionStateController::setAdjustersEnabled(bool enabled) { targets_.setAdjustersEnabled(enabled); }
bool QBActionStateController::adjustersEnabled() const { return targets_.adjustersEnabled(); }
void QBActionStateController::setLayerControlsExpanded(bool expanded) { targets_.setLayerControlsExpanded(expanded); }
bool QBActionStateController::layerControlsExpanded() const { return targets_.layerControlsExpanded(); }
void QBActionStateController::setLayerControlsEnabled(bool enabled) { targets_.setLayerControlsEnabled(enabled); }
void QBActionStateController::setHistogramControlseEnabled(bool enabled) {
    targets_.setHistogramControlsEnabled(enabled);
}
bool QBActionStateController::histogramControlsEnabled() const { return targets_.histogramControlsEnabled(); }

void QBActionStateController::setZoomPreviewVisible(bool visible) {
    // The remembered flag is left alone, so hiding the navigator for a special tool does not count
    // as the user's choice.
    targets_.toggleZoomPreviewEnabled(visible);
    if (QBAbstractButton* b = targets_.button(StateButton::ZoomPreview)) b->setPushed(visible);
}

bool QBActionStateController::isZoomPreviewVisible() const { return targets_.isZoomPreviewVisible(); }

// ---- Mask and brush commands ----

namespace action_states {
// Runs f on the brush bar if there is one, which makes the commands below do nothing without a
// bar.
template <typename F>
void withBar(QBActionStateTargets& targets, F f) {
    if (QBBrushCommandsPart* bar = targets.brushCommands()) f(*bar);
}
}  // namespace action_states

using action_states::withBar;

void QBActionStateController::clearMask() { withBar(targets_, [](auto& b) { b.clearMask(); }); }
void QBActionStateController::invertMask() { withBar(targets_, [](auto& b) { b.invertMask(); }); }
void QBActionStateController::fillMask() { withBar(targets_, [](auto& b) { b.fillMask(); }); }
void QBActionStateController::fillLuminance() { withBar(targets_, [](auto& b) { b.fillLuminance(); }); }
void QBActionStateController::showMask() { withBar(targets_, [](auto& b) { b.toggleShowMask(); }); }
void QBActionStateController::increaseBrushSize() { withBar(targets_, [](auto& b) { b.increaseRadius(); }); }
void QBActionStateController::decreaseBrushSize() { withBar(targets_, [](auto& b) { b.decreaseRadius(); }); }
void QBActionStateController::increaseBrushSoftness() { withBar(targets_, [](auto& b) { b.increaseSoftness(); }); }
void QBActionStateController::decreaseBrushSoftness() { withBar(targets_, [](auto& b) { b.decreaseSoftness(); }); }
void QBActionStateController::dismissAllBrushPopups() { withBar(targets_, [](auto& b) { b.hideAllPopups(); }); }

void QBActionStateController::setShowMaskEnabled(bool enabled) {
    withBar(targets_, [enabled](auto& b) {
        // The bar offers only a toggle, so it is called just when the present value differs.
        // Setting the same value twice must not flip it back.
        if (b.showMaskEnabled() != enabled) b.toggleShowMask();
    });
}

bool QBActionStateController::isShowMaskEnabled() const {
    QBBrushCommandsPart* bar = targets_.brushCommands();
    return bar && bar->showMaskEnabled();
}

void QBActionStateController::setOptionKeyPressed(bool pressed) {
    // A held key may be reported repeatedly; the bar hears of changes only.
    if (pressed == optionKeyPressed_) return;
    optionKeyPressed_ = pressed;
    withBar(targets_, [pressed](auto& b) { b.setOptionKeyPressed(pressed); });
}

void QBActionStateController::smartEraseSwitch(bool on) {
    const auto layers = targets_.layerController();
    if (!layers) return;
    // Goes over all layers, not just the active one. Null layers and layers without a mask are
    // skipped.
    for (const QBLayerRef& layer : layers->layers())
        if (layer)
            if (const auto mask = layer->mask()) mask->setSmartMode(on);
}

// ---- Compare ----

void QBActionStateController::toggleQuickCompare() {
    QBAbstractButton* detailed = targets_.button(StateButton::DetailedCompare);
    // Quick compare does nothing while detailed compare is pushed or the canvas is in its move
    // mode.
    if ((detailed && detailed->isPushed()) || targets_.isMoveModeEnabled()) return;
    QBAbstractButton* quick = targets_.button(StateButton::QuickCompare);
    targets_.setQuickPreviewEnabled(quick && quick->isPushed());
}

void QBActionStateController::toggleDetailedCompareFromButton(QBAbstractButton* button) {
    toggleDetailedCompare(button && button->isPushed());
}

// The argument is the check mark before the click, so a checked item asks for compare to be turned
// off.
void QBActionStateController::toggleDetailedCompareFromMenuItem(bool itemChecked) { toggleDetailedCompare(!itemChecked); }

void QBActionStateController::toggleDetailedCompare(bool on) {
    if (on) {
        // With move already active, toggleActionState returns at once and would leave an older
        // tool as the state to return to.
        if (actionState() == kMove) previousActionState_ = kMove;
        toggleActionState(kMove);
        // Must follow the switch: configureForActionState enables quick compare for the move tool,
        // and this call disables it again.
        setDetailedCompareActive(true);
    } else {
        toggleActionState(previousActionState_);
        // Needed when the state to return to is move itself: the switch then returns early, or
        // skips its own call that ends compare.
        setDetailedCompareActive(false);
    }
}

void QBActionStateController::setDetailedCompareActive(bool active) {
    if (active != isDetailedCompareActive()) {
        targets_.setQuickPreviewEnabled(false);
        // Turning compare on takes up the layout used last; 0 goes back to the single picture.
        targets_.setCompareMode(active ? targets_.lastCompareMode() : 0);
        updateSwitchButton();
        setQuickCompareEnabled(!active);
    }
    // Outside the condition on purpose: a click may have flipped the button although the mode did
    // not change, and this brings button and menu back in line.
    targets_.setDetailedCompareMenuChecked(active);
    if (QBAbstractButton* b = targets_.button(StateButton::DetailedCompare)) b->setPushed(active);
}

bool QBActionStateController::isDetailedCompareActive() const { return targets_.compareMode() != 0; }

void QBActionStateController::switchCompare() {
    const signed char mode = targets_.compareMode();
    if (mode == 1) targets_.setCompareMode(2);
    else if (mode == 2) targets_.setCompareMode(1);
    updateSwitchButton();
}

void QBActionStateController::updateSwitchButton() {
    const signed char mode = targets_.compareMode();
    const bool shown = mode != 0;
    targets_.setSwitchButton(shown, mode == 1 ? QStringLiteral("hor_comp") : QStringLiteral("vert_comp"));
    // The switch button and the zoom control take turns on the EXIF bar. Without compare, the zoom
    // control shows only if a document with a source image is present.
    if (shown) {
        targets_.setExifShowZoom(false);
    } else {
        const auto layers = targets_.layerController();
        targets_.setExifShowZoom(layers && layers->sourceImage() != nullptr);
    }
}

// ---- Rotation ----

void QBActionStateController::rotateBy(int step) {
    const auto layers = targets_.layerController();
    if (!layers) return;
    static constexpr std::array<int, 4> kCycle{1, 6, 3, 8};
    // An orientation outside the cycle (mirrored ones, from a document
    // written elsewhere) starts from the first position.
    int position = 0;
    for (int i = 0; i < 4; ++i)
        if (kCycle[i] == layers->orientation()) position = i;
    // C++ keeps the sign of a remainder, so 4 is added before the second one. From orientation 1 a
    // step of -1 gives position 3 and orientation 8; from 8 a step of 1 gives position 0 and
    // orientation 1.
    position = ((position + step) % 4 + 4) % 4;
    layers->setOrientation(kCycle[position]);
}

// ---- Centre picking ----

void QBActionStateController::pickCenterWithCallback(CenterPickCallback callback) {
    centerPickCallback_ = std::move(callback);
    // An empty callback disarms the canvas, since there is nobody to answer.
    targets_.setCenterPickArmed(static_cast<bool>(centerPickCallback_));
}

void QBActionStateController::resetCenterPickCallback() {
    if (!centerPickCallback_) return;
    CenterPickCallback callback = std::move(centerPickCallback_);
    // A moved-from callback need not be empty, so it is cleared explicitly. This and the disarming
    // come before the call, so a callback that starts a new pick does not have it wiped out.
    centerPickCallback_ = nullptr;
    targets_.setCenterPickArmed(false);
    callback(-1, -1);
}

void QBActionStateController::centerPicked(double x, double y) {
    if (!centerPickCallback_) return;
    CenterPickCallback callback = std::move(centerPickCallback_);
    // Cleared before the call, so each pick is answered once and the callback may ask for another.
    centerPickCallback_ = nullptr;
    callback(x, y);
}

// ---- Undo ----

void QBActionStateController::validateUndoRedo() {
    umbrix::UndoManager* undo = targets_.undoManager();
    const bool special = specialModeActive();
    // Both buttons are off without an undo manager and during gradient or crop, even if steps are
    // waiting.
    if (QBAbstractButton* b = targets_.button(StateButton::Undo)) b->setButtonEnabled(undo && undo->canUndo() && !special);
    if (QBAbstractButton* b = targets_.button(StateButton::Redo)) b->setButtonEnabled(undo && undo->canRedo() && !special);
}

void QBActionStateController::doUndo() {
    // Undoing in the middle of a stroke would change the mask under the running drawing.
    if (const auto mask = targets_.activeMask(); mask && mask->isDrawing()) return;
    if (umbrix::UndoManager* undo = targets_.undoManager()) undo->undo();
    // An undone tool switch has already refreshed the buttons, but from inside the undo. This pass
    // sees the stacks as they are once it has finished.
    validateUndoRedo();
}

void QBActionStateController::doRedo() {
    if (const auto mask = targets_.activeMask(); mask && mask->isDrawing()) return;
    if (umbrix::UndoManager* undo = targets_.undoManager()) undo->redo();
    validateUndoRedo();
}
