// Gallery target "batch-window": the batch window with the picture (--image,
// else the test chart written to a temporary file) listed three times, the
// Dramatic group chosen and, with "--run 1", a run into a temporary folder
// under way when the picture is taken.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/QBBatchProcessing.h"
#include "app/QBBatchSettingsController.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "presets/QBPresetGroup.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Prepares the batch window with three copies of one picture in a temporary folder, then refreshes
// its preview and may start a run once it is on screen. The work is split because the after-show
// hook receives just the widget: makeBatchWindow stores the run option in this flag and afterShow
// reads it. Only the value "1" asks for a run.
bool gRun = false;

// The directory is created on the first call and shared by later ones. Being static it outlives
// makeBatchWindow, so the files are still there during a run; QTemporaryDir removes it when
// destroyed at program exit.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

QWidget* makeBatchWindow(const QBGalleryContext& context) {
    gRun = context.option(QStringLiteral("run"), QStringLiteral("0")) == QStringLiteral("1");
    QString picture = context.imagePath;
    if (picture.isEmpty()) {
        picture = scratch().filePath(QStringLiteral("chart.png"));
        std::string error;
        if (auto bitmap = context.photo()->newCGImageForExport()) bitmap->writeToFile(picture.toStdString(), nullptr, &error);
    }
    QBBatchProcessing* window = QBBatchProcessing::sharedBatchProcessing();
    auto* settings = new QBBatchSettingsController();
    window->setBatchSettingsController(settings);
    QBBatchProcessing::setImageProcessBlock(QBBatchImageProcess(context.scale));
    for (std::size_t i = 0; i < settings->presetsGroups().size(); ++i)
        if (settings->presetsGroups()[i]->name() == "Dramatic") {
            // Group i sits at item i + 1 of the pop-up, so group 0 is item 1. The change handler
            // is then called directly to take up the choice.
            settings->presetsGroupPopupButton()->setCurrentIndex(int(i) + 1);
            settings->presetGroupChanged();
        }
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        // The copies keep the picture's suffix: photo.jpg gives "picture 1.jpg" to "picture
        // 3.jpg".
        const QString copy = scratch().filePath(QStringLiteral("picture %1.%2").arg(i).arg(QFileInfo(picture).suffix()));
        QFile::copy(picture, copy);
        files << copy;
    }
    window->addFiles(files);
    window->setOutputFolder(scratch().filePath(QStringLiteral("out")));
    window->setWindowTitle(QStringLiteral("batch-window"));
    return window;
}

void afterShow(QWidget* widget) {
    // The cast relies on this hook being registered together with makeBatchWindow, which returns
    // this type.
    auto* window = static_cast<QBBatchProcessing*>(widget);
    window->updatePreview();
    if (gRun) window->run();
}

const QBGalleryRegistrar registrar({QStringLiteral("batch-window"),
                                    QStringLiteral("The batch window: pictures, settings, preview, Run and Cancel"),
                                    makeBatchWindow,
                                    afterShow,
                                    {QStringLiteral("run")}});

}  // namespace
