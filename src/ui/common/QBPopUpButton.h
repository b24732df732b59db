#pragma once
// A button that pops up a menu at its own place and shows the chosen item's
// title.
//
// The selected item is checked (and only it); `selectedTag` is its tag
// (menu items carry their tag in `QAction::data()`, see QBMenuItem). A press
// pops the menu up with the top-left corner of the button as the place of the
// selected item (or, when no item has the selected tag, of the menu's own
// top-left corner); the button is pushed while the menu is open. Items added
// with `addItem` pick through `onPopUpMenuItem`, which selects the item and
// sends the button's own action once; items with other handlers leave the
// selection alone.
#include <QMenu>
#include <QPointer>

#include "ui/common/QBButton.h"

class QBMenuItem;

class QBPopUpButton : public QBButton {
    Q_OBJECT
public:
    explicit QBPopUpButton(QWidget* parent = nullptr);
    ~QBPopUpButton() override;

    QMenu* popUpMenu() const { return menu_; }
    // Stores the menu (not owned) and follows its closing. When the menu has
    // items and none is selected yet, the first is selected.
    void setPopUpMenu(QMenu* menu);

    int selectedTag() const { return selectedTag_; }
    QAction* selectedItem() const { return selectedItem_; }
    void setSelectedItem(QAction* item);
    // Nothing when no item of the menu has the tag.
    void selectItemWithTag(int tag);
    // The action of the menu's items: selects `sender` when it is an item of
    // this button's menu and sends the button's action once.
    void onPopUpMenuItem(QAction* sender);

    // A new item of the menu (made when there is none) that picks through
    // onPopUpMenuItem. The title is translated.
    QBMenuItem* addItem(const QString& title, int tag);

    // The item the menu is positioned by when it pops up (null: none).
    QAction* positioningItem() const;
    // Pops the menu up as a press does (the gallery and tests use it).
    void popUp();

    // The tag a menu item carries.
    static int tagOfItem(const QAction* item);

Q_SIGNALS:
    void menuClosed();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void menuDidClose();

    QPointer<QMenu> menu_;
    std::unique_ptr<QMenu> ownMenu_;
    QPointer<QAction> selectedItem_;
    int selectedTag_ = 0;
    QMetaObject::Connection closeConnection_;
};
