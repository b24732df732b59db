#pragma once
// What the document controller needs of the main window controller: its
// window, the document it shows (setting one starts loading it), the
// broken-image alert, the tool modes that switch menu items off, whether a
// sheet is up, and the File and Open Recent menus of the main menu.
//
// The main window controller is made by name from the window factories
// (QBWindowControllerRegistry): the application registers its main window
// under "QBMainWindowController", tests a recording fake.
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QBDocument;
class QMenu;

class QBMainWindowControllerBase : public QObject {
    Q_OBJECT
public:
    explicit QBMainWindowControllerBase(QObject* parent = nullptr);
    ~QBMainWindowControllerBase() override;

    virtual QWidget* window() = 0;
    std::shared_ptr<QBDocument> document() const { return document_; }
    // Shows `document` (null: none). The base keeps it.
    virtual void setDocument(std::shared_ptr<QBDocument> document);
    virtual void showWindow();
    bool isWindowVisible();
    // Runs the application-modal alert about a file that could not be opened.
    virtual void showBrokenImageAlertWithImagePath(const QString& path);
    virtual void turnOffCompare() {}
    virtual bool isGradientMode() const { return false; }
    virtual bool isCropMode() const { return false; }
    // Whether the window shows a sheet (a progress sheet or a question).
    virtual bool hasSheet();
    // Menu items whose action the window owns: whether the item is enabled
    // (the answer may also set its state), and running its command (false
    // when the window has none for it).
    virtual bool validateMenuItem(QAction* /*item*/) { return true; }
    virtual bool performMenuAction(QAction* /*item*/) { return false; }

    // The main menu's File menu (tag 4) and its Open Recent submenu.
    QMenu* fileMenu() const;
    QMenu* openRecentMenu() const;

private:
    std::shared_ptr<QBDocument> document_;
};

class QBWindowControllerRegistry {
public:
    using Factory = std::function<std::unique_ptr<QBMainWindowControllerBase>()>;
    // Registers (or replaces, or with null removes) the factory of `name`.
    static void registerFactory(const QString& name, Factory factory);
    // A new controller from the factory of `name`; null without one.
    static std::unique_ptr<QBMainWindowControllerBase> make(const QString& name);
};
