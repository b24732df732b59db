#include "ui/common/QBButton.h"

// The base constructor has run the base's set-up; only our part is left.
QBButton::QBButton(QWidget* parent) : QBAbstractButton(parent) { setTextOffset(kTextOffset); }

void QBButton::commonInit() {
    QBAbstractButton::commonInit();
    setTextOffset(kTextOffset);
}
