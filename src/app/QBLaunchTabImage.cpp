#include "app/QBLaunchTabImage.h"

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>

#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBUserInteraction.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"

namespace {

QBLaunchTabImage::Writer& writerSlot() {
    static QBLaunchTabImage::Writer writer;
    return writer;
}

void alertCannotSave(std::string why) {
    QBAlert alert;
    alert.messageText = umbrix::localized("Image cannot be saved");
    alert.informativeText = std::move(why);
    alert.buttons = {umbrix::localized("OK")};
    QBUserInteraction::current().runModalAlert(alert);
}

bool writeWithAlert(const umbrix::PlatformBitmap& bitmap, const std::string& path,
                    const umbrix::ImageProperties* properties) {
    std::string error;
    if (bitmap.writeToFile(path, properties, &error)) return true;
    alertCannotSave(error);
    return false;
}

}  // namespace

std::string QBLaunchTabImage::fileNameFor(const std::string& displayName) {
    std::string stem = std::filesystem::path(displayName).filename().stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "Untitled";
    return stem + "_edit.tiff";
}

std::string QBLaunchTabImage::folder() {
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir || !dir->isValid()) {
        // QTemporaryDir makes the folder with mode 0700 under a name nobody
        // else can have taken.
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/umbrix-rw-launch-XXXXXX"));
        if (!dir->isValid()) return {};
    }
    return dir->path().toStdString();
}

void QBLaunchTabImage::setWriter(Writer writer) { writerSlot() = std::move(writer); }

void QBLaunchTabImage::prepare(const std::shared_ptr<QBDocument>& document, Completion completion) {
    if (!document) return;
    std::weak_ptr<QBDocument> weak = document;
    document->generateImageForExport([weak, completion = std::move(completion)](
                                         std::shared_ptr<const umbrix::PlatformBitmap> bitmap) {
        const auto shown = weak.lock();
        if (!bitmap || !shown) return;
        const std::string where = folder();
        if (where.empty()) {
            alertCannotSave(umbrix::localized("No folder for temporary files could be made."));
            return;
        }
        const std::string path = (std::filesystem::path(where) / fileNameFor(shown->displayName())).string();
        std::shared_ptr<const umbrix::ImageProperties> properties;
        if (auto layers = shown->layerController())
            if (auto image = layers->sourceImage()) properties = image->imageProperties();
        const Writer& writer = writerSlot();
        const bool written = writer ? writer(*bitmap, path, properties.get()) : writeWithAlert(*bitmap, path, properties.get());
        if (written && completion) completion(path);
    });
}
