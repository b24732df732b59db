/*
 * Stores the flag and announces a change only when values differ.
 */
#include "ui/panels/outline/QBEnabledStateController.h"

void QBEnabledStateController::setContent(bool content) {
    if (content == content_) return;
    ChangeScope scope(*this, "content");
    content_ = content;
}
