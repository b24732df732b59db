/*
 * Makes the export and share menu items and runs what their entries choose. makeItem records each
 * item's blocks in items_, and every later step finds them again through blocksOf, which also
 * accepts an entry of an item's submenu. A chosen entry goes to shareThrough or exportThrough;
 * these check validation, start the preparation block and act on the paths in its completion.
 * items_ holds plain pointers, so an item's destroyed signal has to remove its entry.
 */
#include "app/share/QBShareManager.h"

#include <QAction>
#include <QMenu>

#include "app/share/QBSharingService.h"
#include "platform/foundation/Localization.h"
#include "platform/services/Workspace.h"

namespace {

QString shareMenuLocalized(const char* text) { return QString::fromStdString(umbrix::localized(text)); }

void logShareFailure(const std::string& what, const std::string& error) {
    qWarning("%s: %s", what.c_str(), error.c_str());
}

}  // namespace

// Allocated once and never deleted, so no destructor runs at program exit while items may still be
// connected to it.
QBShareManager& QBShareManager::sharedManager() {
    static QBShareManager* manager = new QBShareManager();
    return *manager;
}

void QBShareManager::addSharingWithIdentifier(const std::string& identifier, const std::string& title,
                                              const std::string& menuImageName, const std::string& shareViewImageName,
                                              std::function<void(const Paths& items)> handler) {
    // The handler returns nothing, so the wrapper reports success once it has run. An empty file
    // list does not get this far, because QBSharingService::perform refuses it first.
    QBSharingServiceRegistry::shared().add(std::make_shared<QBSharingService>(
        identifier, title, menuImageName, shareViewImageName,
        [handler = std::move(handler)](const QBSharingService::Files& files, std::string*) {
            if (handler) handler(files);
            return true;
        }));
}

QAction* QBShareManager::makeItem(const QString& title, PrepareBlock prepare, ValidationBlock validation, bool share) {
    auto* item = new QAction(title);
    auto* menu = new QMenu();
    item->setMenu(menu);
    // A QAction does not own the menu set on it and this menu has no parent, so without this
    // connection it would outlive its item.
    QObject::connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
    items_[item] = ItemBlocks{std::move(prepare), std::move(validation), share};
    // Here `item` serves only as a map key and is not dereferenced, since the action is already
    // being destroyed. A stale key would make blocksOf call owner->menu() on a dead action.
    QObject::connect(item, &QObject::destroyed, this, [this, item] { items_.erase(item); });
    QPointer<QAction> weak(item);
    // The refill comes before the enabling loop because it replaces the entries, and new actions
    // start out enabled. Validation runs once per opening and its answer goes to all entries of
    // the submenu.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, weak] {
        if (!weak) return;
        if (const ItemBlocks* blocks = blocksOf(weak); blocks && blocks->share) fillShareMenu(weak);
        const bool usable = validate(weak);
        for (QAction* entry : weak->menu()->actions()) entry->setEnabled(usable);
    });
    if (!share) {
        QAction* open = menu->addAction(shareMenuLocalized("Default Application"));
        QObject::connect(open, &QAction::triggered, this, [this, weak] { if (weak) exportThrough(weak, 0); });
        QAction* show = menu->addAction(shareMenuLocalized("File Manager"));
        QObject::connect(show, &QAction::triggered, this, [this, weak] { if (weak) exportThrough(weak, 1); });
    } else {
        fillShareMenu(item);
    }
    item->setEnabled(validate(item));
    return item;
}

// clear() deletes the old entries, which the menu owns, and their connections go with them, so
// repeated filling leaves no duplicates.
void QBShareManager::fillShareMenu(QAction* item) {
    QMenu* menu = item->menu();
    menu->clear();
    QPointer<QAction> weak(item);
    for (const auto& service : QBSharingServiceRegistry::shared().services()) {
        QAction* entry = menu->addAction(QString::fromStdString(umbrix::localized(service->title())));
        entry->setProperty("sharingService", QString::fromStdString(service->identifier()));
        // The entry keeps the identifier rather than the service, so a click looks it up again and
        // reaches a service that has since replaced the one listed.
        const std::string id = service->identifier();
        QObject::connect(entry, &QAction::triggered, this, [this, weak, id] { if (weak) shareThrough(weak, id); });
    }
}

QAction* QBShareManager::exportMenuItemWithAsyncPrepareBlock(PrepareBlock prepare, ValidationBlock validation) {
    return makeItem(shareMenuLocalized("Export To"), std::move(prepare), std::move(validation), false);
}

QAction* QBShareManager::shareMenuItemWithAsyncPrepareBlock(PrepareBlock prepare, ValidationBlock validation) {
    return makeItem(shareMenuLocalized("Share"), std::move(prepare), std::move(validation), true);
}

// Does nothing when the item was not made here or is a share item; the share variant below mirrors
// this. Only the preparation block changes, the validation block stays.
void QBShareManager::configurePrepareImagesHandlerForExportItems(PrepareBlock prepare, QAction* menuItem) {
    if (auto it = items_.find(menuItem); it != items_.end() && !it->second.share) it->second.prepare = std::move(prepare);
}

void QBShareManager::configurePrepareImagesHandlerForShareItems(PrepareBlock prepare, QAction* menuItem) {
    if (auto it = items_.find(menuItem); it != items_.end() && it->second.share) it->second.prepare = std::move(prepare);
}

// The result points into items_. std::map keeps it valid while other items come and go, but not
// after this item is destroyed.
const QBShareManager::ItemBlocks* QBShareManager::blocksOf(const QAction* item) const {
    if (!item) return nullptr;
    if (auto it = items_.find(item); it != items_.end()) return &it->second;
    // An entry of one of our submenus answers for its item.
    for (const auto& [owner, blocks] : items_)
        if (owner->menu() && owner->menu()->actions().contains(const_cast<QAction*>(item))) return &blocks;
    return nullptr;
}

// A missing validation block counts as usable, just like an unknown item.
bool QBShareManager::validate(const QAction* item) const {
    const ItemBlocks* blocks = blocksOf(item);
    return !blocks || !blocks->validation || blocks->validation();
}

// A validation block must not destroy an item made here, since that would erase from items_ during
// this loop.
void QBShareManager::validateItems() {
    for (const auto& [item, blocks] : items_) const_cast<QAction*>(item)->setEnabled(validate(item));
}

// Also false when the item is unknown, has no preparation block or fails validation. True means
// only that preparation was started; a later sending failure is logged, not returned.
bool QBShareManager::shareThrough(QAction* item, const std::string& identifier) {
    const ItemBlocks* blocks = blocksOf(item);
    auto service = QBSharingServiceRegistry::shared().service(identifier);
    if (!blocks || !blocks->prepare || !service || !validate(item)) return false;
    // Capturing the shared_ptr keeps the service alive until the completion runs, even if the
    // registry replaces or drops it meanwhile.
    blocks->prepare([service](const Paths& paths) {
        std::string error;
        if (!service->perform(paths, &error)) logShareFailure("Sharing through " + service->title() + " failed", error);
    });
    return true;
}

// Any target other than 0 shows the file in the file manager.
void QBShareManager::exportThrough(QAction* item, int target) {
    const ItemBlocks* blocks = blocksOf(item);
    if (!blocks || !blocks->prepare || !validate(item)) return;
    blocks->prepare([target](const Paths& paths) {
        // No paths ends the export silently. With several, only the first is opened or shown.
        if (paths.empty()) return;
        std::string error;
        auto& workspace = umbrix::Workspace::shared();
        const bool ok = target == 0 ? workspace.openURL(paths.front().string(), &error).has_value()
                                    : workspace.revealInFileViewer(paths.front(), &error).has_value();
        if (!ok) logShareFailure("Opening the picture failed", error);
    });
}
