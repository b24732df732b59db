/*
 * Opens a menu of fixed zoom levels under the drop-down button and turns a pick into a new value.
 * Each item carries its level as data, so the symbol in its text never has to be parsed. A pick
 * sets the validated value before sending the left action, so the value is in place when the
 * action goes out.
 */
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"

#include <QAction>
#include <QMenu>

#include "ui/common/QBButton.h"

QBInfoBarZoomControlView::QBInfoBarZoomControlView(QWidget* parent) : QBInfoBarControlView(parent) {}

// The menu is created without a parent, so nothing else would free it.
QBInfoBarZoomControlView::~QBInfoBarZoomControlView() { delete zoomMenu_; }

const QList<int>& QBInfoBarZoomControlView::predefinedZooms() const {
    if (predefinedZooms_.isEmpty()) predefinedZooms_ = {25, 50, 100, 150, 200, 300};
    return predefinedZooms_;
}

QMenu* QBInfoBarZoomControlView::zoomMenu() {
    if (zoomMenu_) return zoomMenu_;
    zoomMenu_ = new QMenu;
    for (int zoom : predefinedZooms()) {
        QAction* item = zoomMenu_->addAction(QString::number(zoom) + specialSymbol());
        item->setData(zoom);
        connect(item, &QAction::triggered, this, [this, item] { zoomMenuItemDidClick(item); });
    }
    return zoomMenu_;
}

QPoint QBInfoBarZoomControlView::menuLocation() const {
    // 40 points left of the button, 5 below its lower edge.
    const QRect b = dropdownButton()->geometry();
    return QPoint(b.x() - 40, b.y() + b.height() + 5);
}

void QBInfoBarZoomControlView::buttonPressed() {
    QMenu* menu = zoomMenu();
    QWidget* holder = dropdownButton()->parentWidget();
    // An empty action list would give null here, which popup accepts.
    menu->popup(holder->mapToGlobal(menuLocation()), menu->actions().value(0));
}

void QBInfoBarZoomControlView::zoomMenuItemDidClick(QAction* item) {
    if (!item) return;
    setValue(validatedValueForValue(item->data().toDouble()));
    sendLeftAction();
}
