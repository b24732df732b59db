// Gallery target "crop": the image view in crop mode on the photo, with the
// crop frame, its dimming, guides and handles over the turned original.
//   --crop X,Y,W,H (pixels of the photo, y up; default the whole photo),
//   --crop-rotation DEG, --guides 0|1 (thirds or the 0.375/0.625 guides),
//   --pointer X,Y (view points from the top-left corner: the part of the
//   frame there is lit as under the pointer).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <numbers>

#include "../GalleryCaption.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Comma-separated numbers; empty when malformed or of the wrong count.
std::vector<double> numbers(const QString& text, int count) {
    const QStringList parts = text.split(QLatin1Char(','));
    // Empty parts are kept by split, so a trailing comma counts: "1,2," has three parts and is
    // refused where two are wanted.
    if (parts.size() != count) return {};
    std::vector<double> values;
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v)) return {};
        values.push_back(v);
    }
    return values;
}

// Puts the options into a crop description, builds the window, and leaves the view's setup to a
// timer that fires once the event loop runs. There is no target without a photo, so the result is
// then null. Malformed crop, rotation or pointer text only warns and leaves that setting at its
// default.
QWidget* makeCrop(const QBGalleryContext& context) {
    const auto photo = context.photo();
    if (!photo) return nullptr;
    const umbrix::Size size{double(photo->imageWidth()), double(photo->imageHeight())};
    auto description = QBCropDescription::descriptionForImageSize(size);
    const QString cropText = context.options.value(QStringLiteral("crop"));
    if (!cropText.isEmpty()) {
        // The result is either empty or exactly four values, so the empty check is enough before
        // indexing.
        const auto r = numbers(cropText, 4);
        if (r.empty()) qWarning("crop: --crop wants X,Y,W,H; using the whole photo");
        else description->setCropRect(umbrix::Rect(r[0], r[1], r[2], r[3]));
    }
    bool ok = true;
    const double degrees = context.options.value(QStringLiteral("crop-rotation"), QStringLiteral("0")).toDouble(&ok);
    if (!ok || !std::isfinite(degrees)) qWarning("crop: --crop-rotation wants degrees");
    else description->setRotation(degrees * std::numbers::pi / 180.0);
    // toInt gives 0 for text that is no number, which selects the thirds without a warning.
    description->setGuidesType(context.options.value(QStringLiteral("guides"), QStringLiteral("0")).toInt());
    std::vector<double> pointer;
    const QString pointerText = context.options.value(QStringLiteral("pointer"));
    // The assignment runs only when the option was given. An empty vector afterwards stands for no
    // pointer, whether the option was absent or malformed.
    if (!pointerText.isEmpty() && (pointer = numbers(pointerText, 2)).empty())
        qWarning("crop: --pointer wants X,Y");

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("crop"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    auto* view = new QBImageView;
    view->setFixedSize(1260, 860);
    layout->addWidget(view);
    auto* caption = galleryCaption(QString());
    caption->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(caption);

    auto delegate = std::make_shared<QBImageFileDelegate>(photo);
    view->setDelegate(delegate.get());
    // The view is handed a bare pointer, so something else must own the delegate. The empty lambda
    // does it by capture: the connection holds the shared pointer until the view's QObject part is
    // torn down, after the view's own destructor has finished.
    QObject::connect(view, &QObject::destroyed, [delegate] {});

    // Captures by value because it is called long after makeCrop has returned.
    auto describe = [view, caption, size] {
        const auto d = view->cropDescription();
        const umbrix::Rect r = d->cropRect();
        // Each arg() fills the lowest-numbered place still open, so the calls must keep the order
        // of the numbers. The lone percent sign after %9 is no place and is printed as it is.
        caption->setText(QStringLiteral("%1 x %2 px; crop (%3, %4, %5 x %6), turned %7°, guides %8, "
                                        "fit %9 %, minimum side %10 px, side under the pointer %11")
                             .arg(size.width)
                             .arg(size.height)
                             .arg(r.minX())
                             .arg(r.minY())
                             .arg(r.width())
                             .arg(r.height())
                             .arg(d->rotation() * 180.0 / std::numbers::pi, 0, 'f', 1)
                             .arg(d->guidesType() == 1 ? QStringLiteral("0.375/0.625") : QStringLiteral("thirds"))
                             .arg(view->originalLayerFitScale() * 100, 0, 'f', 1)
                             .arg(view->minimumCropSize().width)
                             .arg(view->cropActiveSide()));
    };
    // Refreshes the caption after every frame, so it follows the fit scale and the side under the
    // pointer as the view changes. With the caption as context, the connection ends when the
    // caption is destroyed.
    QObject::connect(view, &QOpenGLWidget::frameSwapped, caption, describe);
    // The images go in first, then the crop, then the mode, and the pointer last, when there is a
    // crop frame for it to light. The pointer is given from the widget's top-left corner and is
    // converted to the view's own space. With the view as context, the timer does nothing if the
    // view is gone by then.
    QTimer::singleShot(0, view, [view, photo, description, pointer, describe] {
        view->configureForOriginalImage(photo);
        view->configureForImage(photo, nullptr, true);
        view->setCropDescription(*description);
        view->setMode(QBImageViewModeCrop);
        if (pointer.size() == 2) view->cropPointerAt(view->space().fromWidget(QPointF(pointer[0], pointer[1])));
        describe();
    });
    return root;
}

// Waits until the original's tiles are in before the photograph.
void waitForTiles(QWidget* root) {
    auto* view = root->findChild<QBImageView*>();
    if (!view) return;
    QElapsedTimer t;
    t.start();
    // Gives up after 8 seconds without a message, so tiles that never arrive cannot hang the
    // gallery.
    while (t.elapsed() < 8000) {
        const auto& s = view->originalTiles().stats();
        // No pending or missing tiles is not enough, since that can also hold before anything was
        // drawn. The mode shows that the timer in makeCrop has run, and the drawn count that a
        // frame really used tiles.
        if (view->mode() == QBImageViewModeCrop && view->originalTiles().pending() == 0 && s.missingLastFrame == 0 &&
            s.drawnLastFrame > 0)
            break;
        // Asks for another frame on each pass so that the last-frame counts move on. The events
        // handled next include that repaint and the zero timer from makeCrop, for about 20 ms at
        // most.
        view->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// These names must match the keys makeCrop looks up in the options.
QBGalleryRegistrar registrar({QStringLiteral("crop"),
                              QStringLiteral("crop mode: the frame, guides and handles over the turned original"),
                              makeCrop, waitForTiles,
                              {QStringLiteral("crop"), QStringLiteral("crop-rotation"), QStringLiteral("guides"),
                               QStringLiteral("pointer")}});

}  // namespace
