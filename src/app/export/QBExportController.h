#pragma once
// Export of the shown document: the save dialog with the export options
// (window-modal on the main window, Qt's own dialog), the export image made
// at the chosen depth, and the file written through the one image writer.
// saveImage is also how the host-mode return, the hand-over copies and the
// launch-tab copy write their files.
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QBDocument;
class QBExportOptionsView;
class QFileDialog;
class QImage;
class QWidget;

namespace umbrix {
class ImageProperties;
struct PlatformBitmap;
}  // namespace umbrix

class QBExportController : public QObject {
    Q_OBJECT
public:
    explicit QBExportController(QObject* parent = nullptr);
    ~QBExportController() override;

    // What the export works on: the main window (the dialog's parent and
    // title) and the document it shows.
    void setWindow(QWidget* window) { window_ = window; }
    void setDocumentProvider(std::function<std::shared_ptr<QBDocument>()> provider) {
        documentProvider_ = std::move(provider);
    }

    // Runs the export: the save dialog, then on OK the export image and the
    // file. Nothing happens without a document or while a dialog is open.
    void exportImage();
    // The open save dialog and its options (null when none is open).
    QFileDialog* savePanel() const { return panel_; }
    QBExportOptionsView* optionsView() const;

    // Writes `image` to `path` as `type` with the encoder properties. On
    // failure the application-modal alert "Image cannot be saved" and false
    // (no image: false and no alert). Success is counted in the statistics.
    static bool saveImage(const std::shared_ptr<const umbrix::PlatformBitmap>& image, const QString& path,
                          const std::string& type, const umbrix::ImageProperties& properties);

    // The export image (at the depth set now) as a picture in memory, with
    // its colour space; a null image when none could be made.
    void generateNSImage(std::function<void(const QImage&)> block);
    static QImage imageFromBitmap(const umbrix::PlatformBitmap& bitmap);

    // The name the dialog proposes: the title without its extension, or
    // "Untitled" for no title.
    static QString proposedFileName(const QString& windowTitle);

private:
    void panelDidEnd(int result);

    QPointer<QWidget> window_;
    std::function<std::shared_ptr<QBDocument>()> documentProvider_;
    QPointer<QFileDialog> panel_;
};
