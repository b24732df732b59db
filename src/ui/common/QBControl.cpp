/*
 * Repaints when the enabled flag changes, and calls the stored action without consulting that
 * flag.
 */
#include "ui/common/QBControl.h"

QBControl::QBControl(QWidget* parent) : QWidget(parent) {}

void QBControl::setControlEnabled(bool on) {
    if (controlEnabled_ == on) return;
    controlEnabled_ = on;
    update();
}

void QBControl::sendAction() {
    if (action_) action_(this);
}
