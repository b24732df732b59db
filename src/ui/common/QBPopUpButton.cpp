#include "ui/common/QBPopUpButton.h"

#include <QMouseEvent>

#include "ui/common/QBImageStore.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"

// Made in code it looks like a pop-up at once: the default skin, the arrow on
// the right and the title left-aligned, eight points in.
QBPopUpButton::QBPopUpButton(QWidget* parent) : QBButton(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setNormalStateThreeImageName(QStringLiteral("button"));
    setPictogram(QBImageStore::named(QStringLiteral("dropdown_arrow"), 2.0));
    setPictogramPosition(PictogramRight);
    setTextOffset(QPointF(8, kTextOffset.y()));
}

QBPopUpButton::~QBPopUpButton() {
    if (menu_) disconnect(closeConnection_);
}

void QBPopUpButton::setPopUpMenu(QMenu* menu) {
    if (menu_) disconnect(closeConnection_);
    menu_ = menu;
    if (!menu) return;
    closeConnection_ = connect(menu, &QMenu::aboutToHide, this, &QBPopUpButton::menuDidClose);
    if (!selectedItem_ && !menu->actions().isEmpty()) setSelectedItem(menu->actions().first());
}

int QBPopUpButton::tagOfItem(const QAction* item) {
    if (!item) return 0;
    return item->data().toMap().value(QStringLiteral("tag")).toInt();
}

void QBPopUpButton::setSelectedItem(QAction* item) {
    if (item == selectedItem_) return;
    // Only the selected item is checkable, so the others show no box.
    if (selectedItem_) {
        selectedItem_->setChecked(false);
        selectedItem_->setCheckable(false);
    }
    selectedItem_ = item;
    if (!item) return;
    item->setCheckable(true);
    item->setChecked(true);
    selectedTag_ = tagOfItem(item);
    setTitle(item->text());
}

void QBPopUpButton::selectItemWithTag(int tag) {
    if (!menu_) return;
    for (QAction* a : menu_->actions()) {
        if (!a->isSeparator() && tagOfItem(a) == tag) {
            setSelectedItem(a);
            return;
        }
    }
}

void QBPopUpButton::onPopUpMenuItem(QAction* sender) {
    if (!sender || !menu_ || !menu_->actions().contains(sender)) return;
    setSelectedItem(sender);
    sendAction();
}

QBMenuItem* QBPopUpButton::addItem(const QString& title, int tag) {
    if (!menu_) {
        ownMenu_ = std::make_unique<QBMenu>();
        setPopUpMenu(ownMenu_.get());
    }
    auto* item = new QBMenuItem(title, [this](QBMenuItem* i) { onPopUpMenuItem(i); }, QKeySequence(), menu_);
    item->setTag(tag);
    menu_->addAction(item);
    if (!selectedItem_) setSelectedItem(item);
    return item;
}

QAction* QBPopUpButton::positioningItem() const {
    if (!menu_) return nullptr;
    for (QAction* a : menu_->actions())
        if (!a->isSeparator() && tagOfItem(a) == selectedTag_) return a;
    return nullptr;
}

void QBPopUpButton::popUp() {
    if (!menu_) return;
    setPushed(true);
    // The selected item over the button's top-left corner; without it the
    // menu's own corner goes there.
    menu_->popup(mapToGlobal(QPoint(0, 0)), positioningItem());
}

void QBPopUpButton::mousePressEvent(QMouseEvent* e) {
    if (!buttonEnabled() || !isUsable() || !rect().contains(e->position().toPoint())) {
        e->accept();
        return;
    }
    e->accept();
    popUp();
}

void QBPopUpButton::mouseReleaseEvent(QMouseEvent* e) {
    // The open menu takes the release; nothing is clicked here.
    e->accept();
}

void QBPopUpButton::menuDidClose() {
    setPushed(false);
    setDown(false);
    Q_EMIT menuClosed();
}
