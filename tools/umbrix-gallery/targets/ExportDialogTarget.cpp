// Gallery target "export-dialog": the export's save dialog with the export
// options under its file list, on the TIFF page ("--type public.jpeg" and
// so on shows another type), in a folder of a few pictures, with the photo's
// metadata. The stored last export type is left as it was.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

#include "app/export/QBExportController.h"
#include "app/export/QBExportOptionsView.h"
#include "imaging/ImageTypes.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Settings.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QWidget* makeExportDialog(const QBGalleryContext& context) {
    // A folder with a few pictures to list.
    const QString folder = QDir::temp().filePath(QStringLiteral("umbrix-gallery-export"));
    QDir().mkpath(folder);
    for (const char* name : {"Harbour at dawn.tif", "Harbour at dawn.jpg", "Fog over the bay.png", "Portrait 03.jp2"}) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write("x");
    }
    auto* panel = new QFileDialog(nullptr, QStringLiteral("Export"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(folder);
    panel->selectFile(QBExportController::proposedFileName(QStringLiteral("Harbour at dawn.CR2")));
    panel->resize(860, 560);

    const std::string type = context.option(QStringLiteral("type"), QString::fromLatin1(umbrix::kTypeTIFF)).toStdString();
    umbrix::Settings& settings = umbrix::Settings::standard();
    const auto stored = settings.value(QBExportOptionsView::kPreviousExportImageTypeKey);
    const auto photo = context.photo();
    auto options = QBExportOptionsView::exportOptionsViewWithMetadata(
        photo ? photo->imageProperties() : nullptr, type, photo ? int(photo->originalBitsPerComponent()) : 16);
    options->addViewToSavePanel(panel);
    options.release();  // the panel holds it
    if (stored) settings.set(QBExportOptionsView::kPreviousExportImageTypeKey, *stored);
    else settings.remove(QBExportOptionsView::kPreviousExportImageTypeKey);
    return panel;
}

const QBGalleryRegistrar registrar({QStringLiteral("export-dialog"),
                                    QStringLiteral("The export's save dialog with the export options (TIFF page)"),
                                    makeExportDialog,
                                    {},
                                    {QStringLiteral("type")}});

}  // namespace
