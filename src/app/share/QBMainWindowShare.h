#pragma once
// The window's sharing and "Open In": the export and share items of the File
// menu, their preparation and validation blocks, the share popover, the
// photo-sharing upload, sharing through a service, and handing the picture to
// another application.
//
// Every route starts from the document's export image, written to the
// private hand-over folder (see privateUserFolder) as "<name>_edit.tiff"
// (".jpeg" for the plain edition of Mendix), <name> being the display name's
// last path component without its extension, made safe as a file name and
// cut so that the whole name fits in 200 bytes. The same name is reused by
// every hand-over. A write that fails shows the save alert and hands
// nothing over.
//
// Applications are found through the workspace by bundle identifier; the
// maker's own applications' identifiers and store pages are settings
// ("OpenIn.<App>.Identifier", "OpenIn.<App>.ProIdentifier",
// "OpenIn.<App>.StorePage", App one of Brisa, Mendix, PrismAtelier, Vivora).
//
// The window is reached through QBShareHost, so this part is tested with a
// fake window. Main thread.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/share/QBShareManager.h"

class QAction;
class QMenu;
class QWidget;
class QBPhotoUploader;
class QBShareViewController;
class QBAbstractButton;

namespace umbrix {
class ImageProperties;
struct PlatformBitmap;
class Workspace;
}  // namespace umbrix

// What sharing needs of the window.
class QBShareHost {
public:
    using Bitmap = std::shared_ptr<const umbrix::PlatformBitmap>;
    virtual ~QBShareHost();
    // The window that shows sheets and alerts.
    virtual QWidget* shareWindow() = 0;
    // Host mode: only the export item is made.
    virtual bool sharePluginMode() const = 0;
    // Asks the document for its export image; `done` runs on the main thread
    // when it is there (never when there is no document or the render fails).
    // The document shows its own "Processing..." sheet while it renders.
    virtual void requestExportImage(std::function<void(Bitmap)> done) = 0;
    // The opened picture's metadata (may be null).
    virtual std::shared_ptr<const umbrix::ImageProperties> sourceImageProperties() = 0;
    virtual std::string documentDisplayName() = 0;
    // The window's export command (the save dialog).
    virtual void exportFromShare(QObject* sender) = 0;
    // The window's own rule for its share items (the crop and gradient
    // tools turn them off); the items follow it as well as the sheets.
    virtual bool shareItemsAllowed() { return true; }
};

class QBMainWindowShare : public QObject {
    Q_OBJECT
public:
    // The File menu's items: the anchor they go after, and theirs.
    static constexpr qint64 kAnchorItemTag = 8;
    static constexpr qint64 kExportItemTag = 1;
    static constexpr qint64 kShareItemTag = 5;

    enum class Target { Brisa, IPhoto, Aperture, Mendix, PrismAtelier, Vivora, Lightroom, Photoshop, PhotoshopElements };
    struct TargetInfo {
        Target target;
        const char* action;       // "exportToBrisa:"
        const char* itemName;     // the grid's name, "brisa"
        bool makersApplication;   // identifiers from the settings; a store page when none is installed
        int statisticsCode;
    };
    static const std::vector<TargetInfo>& targets();
    static const TargetInfo& info(Target target);
    // The identifiers tried for `target`, in order.
    static std::vector<std::string> identifiersFor(Target target);

    QBMainWindowShare(QBShareHost* host, umbrix::Workspace* workspace, QObject* parent = nullptr);
    ~QBMainWindowShare() override;

    // Builds the export and share items in `fileMenu` the first time in the
    // process (at the index of the item tagged 8 plus 3; at the end when
    // there is none), re-points them on later calls, and gives the
    // preparation block to the share popover.
    void createShareMenuIfNeeded(QMenu* fileMenu);
    // The items this window made (the window clears their targets when it goes).
    const QList<QPointer<QAction>>& menuItems() const { return menuItems_; }
    // Tests: the next createShareMenuIfNeeded builds the items again.
    static void resetMenuFlagForTesting();

    // The preparation block: the export image written as the hand-over TIFF,
    // then `completion` with its path.
    void prepareImages(QBShareManager::Completion completion);
    // The validation block: no progress sheet on the window.
    bool validateShareItems() const;

    QBShareViewController* shareViewController();
    // Shows the share popover from `button` (its pushed state follows it).
    void showSharePopover(QBAbstractButton* button);

    // ---- Open In ----
    void openIn(Target target);
    void exportToBrisa() { openIn(Target::Brisa); }
    void exportToiPhoto() { openIn(Target::IPhoto); }
    void exportToAperture() { openIn(Target::Aperture); }
    void exportToMendix() { openIn(Target::Mendix); }
    void exportToPrismAtelier() { openIn(Target::PrismAtelier); }
    void exportToVivora() { openIn(Target::Vivora); }
    void exportToLightroom() { openIn(Target::Lightroom); }
    void exportToPhotoshop() { openIn(Target::Photoshop); }
    void exportToPhotoshopElements() { openIn(Target::PhotoshopElements); }
    // Whether the item of `target` can be used: one of its identifiers is installed.
    bool canOpenIn(Target target) const;
    // The first identifier of `identifiers` the workspace finds, or none.
    std::optional<std::string> findExistingProgramID(const std::vector<std::string>& identifiers) const;
    // Writes the hand-over file and opens it with the application.
    void exportToProgramWithBundleID(const std::optional<std::string>& bundleIdentifier);

    // ---- Sharing services ----
    void exportToSmugMug();
    // `item` carries a sharing service's identifier in its "sharingService" property.
    void shareWithItem(QAction* item);
    // Uploads the first of `items` (the photo-sharing service's handler).
    void uploadToSmugMug(const QBShareManager::Paths& items);
    void setUploader(std::unique_ptr<QBPhotoUploader> uploader);

    // Where a maker's application that is not installed sends the user
    // (default: its store page from the settings, when one is set).
    void setStorePageHandler(std::function<void(Target)> handler) { storePageHandler_ = std::move(handler); }

    // The hand-over file for `displayName` with `extension`; none with the
    // reason when the private folder cannot be made.
    static std::optional<std::filesystem::path> handOverPath(const std::string& displayName,
                                                             const std::string& extension,
                                                             std::string* error = nullptr);
    // The process the last hand-over started (tests wait for it).
    std::optional<int> lastLaunchedProcess() const { return lastLaunched_; }

private:
    // Writes `bitmap` to the hand-over file; none (after the alert) on failure.
    std::optional<std::filesystem::path> writeHandOver(const QBShareHost::Bitmap& bitmap, const std::string& extension);
    void openStorePage(Target target);

    QBShareHost* host_;
    umbrix::Workspace* workspace_;
    QPointer<QBShareViewController> shareViewController_;
    QPointer<QBAbstractButton> shareButton_;
    QList<QPointer<QAction>> menuItems_;
    std::unique_ptr<QBPhotoUploader> uploader_;
    std::function<void(Target)> storePageHandler_;
    std::optional<int> lastLaunched_;
};

// The one function through which sharing writes a picture (the export's
// writer: temporary file beside the target, flushed, renamed).
bool writeShareImage(const umbrix::PlatformBitmap& bitmap, const std::filesystem::path& path,
                     const umbrix::ImageProperties* properties, std::string* error);
