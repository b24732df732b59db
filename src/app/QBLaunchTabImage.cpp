/*
 * Renders a document for export, saves the picture as a TIFF in a private folder and hands over
 * the path. When the render is done, prepare finds the folder, builds the name, picks up the
 * source's properties and writes through the installed writer or the default one. A missing folder
 * is reported to the user here, while a failed write is left to the writer to report.
 */
#include "app/QBLaunchTabImage.h"

#include <filesystem>
#include <string_view>

#include "app/export/QBExportController.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBUserInteraction.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"
#include "platform/services/PrivateFolder.h"

namespace {

// One writer for the whole process, made at first use and empty until setWriter fills it; while it
// is empty, prepare uses saveAsTiff.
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

// The export's writer: a TIFF at the picture's own depth, deflate-compressed;
// a failure shows "Image cannot be saved".
bool saveAsTiff(const std::shared_ptr<const umbrix::PlatformBitmap>& bitmap, const std::string& path,
                const umbrix::ImageProperties* properties) {
    // The depth is read from the bitmap, so it must not be null; prepare checks that first.
    return QBExportController::saveImage(
        bitmap, QString::fromStdString(path), umbrix::kTypeTIFF,
        umbrix::encoderProperties(properties, bitmap->bitsPerComponent, std::nullopt, umbrix::kTIFFCompressionDeflate));
}

}  // namespace

std::string QBLaunchTabImage::fileNameFor(const std::string& displayName) {
    static constexpr std::string_view kSuffix = "_edit.tiff";
    // "shots/a.b.cr2" has the file name "a.b.cr2" and the stem "a.b": only the last extension
    // goes.
    const std::string stem = std::filesystem::path(displayName).filename().stem().string();
    return umbrix::safeFileName(stem, 200, kSuffix.size()) + std::string(kSuffix);
}

std::string QBLaunchTabImage::folder(std::string* error) {
    const auto folder = umbrix::privateUserFolder("launch-tab", error);
    return folder ? folder->string() : std::string();
}

void QBLaunchTabImage::setWriter(Writer writer) { writerSlot() = std::move(writer); }

void QBLaunchTabImage::prepare(const std::shared_ptr<QBDocument>& document, Completion completion) {
    if (!document) return;
    // Weak, so that this callback does not keep the document alive; if it is gone when the render
    // ends, nothing is written.
    std::weak_ptr<QBDocument> weak = document;
    document->generateImageForExport([weak, completion = std::move(completion)](
                                         std::shared_ptr<const umbrix::PlatformBitmap> bitmap) {
        const auto shown = weak.lock();
        if (!bitmap || !shown) return;
        std::string why;
        const std::string where = folder(&why);
        if (where.empty()) {
            alertCannotSave(why);
            return;
        }
        const std::string path = (std::filesystem::path(where) / fileNameFor(shown->displayName())).string();
        // Held here so that the raw pointer given to the writer stays valid through the write;
        // null when the document has no source picture.
        std::shared_ptr<const umbrix::ImageProperties> properties;
        if (auto layers = shown->layerController())
            if (auto image = layers->sourceImage()) properties = image->imageProperties();
        const Writer& writer = writerSlot();
        const bool written = writer ? writer(*bitmap, path, properties.get()) : saveAsTiff(bitmap, path, properties.get());
        if (written && completion) completion(path);
    });
}
