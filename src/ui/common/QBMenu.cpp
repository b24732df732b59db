/*
 * Translates titles before QMenu gets them; QMenu::setTitle is not virtual, so calls through a
 * QMenu pointer bypass this.
 */
#include "ui/common/QBMenu.h"

#include "ui/common/QBText.h"

QBMenu::QBMenu(const QString& title, QWidget* parent) : QMenu(parent) {
    if (!title.isEmpty()) setTitle(title);
}

void QBMenu::setTitle(const QString& title) {
    QMenu::setTitle(QBText::localized(title, QStringLiteral("LocalizedMenuTitle")));
}
