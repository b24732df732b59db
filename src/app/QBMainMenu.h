#pragma once
// The application's main menu, built in code. Top-level items and menu items
// carry their tag (a 64-bit "tag" property) and the name of their action (an
// "action" property, e.g. "openDocument:"), which the menu validation reads.
//
// Top-level tags: 1 the application menu, 4 File, 99 the links menu, 9 Help
// (holding 986645, the application's help, and 986646, the welcome item).
#include <QList>
#include <QMenu>
#include <QObject>
#include <QStringList>

class QMenuBar;
class QWidget;

class QBMainMenu : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kApplicationMenuTag = 1;
    static constexpr qint64 kFileMenuTag = 4;
    static constexpr qint64 kHelpMenuTag = 9;
    static constexpr qint64 kLinksMenuTag = 99;
    static constexpr qint64 kHelpItemTag = 986645;
    static constexpr qint64 kWelcomeItemTag = 986646;

    explicit QBMainMenu(QObject* parent = nullptr);
    ~QBMainMenu() override;

    // The top-level menus in order.
    const QList<QMenu*>& menus() const { return menus_; }
    // The top-level item (a menu's action) with the tag; null when none.
    QAction* itemWithTag(qint64 tag) const;
    // The first item with the tag in `menu` (not below it); null when none.
    static QAction* itemWithTag(const QMenu* menu, qint64 tag);
    // The first item with the action anywhere in the menus; null when none.
    QAction* itemWithAction(const QString& action) const;

    QMenu* fileMenu() const { return file_; }
    QMenu* openRecentMenu() const { return openRecent_; }
    QMenu* helpMenu() const { return help_; }
    QMenu* linksMenu() const { return links_; }
    QAction* checkForUpdatesItem() const { return checkForUpdates_; }

    // Rebuilds Open Recent: one item a path (action "openRecentDocument:",
    // the path as data), newest first.
    void setRecentPaths(const QStringList& paths);

    // The top-level menu with the tag, added before the links and Help menus
    // when there is none.
    QMenu* ensureTopMenu(const QString& title, qint64 tag);

    // A menu bar showing these menus (the menus stay ours).
    QMenuBar* makeMenuBar(QWidget* parent) const;

    static qint64 tagOf(const QAction* item);
    static void setTag(QAction* item, qint64 tag);
    static QString actionOf(const QAction* item);
    static void setAction(QAction* item, const QString& action);
    // The menu that holds the item (its first associated menu); null when none.
    static QMenu* menuOf(const QAction* item);

    // An item in `menu` with a title, action name and optional shortcut.
    static QAction* addItem(QMenu* menu, const QString& title, const QString& action,
                            const QKeySequence& shortcut = {}, qint64 tag = 0);

private:
    QMenu* addTopMenu(const QString& title, qint64 tag);

    QList<QMenu*> menus_;
    QMenu* file_ = nullptr;
    QMenu* openRecent_ = nullptr;
    QMenu* help_ = nullptr;
    QMenu* links_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
};
