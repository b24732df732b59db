/*
 * Sends the edited picture from a main window to other applications, sharing services and an
 * upload service. Nearly every route asks the host for an export image, writes it to a hand-over
 * file in the callback and passes that path on. A failed write shows an alert and ends the route
 * there. The share menu and its manager are shared by the whole process, while the popover,
 * uploader and host belong to one window, so callbacks hold a guarded pointer and do nothing once
 * that window's object is gone. Opening in an application first turns a target into an ordered
 * list of identifiers.
 */
#include "app/share/QBMainWindowShare.h"

#include <QAction>
#include <QMenu>

#include "app/QBMainMenu.h"
#include "app/QBRateWindow.h"
#include "app/share/QBPhotoUploader.h"
#include "app/share/QBShareImages.h"
#include "app/share/QBShareViewController.h"
#include "app/share/QBSharingService.h"
#include "document/QBProgress.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"
#include "platform/services/PrivateFolder.h"
#include "platform/services/QBStatistics.h"
#include "platform/services/Workspace.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBAlertPresenter.h"

namespace fs = std::filesystem;

namespace {

// Items are made once in the process; later windows only re-point them.
bool shareMenuMade = false;

// The key forms the setting names that can override the two default identifiers and supply the
// store page.
struct ShareMakerApplication {
    const char* key;
    const char* plain;
    const char* pro;
};

// The maker's applications: setting names and default identifiers.
const ShareMakerApplication& shareMakerApplication(QBMainWindowShare::Target target) {
    static const ShareMakerApplication brisa{"Brisa", "com.quillbeck.Brisa", "com.quillbeck.BrisaPro"};
    static const ShareMakerApplication mendix{"Mendix", "com.quillbeck.Mendix", "com.quillbeck.MendixPro"};
    static const ShareMakerApplication prism{"PrismAtelier", "com.quillbeck.PrismAtelier", "com.quillbeck.PrismAtelierPro"};
    static const ShareMakerApplication vivora{"Vivora", "com.quillbeck.Vivora", "com.quillbeck.VivoraPro"};
    switch (target) {
        case QBMainWindowShare::Target::Brisa: return brisa;
        case QBMainWindowShare::Target::Mendix: return mendix;
        case QBMainWindowShare::Target::PrismAtelier: return prism;
        default: return vivora;
    }
}

// A missing setting and one stored as an empty string are treated alike, and both give the
// fallback.
std::string shareSettingOr(const std::string& key, const char* fallback) {
    std::string value = umbrix::Settings::standard().stringValue(key);
    return value.empty() ? fallback : value;
}

std::string sharePlainIdentifier(QBMainWindowShare::Target target) {
    const auto& app = shareMakerApplication(target);
    return shareSettingOr(std::string("OpenIn.") + app.key + ".Identifier", app.plain);
}

std::string shareProIdentifier(QBMainWindowShare::Target target) {
    const auto& app = shareMakerApplication(target);
    return shareSettingOr(std::string("OpenIn.") + app.key + ".ProIdentifier", app.pro);
}

// Directories are dropped first, then the last extension. "trip/beach.v2.tif" gives "beach.v2",
// and a name without a dot is returned unchanged.
std::string shareNameWithoutExtension(const std::string& displayName) {
    const fs::path last = fs::path(displayName).filename();
    return last.stem().string();
}

QAction* shareItemWithTag(QMenu* menu, qint64 tag) { return QBMainMenu::itemWithTag(menu, tag); }

}  // namespace

QBShareHost::~QBShareHost() = default;

// The type is taken from the path's extension, so the name and the contents cannot disagree. The
// depth is the bitmap's own, and lossy types are written at quality 0.90.
bool writeShareImage(const umbrix::PlatformBitmap& bitmap, const fs::path& path,
                     const umbrix::ImageProperties* properties, std::string* error) {
    return umbrix::writeImageOfType(bitmap, path.string(), umbrix::typeIdentifierForExtension(path.extension().string()),
                                    umbrix::encoderProperties(properties, bitmap.bitsPerComponent, 0.90), error);
}

// The last number of each row is the code reported to the statistics. It does not follow the row
// order, so it must move together with its target. The first row is also what info() returns when
// it finds no match.
const std::vector<QBMainWindowShare::TargetInfo>& QBMainWindowShare::targets() {
    static const std::vector<TargetInfo> table{
        {Target::Brisa, "exportToBrisa:", "brisa", true, 9},
        {Target::IPhoto, "exportToiPhoto:", "iphoto", false, 4},
        {Target::Aperture, "exportToAperture:", "aperture", false, 5},
        {Target::Mendix, "exportToMendix:", "mendix", true, 2},
        {Target::PrismAtelier, "exportToPrismAtelier:", "prismatelier", true, 3},
        {Target::Vivora, "exportToVivora:", "vivora", true, 1},
        {Target::Lightroom, "exportToLightroom:", "lightroom", false, 8},
        {Target::Photoshop, "exportToPhotoshop:", "photoshop", false, 6},
        {Target::PhotoshopElements, "exportToPhotoshopElements:", "elements", false, 7},
    };
    return table;
}

const QBMainWindowShare::TargetInfo& QBMainWindowShare::info(Target target) {
    for (const auto& t : targets())
        if (t.target == target) return t;
    return targets().front();
}

// The order is a preference, since the first installed identifier wins. Three of the maker's
// applications put the pro edition first and the fourth puts the plain one first. The versioned
// list runs from the highest number to the lowest.
std::vector<std::string> QBMainWindowShare::identifiersFor(Target target) {
    switch (target) {
        case Target::Brisa:
        case Target::Mendix:
        case Target::PrismAtelier: return {shareProIdentifier(target), sharePlainIdentifier(target)};
        case Target::Vivora: return {sharePlainIdentifier(target), shareProIdentifier(target)};
        case Target::IPhoto: return {"com.apple.iPhoto"};
        case Target::Aperture: return {"com.apple.Aperture"};
        case Target::Lightroom: return {"com.adobe.Lightroom5", "com.adobe.Lightroom4", "com.adobe.Lightroom3"};
        case Target::Photoshop: return {"com.adobe.Photoshop"};
        case Target::PhotoshopElements: return {"com.adobe.PhotoshopElements"};
    }
    return {};
}

// The host and the workspace are used later without a null test, so both must be valid for as long
// as this object is in use. The default uploader can be replaced through setUploader.
QBMainWindowShare::QBMainWindowShare(QBShareHost* host, umbrix::Workspace* workspace, QObject* parent)
    : QObject(parent), host_(host), workspace_(workspace) {
    QBShareImages::registerImages();
    uploader_ = std::make_unique<QBOutboxUploader>(QBOutboxUploader::defaultOutbox(), QBPhotoUploader::credentialsFile());
}

QBMainWindowShare::~QBMainWindowShare() {
    delete shareViewController_.data();
}

// Clears the flag alone. Items already placed in a menu stay there, and the next call with a file
// menu inserts a new set.
void QBMainWindowShare::resetMenuFlagForTesting() { shareMenuMade = false; }

// The previous uploader is destroyed here. A null uploader is accepted, and an upload then ends in
// the alert with no detail text.
void QBMainWindowShare::setUploader(std::unique_ptr<QBPhotoUploader> uploader) { uploader_ = std::move(uploader); }

// ---------------------------------------------------------------------------
// Menu items

void QBMainWindowShare::createShareMenuIfNeeded(QMenu* fileMenu) {
    // The manager outlives a single window, so the blocks given to it must not hold a bare this.
    // After destruction the guarded pointer is null, prepare does nothing and validation answers
    // false.
    QPointer<QBMainWindowShare> self(this);
    auto& manager = QBShareManager::sharedManager();
    manager.addSharingWithIdentifier("SmugMug", "SmugMug", "share_smugmug_icon", "share_smugmug",
                                     [self](const QBShareManager::Paths& items) {
                                         if (self) self->uploadToSmugMug(items);
                                     });
    auto prepare = [self](QBShareManager::Completion completion) {
        if (self) self->prepareImages(std::move(completion));
    };
    auto validation = [self] { return self && self->validateShareItems(); };

    if (fileMenu) {
        if (!shareMenuMade) {
            shareMenuMade = true;
            QAction* exportItem = manager.exportMenuItemWithAsyncPrepareBlock(prepare, validation);
            exportItem->setParent(fileMenu);
            QBMainMenu::setTag(exportItem, kExportItemTag);
            QBMainMenu::setAction(exportItem, QStringLiteral("shareTo:"));
            const QList<QAction*> actions = fileMenu->actions();
            const int anchor = actions.indexOf(shareItemWithTag(fileMenu, kAnchorItemTag));
            // The items go three places after the anchor. With the anchor at 5 of 12 actions they
            // are inserted before action 8. With the anchor at 10 the index is 13, past the end,
            // so before is null and Qt appends them, as it does when there is no anchor.
            const int index = anchor < 0 ? int(actions.size()) : anchor + 3;
            QAction* before = index < actions.size() ? actions[index] : nullptr;
            fileMenu->insertAction(before, exportItem);
            menuItems_.append(exportItem);
            if (!host_->sharePluginMode()) {
                QAction* shareItem = manager.shareMenuItemWithAsyncPrepareBlock(prepare, validation);
                shareItem->setParent(fileMenu);
                QBMainMenu::setTag(shareItem, kShareItemTag);
                QBMainMenu::setAction(shareItem, QStringLiteral("shareTo:"));
                // Inserted before the same action as the export item, so it comes directly after
                // that item.
                fileMenu->insertAction(before, shareItem);
                menuItems_.append(shareItem);
            }
            // The items follow the window's sheets each time the menu opens.
            QObject::connect(fileMenu, &QMenu::aboutToShow, &manager, [] {
                // Connected in the branch that runs once, so later windows do not add another
                // validation for each opening of the menu.
                QBShareManager::sharedManager().validateItems();
            });
        } else {
            // Later windows take over the existing items, found by tag, by giving them their own
            // prepare block. A menu without the tagged item is left as it is.
            if (QAction* item = shareItemWithTag(fileMenu, kExportItemTag))
                manager.configurePrepareImagesHandlerForExportItems(prepare, item);
            if (!host_->sharePluginMode())
                if (QAction* item = shareItemWithTag(fileMenu, kShareItemTag))
                    manager.configurePrepareImagesHandlerForShareItems(prepare, item);
        }
    }
    // The popover belongs to this window, so it gets its block on every call, even without a file
    // menu.
    shareViewController()->setPrepareImagesHandler(prepare);
}

// The completion runs only after the file has been written. With no bitmap, a failed write or a
// destroyed window it is never called, so callers must not wait for it.
void QBMainWindowShare::prepareImages(QBShareManager::Completion completion) {
    QPointer<QBMainWindowShare> self(this);
    host_->requestExportImage([self, completion = std::move(completion)](const QBShareHost::Bitmap& bitmap) {
        if (!self || !bitmap) return;
        if (auto path = self->writeHandOver(bitmap, "tiff"); path && completion) completion({*path});
    });
}

// Having no window counts as having no progress sheet, and the host's own answer then decides.
bool QBMainWindowShare::validateShareItems() const {
    QWidget* window = host_->shareWindow();
    return (!window || !QBProgress::isProgressActive(window)) && host_->shareItemsAllowed();
}

// Made on first use and kept. The callbacks go through a guarded pointer because the controller
// may call them at a time when this object no longer exists.
QBShareViewController* QBMainWindowShare::shareViewController() {
    if (!shareViewController_) {
        shareViewController_ = QBShareViewController::shareViewControllerWithType(1);
        QPointer<QBMainWindowShare> self(this);
        shareViewController_->setExportToImageCallback([self](QObject* sender) {
            if (self) self->host_->exportFromShare(sender);
        });
        shareViewController_->setCloseHandler([self] {
            if (self && self->shareButton_) self->shareButton_->setPushed(false);
        });
        shareViewController_->setPopoverPosition(3);
        shareViewController_->setEventsToSkip(0x20000);
    }
    return shareViewController_;
}

void QBMainWindowShare::showSharePopover(QBAbstractButton* button) {
    // The button is remembered before the popover opens, because the close handler uses it to
    // release the pushed state. It may be null, and then there is no state to change.
    shareButton_ = button;
    if (button) button->setPushed(true);
    shareViewController()->showFromView(button);
}

// ---------------------------------------------------------------------------
// Hand-over files

std::optional<fs::path> QBMainWindowShare::handOverPath(const std::string& displayName, const std::string& extension,
                                                        std::string* error) {
    auto folder = umbrix::privateUserFolder("hand-over", error);
    if (!folder) return std::nullopt;
    const std::string suffix = "_edit." + extension;
    // "beach.tif" with extension "tiff" becomes "beach_edit.tiff". The suffix length, 10 here, is
    // passed along with the limit of 200 so that the name is made with the suffix in mind. Nothing
    // in the name is unique to one export, so the same document and extension lead to the same
    // file name.
    return *folder / (umbrix::safeFileName(shareNameWithoutExtension(displayName), 200, suffix.size()) + suffix);
}

std::optional<fs::path> QBMainWindowShare::writeHandOver(const QBShareHost::Bitmap& bitmap,
                                                         const std::string& extension) {
    // One error string serves both steps. If the folder fails, the write is skipped and the alert
    // shows the folder's message, otherwise it shows the writer's.
    std::string error;
    auto path = handOverPath(host_->documentDisplayName(), extension, &error);
    // Kept in a local variable so that the raw pointer passed to the writer stays valid during the
    // write.
    auto properties = host_->sourceImageProperties();
    if (path && writeShareImage(*bitmap, *path, properties.get(), &error)) return path;
    QBAlertPresenter::current().runModal(
        host_->shareWindow(), QBAlertText{QString::fromStdString(umbrix::localized("Image cannot be saved")),
                                          QString::fromStdString(error),
                                          {QString::fromStdString(umbrix::localized("OK"))}});
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Open In

std::optional<std::string> QBMainWindowShare::findExistingProgramID(const std::vector<std::string>& identifiers) const {
    for (const auto& id : identifiers)
        if (workspace_->isInstalled(id)) return id;
    return std::nullopt;
}

// Uses the same identifiers as openIn. A false answer does not stop openIn, which may still show a
// store page or try to open the file.
bool QBMainWindowShare::canOpenIn(Target target) const {
    return findExistingProgramID(identifiersFor(target)).has_value();
}

void QBMainWindowShare::openIn(Target target) {
    const TargetInfo& t = info(target);
    const auto ids = identifiersFor(target);
    std::optional<std::string> id;
    // Only these targets are looked up among the installed applications. The others take their
    // first identifier untested, so a missing application shows up when the file is opened. The
    // list must not be empty for that.
    if (t.makersApplication || target == Target::Lightroom) id = findExistingProgramID(ids);
    else id = ids.front();
    if (!id) {
        if (t.makersApplication) {
            // A missing application of the maker leads to its store page and is not counted as an
            // opening.
            openStorePage(target);
            return;
        }
        // Lightroom: nothing opens, the request is still counted.
        QBStatistics::openIn(t.statisticsCode);
        return;
    }
    exportToProgramWithBundleID(id);
    // Counts the request, whatever the export or the launch later yields.
    QBStatistics::openIn(t.statisticsCode);
}

void QBMainWindowShare::exportToProgramWithBundleID(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier || bundleIdentifier->empty()) return;
    // Copied because the callback may run after the caller's argument is gone.
    const std::string id = *bundleIdentifier;
    // A single plain identifier receives JPEG. The pro edition of the same application gets TIFF
    // like the rest, and an identifier changed in the settings is followed here too.
    const bool jpeg = id == sharePlainIdentifier(Target::Mendix);
    QPointer<QBMainWindowShare> self(this);
    host_->requestExportImage([self, id, jpeg](const QBShareHost::Bitmap& bitmap) {
        if (!self || !bitmap) return;
        auto path = self->writeHandOver(bitmap, jpeg ? "jpeg" : "tiff");
        if (!path) return;  // the alert was shown; nothing is handed over
        std::string error;
        auto pid = self->workspace_->openFile(*path, id, &error);
        if (!pid) {
            qWarning("Opening the picture in %s failed: %s", id.c_str(), error.c_str());
            return;
        }
        // Set only after a successful launch, so a failed one keeps the earlier process id and
        // does not bring up the rating window.
        self->lastLaunched_ = *pid;
        QBRateWindow::runWindowIfNeeded();
    });
}

void QBMainWindowShare::openStorePage(Target target) {
    // An installed handler replaces the page completely. Without one, the address comes from the
    // settings, and an empty setting means nothing opens.
    if (storePageHandler_) {
        storePageHandler_(target);
        return;
    }
    const auto& app = shareMakerApplication(target);
    const std::string page = umbrix::Settings::standard().stringValue(std::string("OpenIn.") + app.key + ".StorePage");
    if (page.empty()) return;
    std::string error;
    if (!workspace_->openURL(page, &error)) qWarning("Opening the store page failed: %s", error.c_str());
}

// ---------------------------------------------------------------------------
// Sharing services

void QBMainWindowShare::uploadToSmugMug(const QBShareManager::Paths& items) {
    if (items.empty()) return;
    std::string error;
    // Only the first path is uploaded. The title comes from the document's name, so "beach.tif" is
    // titled "beach" and not "beach_edit" like the file.
    if (!uploader_ || !uploader_->upload(items.front(), shareNameWithoutExtension(host_->documentDisplayName()), &error)) {
        QBAlertPresenter::current().runModal(
            host_->shareWindow(), QBAlertText{QString::fromStdString(umbrix::localized("The picture cannot be uploaded")),
                                              QString::fromStdString(error),
                                              {QString::fromStdString(umbrix::localized("OK"))}});
    }
    QBStatistics::shareTo(16);
    QBRateWindow::runWindowIfNeeded();
}

// Makes its own hand-over file and then joins the upload step that the share menu reaches with
// files already prepared.
void QBMainWindowShare::exportToSmugMug() {
    QPointer<QBMainWindowShare> self(this);
    host_->requestExportImage([self](const QBShareHost::Bitmap& bitmap) {
        if (!self || !bitmap) return;
        if (auto path = self->writeHandOver(bitmap, "tiff")) self->uploadToSmugMug({*path});
    });
}

void QBMainWindowShare::shareWithItem(QAction* item) {
    if (!item) return;
    // The menu item carries its service's identifier as a property. An item without it, or with an
    // unregistered one, ends here before any image is requested.
    auto service = QBSharingServiceRegistry::shared().service(item->property("sharingService").toString().toStdString());
    if (!service) return;
    QPointer<QBMainWindowShare> self(this);
    host_->requestExportImage([self, service](const QBShareHost::Bitmap& bitmap) {
        if (!self || !bitmap) return;
        auto path = self->writeHandOver(bitmap, "tiff");
        if (!path) return;
        std::string error;
        // A service that fails is reported in the log and not in an alert, unlike a failed
        // hand-over file.
        if (!service->perform({*path}, &error)) qWarning("Sharing failed: %s", error.c_str());
        QBStatistics::shareToSharingService(service->identifier());
    });
}
