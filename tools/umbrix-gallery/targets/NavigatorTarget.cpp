// Gallery target "navigator": the canvas of the preview controller on the
// photo, zoomed in, with the zoom navigator shown over it.
//   --size WxH (canvas, default 1200x800), --zoom N (percent, default 200),
//   --orientation 1..8 (the picture's EXIF orientation, default 1)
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
#include "ui/canvas/navigator/QBZoomView.h"
#include "ui/canvas/navigator/QBZoomViewController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Builds a window with a preview canvas above a caption, puts the photo on a new layer stack, and
// opens the zoom navigator over the canvas. makeNavigator builds the widgets at once but leaves
// the navigator and the zoom to a timer, so they take effect only when events are processed.
// waitForNavigator then processes events until the pictures have arrived, finding the preview
// controller through the root, which is why the controller is created as the root's child. Without
// a photo no window is made.
QWidget* makeNavigator(const QBGalleryContext& context) {
    const auto photo = context.photo();
    if (!photo) return nullptr;
    QSize size(1200, 800);
    // A missing option splits into one part and keeps the default size. Text that is no number
    // reads as 0 and fails the limits below, so "900x600" is used while "900x" and "200x600" both
    // fall back to 1200x800 without a message.
    const QStringList parts = context.options.value(QStringLiteral("size")).split(QLatin1Char('x'));
    if (parts.size() == 2) {
        const int w = parts[0].toInt(), h = parts[1].toInt();
        if (w >= 300 && h >= 260 && w <= 8000 && h <= 8000) size = QSize(w, h);
    }
    // Text that is no number gives 0 here, and the timer below then leaves the scale alone.
    const double zoom = context.options.value(QStringLiteral("zoom"), QStringLiteral("200")).toDouble();
    const int orientation = context.options.value(QStringLiteral("orientation"), QStringLiteral("1")).toInt();

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("navigator"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    auto* preview = new QBPreviewController(root);
    QWidget* canvas = preview->view();
    canvas->setFixedSize(size);
    layout->addWidget(canvas);
    auto* caption = galleryCaption(QString());
    caption->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(caption);

    auto stack = QBLayerController::create();
    stack->setImage(photo);
    // Unreadable text reads as 0, so it is skipped like any other tag outside 1..8 and the stack
    // keeps the orientation it has.
    if (orientation >= 1 && orientation <= 8) stack->setOrientation(orientation);
    QBLayerCoordinator::activateLayer(stack->layers().front());
    preview->setLayerController(stack);
    // The stack lives as long as the canvas.
    QObject::connect(root, &QObject::destroyed, [stack] {});
    root->setProperty("zoom", zoom);

    // A zero timeout fires on the next pass of event processing, after this function has returned.
    // With root as the context object, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, root, [preview, caption, zoom] {
        preview->toggleZoomPreviewEnabled(true);
        // The option is in percent and the view takes a factor: 200 becomes 2.0.
        if (zoom > 0) preview->mainImageView()->setScale(zoom / 100.0);
        QBZoomViewController* nav = preview->zoomViewController();
        auto describe = [preview, nav, caption] {
            const umbrix::Rect r = preview->mainImageView()->visibleRegion();
            caption->setText(QStringLiteral("zoom %1 %, region (%2, %3, %4 x %5) of the working picture; "
                                            "navigator %6-%7 %, orientation %8")
                                 .arg(nav->scale(), 0, 'f', 0)
                                 .arg(r.minX(), 0, 'f', 0)
                                 .arg(r.minY(), 0, 'f', 0)
                                 .arg(r.width(), 0, 'f', 0)
                                 .arg(r.height(), 0, 'f', 0)
                                 .arg(nav->min(), 0, 'f', 0)
                                 .arg(nav->max(), 0, 'f', 0)
                                 .arg(nav->orientation()));
        };
        // Refreshing after every swapped frame keeps the numbers in step with the canvas. The
        // caption is the context object, so the connection ends with it. The direct call below
        // fills the text before the first swap.
        QObject::connect(preview->mainImageView(), &QOpenGLWidget::frameSwapped, caption, describe);
        describe();
    });
    return root;
}

// Waits for the thumbnail in the navigator and the preview on the canvas.
void waitForNavigator(QWidget* root) {
    auto* preview = root->findChild<QBPreviewController*>();
    if (!preview) return;
    QElapsedTimer t;
    t.start();
    // Gives up after ten seconds, so a picture that never arrives cannot hang the gallery. Each
    // pass asks for a repaint and then processes events, which also lets the zero timer from
    // makeNavigator fire.
    while (t.elapsed() < 10000) {
        QBZoomView* view = preview->zoomViewController()->zoomView();
        if (view && !view->image().isNull() && preview->mainImageView()->isPreviewShown()) break;
        preview->mainImageView()->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QBGalleryRegistrar registrar({QStringLiteral("navigator"),
                              QStringLiteral("the zoom navigator over a zoomed canvas of the preview controller"),
                              makeNavigator, waitForNavigator,
                              {QStringLiteral("size"), QStringLiteral("zoom"), QStringLiteral("orientation")}});

}  // namespace
