/*
 * Translates a tool tip before QPushButton stores it; setToolTip is not virtual, so calls through
 * a QWidget pointer bypass this.
 */
#include "ui/common/QBNSLocalizedButton.h"

#include "ui/common/QBText.h"

QBNSLocalizedButton::QBNSLocalizedButton(QWidget* parent) : QPushButton(parent) {}

void QBNSLocalizedButton::setToolTip(const QString& key) { QPushButton::setToolTip(QBText::localized(key, key)); }
