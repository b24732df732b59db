#pragma once
// The application's main menu, built in code. Top-level items and menu items
// carry their tag (a 64-bit "tag" property: several tags exceed 32 bits) and
// the name of their action (an "action" property, e.g. "openDocument:"),
// which the menu validation and the dispatch read. A tag is looked up among
// the direct items of one menu.
//
// Top level: 1 the application menu, 4 File, 5 Edit, 6 View, 400000 Layers,
// 1382541502 Image (the rotation items), 170913133409 Plug-ins, 99 Links,
// 9 Help (holding 986645, the application's help, and 986646, the welcome
// item).
// File: 8 the anchor of the sharing items (they go in three items below it),
// 277 Open Recent; 1 and 5 are the export-targets and sharing items the
// sharing menu inserts.
// View: 1 the item the colour-temperature item goes before (2), 7 Background,
// 213 detailed compare, 514000 styles, 1381139662 clipping, 4456554 navigator.
// Layers: 401301 show mask, 412000 the item the "Blend" submenu follows,
// 414000 smart erase.
// Plug-ins: 170913133442 install plug-ins. Image: 43534534534 the first of
// the three rotation items.
//
// Every item of these menus, and of submenus added with addSubmenu, is
// reported once through itemTriggered, from a menu or from its shortcut.
#include <QList>
#include <QMenu>
#include <QObject>
#include <QStringList>

class QMenuBar;
class QWidget;

class QBMainMenu : public QObject {
    Q_OBJECT
public:
    // Top-level menus.
    static constexpr qint64 kApplicationMenuTag = 1;
    static constexpr qint64 kFileMenuTag = 4;
    static constexpr qint64 kEditMenuTag = 5;
    static constexpr qint64 kViewMenuTag = 6;
    static constexpr qint64 kHelpMenuTag = 9;
    static constexpr qint64 kLinksMenuTag = 99;
    static constexpr qint64 kLayersMenuTag = 400000;
    static constexpr qint64 kRotationMenuTag = 1382541502;
    static constexpr qint64 kPluginsMenuTag = 170913133409;
    // Help.
    static constexpr qint64 kHelpItemTag = 986645;
    static constexpr qint64 kWelcomeItemTag = 986646;
    // File.
    static constexpr qint64 kExportTargetsItemTag = 1;
    static constexpr qint64 kSharingItemTag = 5;
    static constexpr qint64 kShareAnchorItemTag = 8;
    static constexpr qint64 kOpenRecentItemTag = 277;
    // View.
    static constexpr qint64 kColorTemperatureAnchorTag = 1;
    static constexpr qint64 kColorTemperatureItemTag = 2;
    static constexpr qint64 kBackgroundItemTag = 7;
    static constexpr qint64 kDetailedCompareItemTag = 213;
    static constexpr qint64 kStylesItemTag = 514000;
    static constexpr qint64 kClippingItemTag = 1381139662;
    static constexpr qint64 kZoomNavigatorItemTag = 4456554;
    // Layers.
    static constexpr qint64 kShowMaskItemTag = 401301;
    static constexpr qint64 kBlendAnchorItemTag = 412000;
    static constexpr qint64 kFurtherLayerItemTag = 414000;
    // Plug-ins and rotation.
    static constexpr qint64 kInstallPluginsItemTag = 170913133442;
    static constexpr qint64 kFirstRotationItemTag = 43534534534;

    explicit QBMainMenu(QObject* parent = nullptr);
    ~QBMainMenu() override;

    // The top-level menus in order.
    const QList<QMenu*>& menus() const { return menus_; }
    // The top-level item (a menu's action) with the tag; null when none.
    QAction* itemWithTag(qint64 tag) const;
    // The submenu of the top-level item with the tag; null when none.
    QMenu* menuWithTag(qint64 tag) const;
    // The first item with the tag in `menu` (not below it); null when none.
    static QAction* itemWithTag(const QMenu* menu, qint64 tag);
    // The first item with the action anywhere in the menus; null when none.
    QAction* itemWithAction(const QString& action) const;
    // Every item with the action anywhere in the menus.
    QList<QAction*> itemsWithAction(const QString& action) const;

    QMenu* fileMenu() const { return file_; }
    QMenu* openRecentMenu() const { return openRecent_; }
    QMenu* helpMenu() const { return help_; }
    QMenu* linksMenu() const { return links_; }
    QMenu* viewMenu() const { return menuWithTag(kViewMenuTag); }
    QMenu* layersMenu() const { return menuWithTag(kLayersMenuTag); }
    QAction* checkForUpdatesItem() const { return checkForUpdates_; }

    // Rebuilds Open Recent: one item a path (action "openRecentDocument:",
    // the path as data), newest first.
    void setRecentPaths(const QStringList& paths);

    // The top-level menu with the tag, added before the links and Help menus
    // when there is none.
    QMenu* ensureTopMenu(const QString& title, qint64 tag);
    // A new submenu of `parent` titled `title`, inserted before `before`
    // (appended when null); its items are reported like the others.
    QMenu* addSubmenu(QMenu* parent, const QString& title, QAction* before = nullptr);
    // Reports the items of `menu` (a menu made elsewhere) like the others.
    void adopt(QMenu* menu);

    // A menu bar showing these menus (the menus stay ours).
    QMenuBar* makeMenuBar(QWidget* parent) const;

    // Process-wide preparation steps that run once: true the first time
    // `step` is asked for on this menu (the application has one menu).
    bool firstTime(const char* step);

    static qint64 tagOf(const QAction* item);
    static void setTag(QAction* item, qint64 tag);
    static QString actionOf(const QAction* item);
    static void setAction(QAction* item, const QString& action);
    // The menu that holds the item (its first associated menu); null when none.
    static QMenu* menuOf(const QAction* item);
    // Calls `visit` for every item of `menu` and of the submenus below it.
    static void forEachItem(const QMenu* menu, const std::function<void(QAction*)>& visit);

    // An item in `menu` with a title, action name and optional shortcut.
    static QAction* addItem(QMenu* menu, const QString& title, const QString& action,
                            const QKeySequence& shortcut = {}, qint64 tag = 0);

Q_SIGNALS:
    // An item was chosen (from a menu or by its shortcut), once.
    void itemTriggered(QAction* item);

private:
    QMenu* addTopMenu(const QString& title, qint64 tag);
    void build();

    QList<QMenu*> menus_;
    QMenu* file_ = nullptr;
    QMenu* openRecent_ = nullptr;
    QMenu* help_ = nullptr;
    QMenu* links_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QStringList stepsDone_;
};
