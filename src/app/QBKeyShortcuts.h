#pragma once
// The editing window's single-key shortcuts: the keys that reach the window
// because no view consumed them.
//
// keyDown passes a key on (false) when there is no picture, while a mask
// stroke is drawn, with Option (Alt) held or while the canvas is dragged;
// otherwise the first rule that matches decides, and a rule that matched
// consumes the key even when it did nothing: the arrows walk the preset
// strip while the styles show, "\" and "." hold the unedited picture (grey
// or colour), "x" swaps brush and erase, "c" enters and leaves cropping
// (never in host mode), "h" "e" "b" "g" pick a tool, a digit sets the brush
// opacity, "/" shows the mask, ";" turns detailed compare. keyUp releases
// the hold keys and toggles the styles on Tab, once per press. Option down
// starts the alternate mode; releasing Alt ends it.
//
// A key is its text, compared case-sensitively. Main thread only.
#include <QString>

class QBActionStateController;
class QBActionStateTargets;
class QKeyEvent;

struct QBKeyInput {
    QString text;
    // Qt::Key of the event (arrows, Tab and the modifier keys are told by it).
    int key = 0;
    // Option (Alt) is among the modifiers.
    bool option = false;
    bool autoRepeat = false;

    static QBKeyInput fromEvent(const QKeyEvent& event);
};

class QBKeyShortcuts {
public:
    QBKeyShortcuts(QBActionStateController& states, QBActionStateTargets& targets);

    // True when the key was consumed; false: it goes on.
    bool keyDown(const QBKeyInput& key);
    bool keyUp(const QBKeyInput& key);
    // Option went down (`optionDown`) or an Alt key was released
    // (`optionReleased`). The event always goes on.
    void flagsChanged(bool optionDown, bool optionReleased);

    // A key press or release of the window: modifier keys go to
    // flagsChanged, other keys to keyDown or keyUp. True when consumed.
    bool handleKeyEvent(QKeyEvent* event);

private:
    bool hasPicture() const;

    QBActionStateController& states_;
    QBActionStateTargets& targets_;
};
