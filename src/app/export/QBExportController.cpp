/*
 * Exports the current document's picture, either to a file chosen in a save panel or as a `QImage`
 * passed to a callback. The panel is opened without blocking; when it is accepted, its choices are
 * copied, the document is asked for an export bitmap, and the bitmap is written from the
 * document's callback. `panel_` marks an export dialog as open and is cleared as soon as it ends.
 * The document comes from `documentProvider_` each time, so both routes cope with there being
 * none.
 */
#include "app/export/QBExportController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QColorSpace>
#include <QWidget>
#include <cstring>

#include "app/QBDocumentController.h"
#include "app/export/QBExportOptionsView.h"
#include "document/QBDocument.h"
#include "document/QBUserInteraction.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"
#include "platform/services/QBStatistics.h"

namespace {

QString exportText(const char* text) { return QString::fromStdString(umbrix::localized(text)); }

}  // namespace

QBExportController::QBExportController(QObject* parent) : QObject(parent) {}

// Only a panel still open is deleted here; one that has ended has already cleared `panel_` and
// deletes itself on close.
QBExportController::~QBExportController() {
    if (panel_) delete panel_.data();
}

QBExportOptionsView* QBExportController::optionsView() const {
    return panel_ ? panel_->findChild<QBExportOptionsView*>() : nullptr;
}

// Takes out Qt's "[*]" modified marker, then the last suffix only: "photo.final.cr2[*]" gives
// "photo.final". A name such as ".hidden" is kept whole, because its suffix is everything after
// the leading dot and removing it would leave nothing.
QString QBExportController::proposedFileName(const QString& windowTitle) {
    QString title = windowTitle;
    title.remove(QStringLiteral("[*]"));
    if (title.trimmed().isEmpty()) return exportText("Untitled");
    const QString suffix = QFileInfo(title).suffix();
    if (!suffix.isEmpty() && suffix.size() < title.size() - 1) title.chop(suffix.size() + 1);
    return title;
}

void QBExportController::exportImage() {
    // One panel at a time: a second request while it is open is ignored.
    if (panel_) return;
    const std::shared_ptr<QBDocument> document = documentProvider_ ? documentProvider_() : nullptr;
    if (!document) return;
    const std::shared_ptr<QBImage> image = document->layerController()->image();
    if (!image) return;

    auto* panel = new QFileDialog(window_, exportText("Export"));
    // The options view is a widget placed inside the panel, which needs Qt's own dialog rather
    // than the platform's.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    if (QBDocumentController* controller = QBDocumentController::shared()) {
        const QString directory = controller->lastSavedFileDirectoryURL();
        if (!directory.isEmpty()) panel->setDirectory(directory);
    }
    panel->selectFile(proposedFileName(window_ ? window_->windowTitle() : QString()));

    std::unique_ptr<QBExportOptionsView> options = QBExportOptionsView::exportOptionsViewWithMetadata(
        image->imageProperties(), std::nullopt, int(image->originalBitsPerComponent()));
    options->addViewToSavePanel(panel);
    // Ownership passes from the unique_ptr to Qt's parent chain, which deletes the view with the
    // panel.
    QBExportOptionsView* view = options.release();  // the panel holds it now
    // The view must sit below the panel, both to be freed with it and to be found by `findChild`
    // when the panel ends.
    if (view->parentWidget() != panel) view->setParent(panel);

    panel_ = panel;
    // Naming `this` as the context drops the connection if the controller is destroyed first.
    connect(panel, &QFileDialog::finished, this, [this](int result) { panelDidEnd(result); });
    panel->open();
}

void QBExportController::panelDidEnd(int result) {
    QFileDialog* panel = panel_;
    // Cleared before any early return, so a cancelled or failed export does not block the next
    // one.
    panel_ = nullptr;
    if (!panel || result != QDialog::Accepted) return;
    QBExportOptionsView* options = panel->findChild<QBExportOptionsView*>();
    const QStringList files = panel->selectedFiles();
    // Asked for again instead of being kept from the opening of the panel: the document may have
    // gone or changed while it was up, and without one the export is dropped.
    const std::shared_ptr<QBDocument> document = documentProvider_ ? documentProvider_() : nullptr;
    if (!options || files.isEmpty() || !document) return;
    if (QBDocumentController* controller = QBDocumentController::shared())
        controller->setLastSavedFileDirectoryURL(panel->directory().absolutePath());
    const std::shared_ptr<QBImage> image = document->layerController()->image();
    // The depth is not an argument of the export request below; it is stored on the picture
    // beforehand.
    if (image) image->setExportDepth(options->depth());
    // The panel goes away: what the write needs is taken now.
    const QString path = files.first();
    const std::string type = options->type();
    const auto properties = std::make_shared<umbrix::ImageProperties>(options->imageProperties());
    // The callback holds copies and neither the controller nor the panel, so it stays valid after
    // both are gone. The properties are shared because copying the callback would otherwise copy
    // them too.
    document->generateImageForExport([path, type, properties](std::shared_ptr<const umbrix::PlatformBitmap> bitmap) {
        saveImage(bitmap, path, type, *properties);
    });
}

// A null picture returns false without an alert. A failed write puts the reason in the log and
// shows the user a general message only.
bool QBExportController::saveImage(const std::shared_ptr<const umbrix::PlatformBitmap>& image, const QString& path,
                                   const std::string& type, const umbrix::ImageProperties& properties) {
    if (!image) return false;
    std::string error;
    if (umbrix::writeImageOfType(*image, path.toStdString(), type, properties, &error)) {
        QBStatistics::imageWasSaved();
        return true;
    }
    qWarning("export: cannot write %s: %s", qPrintable(path), error.c_str());
    QBUserInteraction::current().runModalAlert(
        {umbrix::localized("Image cannot be saved"), std::string(), {umbrix::localized("OK")}});
    return false;
}

// Accepts 8 or 16-bit integer pixels with three or four components and answers a null image for
// anything else. The result has four channels in RGBA order whatever the source layout.
QImage QBExportController::imageFromBitmap(const umbrix::PlatformBitmap& bitmap) {
    if (!bitmap.bytes || bitmap.width == 0 || bitmap.height == 0 || bitmap.isFloat ||
        (bitmap.bitsPerComponent != 8 && bitmap.bitsPerComponent != 16) || bitmap.components < 3 ||
        bitmap.components > 4)
        return {};
    const bool wide = bitmap.bitsPerComponent == 16;
    QImage image(int(bitmap.width), int(bitmap.height), wide ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    const int n = bitmap.components;
    const bool alphaFirst = n == 4 && bitmap.alpha == umbrix::PlatformBitmap::AlphaPosition::First;
    // Four components with the alpha position None means the fourth is ignored and the pixel
    // becomes opaque.
    const bool hasAlpha = n == 4 && bitmap.alpha != umbrix::PlatformBitmap::AlphaPosition::None;
    // For alpha-first pixels stored as A R G B, colour is read from offsets 1 to 3 and alpha from
    // 0; otherwise colour starts at 0 and alpha is at 3.
    const int colour = alphaFirst ? 1 : 0;
    const int alpha = alphaFirst ? 0 : 3;
    for (std::size_t y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.row(y);
        if (wide) {
            auto* dst = reinterpret_cast<std::uint16_t*>(image.scanLine(int(y)));
            for (std::size_t x = 0; x < bitmap.width; ++x, dst += 4) {
                std::uint16_t s[4];
                // Copied out because a byte row need not be aligned for 16-bit reads. With three
                // components, pixel 2 starts at byte 12, and `s[3]` stays unset, which is why
                // `hasAlpha` is tested before it is read.
                std::memcpy(s, src + x * std::size_t(n) * 2, std::size_t(n) * 2);
                for (int c = 0; c < 3; ++c) dst[c] = s[colour + c];
                dst[3] = hasAlpha ? s[alpha] : 0xFFFF;
            }
        } else {
            std::uint8_t* dst = image.scanLine(int(y));
            for (std::size_t x = 0; x < bitmap.width; ++x, dst += 4) {
                const std::uint8_t* s = src + x * std::size_t(n);
                for (int c = 0; c < 3; ++c) dst[c] = s[colour + c];
                dst[3] = hasAlpha ? s[alpha] : 0xFF;
            }
        }
    }
    // This labels the pixels with the bitmap's profile and converts no values. Without a profile
    // the image has no colour space set.
    if (!bitmap.icc.empty())
        image.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(bitmap.icc.data()), qsizetype(bitmap.icc.size()))));
    return image;
}

// A null `QImage` tells the callback that there was no document, no bitmap or an unsupported
// layout. With no document it is called before this method returns. An empty callback is tested
// for, since calling one would throw.
void QBExportController::generateNSImage(std::function<void(const QImage&)> block) {
    const std::shared_ptr<QBDocument> document = documentProvider_ ? documentProvider_() : nullptr;
    if (!document) {
        if (block) block(QImage());
        return;
    }
    document->generateImageForExport([block = std::move(block)](std::shared_ptr<const umbrix::PlatformBitmap> bitmap) {
        if (block) block(bitmap ? imageFromBitmap(*bitmap) : QImage());
    });
}
