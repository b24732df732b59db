/*
 * Turns key events of the editing window into calls on the state controller and the targets.
 * handleKeyEvent sorts an event: modifier keys go to flagsChanged, others become a QBKeyInput for
 * keyDown or keyUp. keyDown is an ordered list of rules behind its guards. keyUp ends what a hold
 * key started and shares only the picture guard, so a hold can end during a stroke or with Option
 * down. No state is kept here; it is read from the two collaborators at each key.
 */
#include "app/QBKeyShortcuts.h"

#include <QKeyEvent>

#include "app/QBActionStateController.h"
#include "app/QBActionStateTargets.h"
#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "imaging/QBImage.h"
#include "ui/common/QBAbstractButton.h"

namespace key_shortcuts {

// The arrows' key codes as the preset strip takes them.
constexpr int kLeftArrowCode = 123;
constexpr int kRightArrowCode = 124;

// Keys named here never reach keyDown or keyUp, so no shortcut rule can be bound to one of them.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

bool isOptionKey(int key) { return key == Qt::Key_Alt || key == Qt::Key_AltGr; }

// A button the targets do not have counts as not pushed, so the rules that test one work without
// it.
bool pushed(QBActionStateTargets& targets, QBActionStateTargets::Button which) {
    QBAbstractButton* b = targets.button(which);
    return b && b->isPushed();
}

}  // namespace key_shortcuts

using namespace key_shortcuts;

QBKeyInput QBKeyInput::fromEvent(const QKeyEvent& event) {
    QBKeyInput input;
    input.text = event.text();
    input.key = event.key();
    input.option = event.modifiers().testFlag(Qt::AltModifier);
    input.autoRepeat = event.isAutoRepeat();
    return input;
}

QBKeyShortcuts::QBKeyShortcuts(QBActionStateController& states, QBActionStateTargets& targets)
    : states_(states), targets_(targets) {}

// Both a layer controller and a source picture are needed; with either missing, keyDown and keyUp
// pass the key on.
bool QBKeyShortcuts::hasPicture() const {
    const auto layers = targets_.layerController();
    return layers && layers->sourceImage();
}

bool QBKeyShortcuts::keyDown(const QBKeyInput& key) {
    using Button = QBActionStateTargets::Button;
    // The four pass-through guards.
    if (!hasPicture()) return false;
    if (const auto mask = targets_.activeMask(); mask && mask->isDrawing()) return false;
    if (key.option) return false;
    if (targets_.isModifyingImageView()) return false;

    // Read once: the rules below judge the state as it was before the key.
    const signed char state = states_.actionState();
    const QString& text = key.text;
    // 1. The preset strip, while the styles show.
    if ((key.key == Qt::Key_Left || key.key == Qt::Key_Right) && targets_.stylesVisible()) {
        // A held arrow keeps walking the strip, since autoRepeat is not looked at in keyDown.
        targets_.movePresetStrip(key.key == Qt::Key_Right ? kRightArrowCode : kLeftArrowCode);
        return true;
    }
    // 2. Hold for the unedited picture.
    if (text == QLatin1String("\\") && !pushed(targets_, Button::DetailedCompare) && !targets_.isMoveModeEnabled()) {
        // While Crop or Gradient is pushed the key is taken without effect. Detailed compare and
        // move mode instead keep the rule from matching; no later rule takes a backslash, so it
        // then goes on unconsumed.
        if (!pushed(targets_, Button::Crop) && !pushed(targets_, Button::Gradient)) {
            if (QBAbstractButton* quick = targets_.button(Button::QuickCompare)) quick->setPushed(true);
            targets_.setQuickPreviewEnabled(true);
        }
        return true;
    }
    // 3. Hold for the unedited picture in colour.
    if (text == QLatin1String(".")) {
        if (!pushed(targets_, Button::Crop)) {
            // The colour is chosen before the preview is turned on; keyUp sets the flag back to
            // true.
            targets_.setGrayscalePreviewImage(false);
            targets_.setQuickPreviewEnabled(true);
        }
        return true;
    }
    // 4. Brush and erase swap while the brush tool bar shows.
    if (text == QLatin1String("x") && targets_.isBrushViewVisible()) {
        // In a state other than these two the key is taken without effect.
        if (state == QBActionStateController::kBrush) states_.toggleActionState(QBActionStateController::kErase);
        else if (state == QBActionStateController::kErase) states_.toggleActionState(QBActionStateController::kBrush);
        return true;
    }
    // 5. Cropping: not in host mode.
    if (text == QLatin1String("c")) {
        // While cropping, the key goes to the state previousActionState names instead of to kCrop
        // again. The cast gives both branches of the conditional the same type.
        if (!targets_.isHostMode())
            states_.toggleActionState(state == QBActionStateController::kCrop
                                          ? states_.previousActionState()
                                          : static_cast<signed char>(QBActionStateController::kCrop));
        return true;
    }
    // 6.-9. The tools.
    static const struct {
        const char* text;
        signed char state;
    } kTools[] = {{"h", QBActionStateController::kMove},
                  {"e", QBActionStateController::kErase},
                  {"b", QBActionStateController::kBrush},
                  {"g", QBActionStateController::kGradient}};
    for (const auto& tool : kTools) {
        if (text == QLatin1String(tool.text)) {
            states_.toggleActionState(tool.state);
            return true;
        }
    }
    // 10. A digit sets the brush opacity in tenths, "0" the whole.
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9') &&
        (state == QBActionStateController::kBrush || state == QBActionStateController::kErase)) {
        // "7" gives 70, "1" gives 10 and "0" gives 100, so no digit sets an opacity of 0. Without
        // a brush bar the digit is still consumed; outside brush and erase it falls through to the
        // end.
        const int digit = text[0].unicode() - '0';
        if (QBBrushCommandsPart* bar = targets_.brushCommands()) bar->setOpacity(digit == 0 ? 100 : digit * 10);
        return true;
    }
    // 11. Tab acts on its release.
    if (key.key == Qt::Key_Tab) return true;
    // 12. The mask overlay, outside cropping.
    if (text == QLatin1String("/") && !pushed(targets_, Button::Crop)) {
        // With Crop pushed the slash matches no rule and goes on unconsumed.
        states_.showMask();
        return true;
    }
    // 13. Detailed compare, outside the special states.
    if (text == QLatin1String(";") && !QBActionStateController::isActionStateSpecial(state)) {
        states_.toggleDetailedCompare(!states_.isDetailedCompareActive());
        return true;
    }
    // 14.
    return false;
}

bool QBKeyShortcuts::keyUp(const QBKeyInput& key) {
    using Button = QBActionStateTargets::Button;
    if (!hasPicture()) return false;
    const bool hold = key.text == QLatin1String("\\") || key.text == QLatin1String(".") || key.key == Qt::Key_Tab;
    // A held key repeats as releases and presses: only the last release counts.
    if (hold && key.autoRepeat) return true;
    if (key.text == QLatin1String("\\")) {
        // Runs even when the press was not taken, as in detailed compare: the release clears the
        // button and the preview without asking how they were set.
        if (QBAbstractButton* quick = targets_.button(Button::QuickCompare)) quick->setPushed(false);
        targets_.setQuickPreviewEnabled(false);
        return true;
    }
    if (key.text == QLatin1String(".")) {
        targets_.setGrayscalePreviewImage(true);
        targets_.setQuickPreviewEnabled(false);
        return true;
    }
    if (key.key == Qt::Key_Tab) {
        targets_.toggleStyles();
        return true;
    }
    return false;
}

// At most one branch runs, and optionDown wins when both are set. The state controller is told
// even when there is no layer controller.
void QBKeyShortcuts::flagsChanged(bool optionDown, bool optionReleased) {
    if (optionDown) {
        states_.setOptionKeyPressed(true);
        if (const auto layers = targets_.layerController()) layers->setShowAlternateMode(true);
    } else if (optionReleased) {
        states_.setOptionKeyPressed(false);
        if (const auto layers = targets_.layerController()) layers->setShowAlternateMode(false);
    }
}

bool QBKeyShortcuts::handleKeyEvent(QKeyEvent* event) {
    if (!event) return false;
    const int key = event->key();
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return false;
    if (isModifierKey(key)) {
        const bool released = !press && isOptionKey(key);
        // A release of Alt counts as released even if the event still lists Alt among its
        // modifiers. For other modifier keys that list decides: releasing Shift with Alt held
        // reports down once more. The test for a press of Key_Alt covers an event whose modifiers
        // do not list the key itself.
        const bool down = !released && (event->modifiers().testFlag(Qt::AltModifier) || (press && key == Qt::Key_Alt));
        flagsChanged(down, released);
        return false;
    }
    const QBKeyInput input = QBKeyInput::fromEvent(*event);
    return press ? keyDown(input) : keyUp(input);
}
