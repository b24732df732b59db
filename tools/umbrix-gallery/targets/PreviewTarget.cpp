// Gallery target "preview": the canvas area of the main window on a real
// layer stack of the photo: the processed picture, and in the compare layouts
// the unprocessed one beside or under it with the separator and labels.
//   --compare 0|1|2 (one picture, side by side, top and bottom; default 1),
//   --orientation N (the stack's orientation tag: 3, 6 or 8 turn the views),
//   --size WxH (the canvas area, default 1200x800),
//   --gradient (the gradient target: the handle in the gradient state; takes
//   its --crop-rotation DEG and --tilt DEG).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "../GalleryCaption.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

std::shared_ptr<QBLayerController>& galleryStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

QSize parseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2) return {};
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
    if (!okW || !okH || w < 100 || h < 100 || w > 8000 || h > 8000) return {};
    return {w, h};
}

QWidget* makePreview(const QBGalleryContext& context) {
    // --gradient: the gradient target's canvas area (with its --crop-rotation).
    if (context.options.contains(QStringLiteral("gradient")))
        if (const QBGalleryTarget* gradient = QBGalleryRegistry::find(QStringLiteral("gradient")))
            return gradient->make(context);
    const auto photo = context.photo();
    if (!photo) return nullptr;
    bool ok = false;
    const int compare = context.option(QStringLiteral("compare"), QStringLiteral("1")).toInt(&ok);
    if (!ok || compare < 0 || compare > 2) {
        qWarning("preview: --compare wants 0, 1 or 2");
        return nullptr;
    }
    const int orientation = context.option(QStringLiteral("orientation"), QStringLiteral("1")).toInt(&ok);
    if (!ok || orientation < 1 || orientation > 8) {
        qWarning("preview: --orientation wants an orientation tag 1..8");
        return nullptr;
    }
    QSize size = parseSize(context.option(QStringLiteral("size")));
    if (!context.option(QStringLiteral("size")).isEmpty() && size.isEmpty())
        qWarning("preview: --size wants WxH (100..8000 each); using 1200x800");
    if (size.isEmpty()) size = QSize(1200, 800);

    auto& stack = galleryStack();
    stack = QBLayerController::create();
    stack->setImage(photo);
    if (stack->layers().empty()) return nullptr;
    QBLayerCoordinator::activateLayer(stack->layers().front());
    stack->setOrientation(orientation);

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("preview"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    // A child of the window made before the canvas area: it goes first and
    // takes the area with it.
    auto* preview = new QBPreviewController(root);
    preview->setObjectName(QStringLiteral("previewController"));
    QWidget* area = preview->view();
    area->setFixedSize(size);
    layout->addWidget(area);
    auto* caption = galleryCaption(QString());
    caption->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(caption);

    preview->setLayerController(stack);
    preview->setMode(static_cast<signed char>(compare));
    auto percent = std::make_shared<int>(0);
    auto describe = [preview, caption, photo, orientation, percent] {
        caption->setText(QStringLiteral("%1 x %2 px, compare mode %3 (last %4), orientation %5 (turned %6), "
                                        "zoom %7 %, %8")
                             .arg(photo->imageWidth())
                             .arg(photo->imageHeight())
                             .arg(int(preview->mode()))
                             .arg(int(preview->lastCompareMode()))
                             .arg(orientation)
                             .arg(preview->mainImageView()->frameCenterRotation())
                             .arg(*percent)
                             .arg(preview->mainImageView()->isPreviewShown() ? QStringLiteral("preview shown")
                                                                             : QStringLiteral("no preview")));
    };
    preview->zoomCallback = [percent, describe](int p) {
        *percent = p;
        describe();
    };
    QObject::connect(preview->mainImageView(), &QOpenGLWidget::frameSwapped, caption, describe);
    describe();
    return root;
}

// Waits for the whole-image contents of the shown views, the preview and
// the end of the mode fade before the photograph.
void waitForPreview(QWidget* root) {
    if (root->windowTitle() == QStringLiteral("gradient")) {
        if (const QBGalleryTarget* gradient = QBGalleryRegistry::find(QStringLiteral("gradient")))
            gradient->afterShow(root);
        return;
    }
    auto* preview = root->findChild<QBPreviewController*>(QStringLiteral("previewController"));
    if (!preview) return;
    QBImageView* main = preview->mainImageView();
    QBImageView* compare = preview->compareImageView();
    QElapsedTimer t;
    t.start();
    auto done = [&] {
        return main->hasContents() && main->isPreviewShown() && preview->fadeOpacity() >= 1.0 &&
               (preview->mode() == QBPreviewController::Single || compare->hasContents());
    };
    while (t.elapsed() < 20000 && !done()) {
        main->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QBGalleryRegistrar registrar({QStringLiteral("preview"),
                              QStringLiteral("the canvas area: processed picture, compare layouts and labels"),
                              makePreview, waitForPreview,
                              {QStringLiteral("compare"), QStringLiteral("orientation"), QStringLiteral("size"),
                               QStringLiteral("gradient")}});

}  // namespace
