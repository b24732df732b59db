/*
 * Builds the application's menus in the constructor and answers lookups on them. An item carries
 * its command's name in the Qt property "action" and, where code must find it again, a number in
 * "tag". Menus made through addTopMenu or addSubmenu are hooked by adopt, so that a click ends in
 * one itemTriggered signal; no command is run here. The list menus_ holds the top menus in bar
 * order and feeds the searches, ensureTopMenu and makeMenuBar.
 */
#include "app/QBMainMenu.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>

#include "platform/foundation/Localization.h"

namespace {
QString menuText(const char* key) { return QString::fromStdString(umbrix::localized(key)); }

// Qt flips the mark of a checkable item by itself on a click, before itemTriggered goes out, so a
// receiver sees the new mark already.
QAction* addCheckableMenuItem(QMenu* menu, const QString& title, const QString& action, const QKeySequence& shortcut = {},
                      qint64 tag = 0) {
    QAction* item = QBMainMenu::addItem(menu, title, action, shortcut, tag);
    item->setCheckable(true);
    return item;
}
}  // namespace

QBMainMenu::QBMainMenu(QObject* parent) : QObject(parent) { build(); }

// The top menus are made without a parent, so they are deleted here; a submenu belongs to its
// parent menu and goes with it.
QBMainMenu::~QBMainMenu() { qDeleteAll(menus_); }

void QBMainMenu::build() {
    // The name has to be set on the application before this object is made, since the titles copy
    // it.
    const QString appName = QCoreApplication::applicationName();
    QMenu* app = addTopMenu(appName, kApplicationMenuTag);
    // The name is put in after the lookup, so the translation key stays "About %1" whatever the
    // application is called.
    addItem(app, menuText("About %1").arg(appName), QStringLiteral("onAbout:"));
    checkForUpdates_ = addItem(app, menuText("Check for Updates\u2026"), QStringLiteral("checkForUpdates:"));
    app->addSeparator();
    addItem(app, menuText("Quit %1").arg(appName), QStringLiteral("terminate:"), QKeySequence::Quit);

    // File. The sharing items go in three items below the anchor (Close),
    // that is right after Save As.
    file_ = addTopMenu(menuText("File"), kFileMenuTag);
    addItem(file_, menuText("Open\u2026"), QStringLiteral("openDocument:"), QKeySequence::Open);
    openRecent_ = addSubmenu(file_, menuText("Open Recent"));
    openRecent_->setObjectName(QStringLiteral("openRecentMenu"));
    // What File shows for a submenu is the submenu's menuAction, so the action name and the tag go
    // on that.
    setAction(openRecent_->menuAction(), QStringLiteral("submenuAction:"));
    setTag(openRecent_->menuAction(), kOpenRecentItemTag);
    file_->addSeparator();
    // Counted from here, Save is one below and Save As two, so the third place is before Export.
    // An item added or removed between them shifts where the sharing items land.
    addItem(file_, menuText("Close"), QStringLiteral("performClose:"), QKeySequence::Close, kShareAnchorItemTag);
    addItem(file_, menuText("Save"), QStringLiteral("saveDocument:"), QKeySequence::Save);
    addItem(file_, menuText("Save As\u2026"), QStringLiteral("saveDocumentAs:"), QKeySequence::SaveAs);
    addItem(file_, menuText("Export\u2026"), QStringLiteral("export:"), QKeySequence(QStringLiteral("Ctrl+E")));
    addItem(file_, menuText("Batch Processing\u2026"), QStringLiteral("openBatchProcessingWindow:"));
    file_->addSeparator();
    addItem(file_, menuText("Rename\u2026"), QStringLiteral("renameDocument:"));
    addItem(file_, menuText("Move To\u2026"), QStringLiteral("moveDocument:"));
    addItem(file_, menuText("Revert to Original"), QStringLiteral("revertDocument:"));
    file_->addSeparator();
    addItem(file_, menuText("Show in File Manager"), QStringLiteral("showCurrentFile:"));
    addItem(file_, menuText("Show Presets Folder"), QStringLiteral("showPresetsFolder:"));
    file_->addSeparator();
    addItem(file_, menuText("Page Setup\u2026"), QStringLiteral("runPageLayout:"), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    addItem(file_, menuText("Print\u2026"), QStringLiteral("printDocument:"), QKeySequence::Print);

    QMenu* edit = addTopMenu(menuText("Edit"), kEditMenuTag);
    addItem(edit, menuText("Undo"), QStringLiteral("doUndo:"), QKeySequence::Undo);
    addItem(edit, menuText("Redo"), QStringLiteral("doRedo:"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));

    // View. The colour-temperature item and its separator go before the item
    // tagged 1.
    QMenu* view = addTopMenu(menuText("View"), kViewMenuTag);
    addItem(view, menuText("Zoom In"), QStringLiteral("zoomIn:"), QKeySequence::ZoomIn);
    addItem(view, menuText("Zoom Out"), QStringLiteral("zoomOut:"), QKeySequence::ZoomOut);
    addItem(view, menuText("Actual Size"), QStringLiteral("actualSize:"), QKeySequence(QStringLiteral("Ctrl+0")));
    addItem(view, menuText("Fit to Screen"), QStringLiteral("fitToScreen:"), QKeySequence(QStringLiteral("Ctrl+9")));
    view->addSeparator();
    addCheckableMenuItem(view, menuText("Zoom Navigator"), QStringLiteral("showNavigator:"), {}, kZoomNavigatorItemTag);
    addCheckableMenuItem(view, menuText("Detailed Compare"), QStringLiteral("toggleDetailedCompare:"), {},
                 kDetailedCompareItemTag);
    addCheckableMenuItem(view, menuText("Highlight and Shadow Clipping"), QStringLiteral("showClipping:"),
                 QKeySequence(QStringLiteral("Ctrl+Shift+C")), kClippingItemTag);
    view->addSeparator();
    // Tab, and the slash of "Show Mask" below, are also rules in QBKeyShortcuts; another key has
    // to be set in both places.
    addCheckableMenuItem(view, menuText("Styles"), QStringLiteral("toggleStyles:"), QKeySequence(Qt::Key_Tab), kStylesItemTag);
    addItem(view, menuText("Histogram"), QStringLiteral("toggleHistogram:"));
    addCheckableMenuItem(view, menuText("Single View Mode"), QStringLiteral("toggleSingleViewMode:"));
    addItem(view, menuText("Toggle Side Panel"), QStringLiteral("toggleRightView:"), {}, kColorTemperatureAnchorTag);
    view->addSeparator();
    // This item names no action, so it can be told only by its tag.
    addItem(view, menuText("Background"), QString(), {}, kBackgroundItemTag);

    // Layers. The "Blend" submenu goes right after the item tagged 412000.
    QMenu* layers = addTopMenu(menuText("Layers"), kLayersMenuTag);
    addItem(layers, menuText("Duplicate Layer"), QStringLiteral("duplicateLayer:"), QKeySequence(QStringLiteral("Ctrl+J")));
    layers->addSeparator();
    addItem(layers, menuText("Copy Settings"), QStringLiteral("copyLayerSettings:"));
    addItem(layers, menuText("Paste Settings"), QStringLiteral("pasteLayerSettings:"));
    addItem(layers, menuText("Copy Mask"), QStringLiteral("copyLayerMask:"));
    addItem(layers, menuText("Paste Mask"), QStringLiteral("pasteLayerMask:"));
    layers->addSeparator();
    addCheckableMenuItem(layers, menuText("Show Mask"), QStringLiteral("showMask:"), QKeySequence(Qt::Key_Slash), kShowMaskItemTag);
    addItem(layers, menuText("Fill Mask"), QStringLiteral("fillMask:"));
    addItem(layers, menuText("Clear Mask"), QStringLiteral("clearMask:"));
    addItem(layers, menuText("Invert Mask"), QStringLiteral("invertMask:"));
    addItem(layers, menuText("Mask from Luminosity"), QStringLiteral("fillLuminance:"));
    layers->addSeparator();
    // The "Blend" submenu lands between this item and "Smart Erase".
    addCheckableMenuItem(layers, menuText("Use Original Image"), QStringLiteral("useOriginalSource:"), {}, kBlendAnchorItemTag);
    addCheckableMenuItem(layers, menuText("Smart Erase"), QStringLiteral("smartEraseSwitch:"), {}, kFurtherLayerItemTag);

    QMenu* image = addTopMenu(menuText("Image"), kRotationMenuTag);
    addItem(image, menuText("Rotate Left"), QStringLiteral("rotateLeft:"), QKeySequence(QStringLiteral("Ctrl+[")),
            kFirstRotationItemTag);
    addItem(image, menuText("Rotate Right"), QStringLiteral("rotateRight:"), QKeySequence(QStringLiteral("Ctrl+]")));
    image->addSeparator();
    addItem(image, menuText("Crop"), QStringLiteral("onCropButton:"));

    QMenu* plugins = addTopMenu(menuText("Plug-ins"), kPluginsMenuTag);
    addItem(plugins, menuText("Install Umbrix Plug-ins\u2026"), QStringLiteral("installPlugins:"), {},
            kInstallPluginsItemTag);
    addItem(plugins, menuText("About Umbrix RW Plug-ins"), QStringLiteral("showPluginsHelp:"));

    // Nothing in build fills this menu. Its tag also marks the place before which ensureTopMenu
    // puts new menus.
    links_ = addTopMenu(menuText("Links"), kLinksMenuTag);
    help_ = addTopMenu(menuText("Help"), kHelpMenuTag);
    addItem(help_, menuText("Help"), QStringLiteral("showHelp:"), QKeySequence::HelpContents, kHelpItemTag);
    addItem(help_, menuText("Welcome"), QStringLiteral("showWelcome:"), {}, kWelcomeItemTag);
    addItem(help_, menuText("Tips\u2026"), QStringLiteral("showTips:"));
    help_->addSeparator();
    addItem(help_, menuText("Online Help"), QStringLiteral("showAppHelp:"));
    addItem(help_, menuText("Support"), QStringLiteral("support:"));
    addItem(help_, menuText("What\u2019s New"), QStringLiteral("showLaunchTab:"));
    addItem(help_, menuText("Acknowledgements"), QStringLiteral("showAcknowledgments:"));
    help_->addSeparator();
    QMenu* apps = addSubmenu(help_, menuText("More Apps"));
    const std::pair<const char*, const char*> storePages[] = {
        {"Hueline", "onHuelineLink:"}, {"Prism Atelier", "onPrismAtelierLink:"}, {"Brisa", "onBrisaLink:"},
        {"Mendix", "onMendixLink:"},   {"Vivora", "onVivoraLink:"},             {"Pickwell", "onPickwellLink:"},
    };
    // These titles are shown as they stand, without a lookup for a translation.
    for (const auto& [title, action] : storePages) addItem(apps, QString::fromLatin1(title), QString::fromLatin1(action));
    // Even without paths this gives the submenu its "Clear Menu" item. It needs openRecent_, so it
    // has to come after File is built.
    setRecentPaths({});
}

// The object name is the title as shown, which changes with the language, so look a menu up by its
// tag. The new menu goes last in menus_, which makes the order of calls the order in the bar.
QMenu* QBMainMenu::addTopMenu(const QString& title, qint64 tag) {
    auto* menu = new QMenu(title);
    menu->setObjectName(title);
    setTag(menu->menuAction(), tag);
    menus_ << menu;
    adopt(menu);
    return menu;
}

// Calling this again with the same tag gives the menu already there, and the title is then
// ignored.
QMenu* QBMainMenu::ensureTopMenu(const QString& title, qint64 tag) {
    if (QMenu* menu = menuWithTag(tag)) return menu;
    QMenu* menu = addTopMenu(title, tag);
    // addTopMenu has put the new menu last; it is taken out so that the search below sees only the
    // others and it can be inserted in its place.
    menus_.removeLast();
    qsizetype at = menus_.size();
    for (qsizetype i = 0; i < menus_.size(); ++i)
        if (const qint64 t = tagOf(menus_[i]->menuAction()); t == kLinksMenuTag || t == kHelpMenuTag) {
            // In the list as build leaves it, Links is at index 7 and Help at 8, so a new menu
            // goes in at 7. With neither present it stays at the end.
            at = i;
            break;
        }
    menus_.insert(at, menu);
    return menu;
}

// Without `before` the submenu goes last. The parent menu owns it, so the caller must not delete
// it separately once the parent has gone.
QMenu* QBMainMenu::addSubmenu(QMenu* parent, const QString& title, QAction* before) {
    auto* menu = new QMenu(title, parent);
    if (before) parent->insertMenu(before, menu);
    else parent->addMenu(menu);
    adopt(menu);
    return menu;
}

void QBMainMenu::adopt(QMenu* menu) {
    // A triggered item is reported by every menu holding it and by the menus
    // above; only its own first menu passes it on.
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* item) {
        // "Clear Menu" is reported by both "Open Recent" and File, but menuOf names "Open Recent",
        // so one signal goes out. This is also why a submenu has to be adopted: the menus above it
        // do not pass its items on.
        if (menuOf(item) == menu) Q_EMIT itemTriggered(item);
    });
}

// Answers true once for a name and false from then on, for this object's lifetime. The name is
// noted at the question, so a step that is then not carried out counts as done.
bool QBMainMenu::firstTime(const char* step) {
    const QString name = QString::fromLatin1(step);
    if (stepsDone_.contains(name)) return false;
    stepsDone_ << name;
    return true;
}

QAction* QBMainMenu::addItem(QMenu* menu, const QString& title, const QString& action, const QKeySequence& shortcut,
                             qint64 tag) {
    QAction* item = menu->addAction(title);
    setAction(item, action);
    // A standard key with no binding on the platform gives an empty sequence, and the item then
    // has no shortcut.
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    // A tag of 0 means none: it is not stored, and tagOf answers 0 for an item without one.
    if (tag) setTag(item, tag);
    return item;
}

// Looks at the top menus themselves, not at the items in them; the static overload searches one
// menu's items.
QAction* QBMainMenu::itemWithTag(qint64 tag) const {
    for (QMenu* m : menus_)
        if (tagOf(m->menuAction()) == tag) return m->menuAction();
    return nullptr;
}

QMenu* QBMainMenu::menuWithTag(qint64 tag) const {
    QAction* item = itemWithTag(tag);
    return item ? item->menu() : nullptr;
}

// Only the menu's direct items are searched, not its submenus. A tag of 0 would match the first
// untagged item, separators included, so pass a real tag.
QAction* QBMainMenu::itemWithTag(const QMenu* menu, qint64 tag) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (tagOf(a) == tag) return a;
    return nullptr;
}

// Depth first: a submenu's own entry is visited before its items, and separators are visited too.
// `visit` must not delete the item it gets, because its menu is read right after.
void QBMainMenu::forEachItem(const QMenu* menu, const std::function<void(QAction*)>& visit) {
    if (!menu) return;
    for (QAction* a : menu->actions()) {
        visit(a);
        if (a->menu()) forEachItem(a->menu(), visit);
    }
}

// Several items can share an action name, as the recent files do; they come in menu order,
// submenus included, and itemWithAction takes the first.
QList<QAction*> QBMainMenu::itemsWithAction(const QString& action) const {
    QList<QAction*> out;
    for (QMenu* m : menus_)
        forEachItem(m, [&](QAction* a) {
            if (actionOf(a) == action) out << a;
        });
    return out;
}

QAction* QBMainMenu::itemWithAction(const QString& action) const {
    const QList<QAction*> all = itemsWithAction(action);
    return all.isEmpty() ? nullptr : all.front();
}

void QBMainMenu::setRecentPaths(const QStringList& paths) {
    // Clearing deletes the old items, which belong to this menu, so a pointer to one must not be
    // kept across this call.
    openRecent_->clear();
    for (const QString& path : paths) {
        QAction* item = addItem(openRecent_, QFileInfo(path).fileName(), QStringLiteral("openRecentDocument:"));
        // The title is only the file name, and two files can share it; the full path in the item's
        // data tells which one was chosen.
        item->setData(path);
        item->setToolTip(path);
    }
    openRecent_->addSeparator();
    addItem(openRecent_, menuText("Clear Menu"), QStringLiteral("clearRecentDocuments:"));
}

// The bar takes the list as it stands now, so call ensureTopMenu first for a menu that should be
// in it. QMenuBar does not take ownership: the menus still belong to this object.
QMenuBar* QBMainMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    for (QMenu* m : menus_) bar->addMenu(m);
    return bar;
}

// A null item or one without the property gives 0; setTag and setAction, by contrast, need an
// item.
qint64 QBMainMenu::tagOf(const QAction* item) { return item ? item->property("tag").toLongLong() : 0; }

void QBMainMenu::setTag(QAction* item, qint64 tag) { item->setProperty("tag", tag); }

QString QBMainMenu::actionOf(const QAction* item) { return item ? item->property("action").toString() : QString(); }

void QBMainMenu::setAction(QAction* item, const QString& action) { item->setProperty("action", action); }

// An item may also sit in widgets that are not menus, such as the bar, and those are skipped. A
// top menu's own entry is in no other menu, so it gives null.
QMenu* QBMainMenu::menuOf(const QAction* item) {
    if (!item) return nullptr;
    for (QObject* o : item->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) return m;
    return nullptr;
}
