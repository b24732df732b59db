/*
 * Passes each mask and brush command on to the canvas tool bar handed to the constructor, and
 * reads state back from that bar. Nothing is cached here, so an answer reflects the bar at the
 * moment of the call. The one piece of state is a guarded pointer that Qt sets to null when the
 * bar is destroyed, which is why each forwarding method tests it first.
 */
#include "app/QBBrushControlCommands.h"

#include "ui/canvas/brush/QBBrushControlController.h"

QBBrushControlCommands::QBBrushControlCommands(QBBrushControlController* bar) : bar_(bar) {}

// Null once the bar has been destroyed, so a caller must test the result before using it.
QBBrushControlController* QBBrushControlCommands::bar() const { return bar_; }

// A bar that is gone takes nothing and answers the defaults.
void QBBrushControlCommands::setEraseMaskEnabled(bool on) {
    if (bar_) bar_->setEraseMaskEnabled(on);
}
// The && settles the missing bar: without one the right side is not evaluated and the answer is
// false.
bool QBBrushControlCommands::eraseMaskEnabled() const { return bar_ && bar_->eraseMaskEnabled(); }
void QBBrushControlCommands::setGradientModeActive(bool active) {
    if (bar_) bar_->setGradientModeActive(active);
}
bool QBBrushControlCommands::gradientModeActive() const { return bar_ && bar_->gradientModeActive(); }
bool QBBrushControlCommands::showMaskEnabled() const { return bar_ && bar_->showMaskEnabled(); }
void QBBrushControlCommands::toggleShowMask() {
    if (bar_) bar_->toggleShowMask();
}
void QBBrushControlCommands::clearMask() {
    if (bar_) bar_->clearMask();
}
void QBBrushControlCommands::invertMask() {
    if (bar_) bar_->invertMask();
}
void QBBrushControlCommands::fillMask() {
    if (bar_) bar_->fillMask();
}
void QBBrushControlCommands::fillLuminance() {
    if (bar_) bar_->fillLuminance();
}
void QBBrushControlCommands::increaseRadius() {
    if (bar_) bar_->increaseRadius();
}
void QBBrushControlCommands::decreaseRadius() {
    if (bar_) bar_->decreaseRadius();
}
void QBBrushControlCommands::increaseSoftness() {
    if (bar_) bar_->increaseSoftness();
}
void QBBrushControlCommands::decreaseSoftness() {
    if (bar_) bar_->decreaseSoftness();
}
void QBBrushControlCommands::hideAllPopups() {
    if (bar_) bar_->hideAllPopups();
}
void QBBrushControlCommands::setOptionKeyPressed(bool pressed) {
    if (bar_) bar_->setOptionKeyPressed(pressed);
}
void QBBrushControlCommands::setOpacity(int opacity) {
    if (bar_) bar_->setOpacity(opacity);
}
// 0 stands for "no bar" as well as for a bar that reports 0; the two cannot be told apart here.
int QBBrushControlCommands::opacity() const { return bar_ ? bar_->opacity() : 0; }
