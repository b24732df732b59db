#pragma once
// The export and share menu items. Each item runs an asynchronous
// preparation block (which writes the picture and hands back its paths) and
// then sends those files on; a validation block says whether the item can
// be used now (the menu asks it every time the File menu or the item's own
// submenu opens, and validate() answers it for any caller).
//
//   export item "Export To": the desktop's default application for the
//     picture, or the file manager showing it;
//   share item "Share": one entry per sharing service of the registry
//     (rebuilt each time it opens, so services added later appear).
//
// Main thread.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;

class QBShareManager : public QObject {
    Q_OBJECT
public:
    using Paths = std::vector<std::filesystem::path>;
    using Completion = std::function<void(const Paths& paths)>;
    using PrepareBlock = std::function<void(Completion completion)>;
    using ValidationBlock = std::function<bool()>;

    static QBShareManager& sharedManager();

    // Adds a sharing service to the registry whose sending calls `handler`
    // with the prepared files.
    void addSharingWithIdentifier(const std::string& identifier, const std::string& title,
                                  const std::string& menuImageName, const std::string& shareViewImageName,
                                  std::function<void(const Paths& items)> handler);

    // New items (the caller puts them in a menu and owns them).
    QAction* exportMenuItemWithAsyncPrepareBlock(PrepareBlock prepare, ValidationBlock validation);
    QAction* shareMenuItemWithAsyncPrepareBlock(PrepareBlock prepare, ValidationBlock validation);
    // Re-points an item made here to another preparation block.
    void configurePrepareImagesHandlerForExportItems(PrepareBlock prepare, QAction* menuItem);
    void configurePrepareImagesHandlerForShareItems(PrepareBlock prepare, QAction* menuItem);

    // Whether `item` (one made here, or an entry of its submenu) can be used
    // now; true for items not made here.
    bool validate(const QAction* item) const;
    // Sets every item made here enabled or not from its validation block.
    void validateItems();

    // Prepares and sends through the sharing service `identifier` (what
    // choosing a share entry does); false when there is no such service.
    bool shareThrough(QAction* item, const std::string& identifier);
    // Prepares and opens the picture with the default application (0) or
    // shows it in the file manager (1).
    void exportThrough(QAction* item, int target);

private:
    QBShareManager() = default;
    struct ItemBlocks {
        PrepareBlock prepare;
        ValidationBlock validation;
        bool share = false;
    };
    QAction* makeItem(const QString& title, PrepareBlock prepare, ValidationBlock validation, bool share);
    void fillShareMenu(QAction* item);
    const ItemBlocks* blocksOf(const QAction* item) const;

    std::map<const QAction*, ItemBlocks> items_;
};
