// Gallery target "canvas": the image view on the photo, with its whole-image
// contents and the colour-managed preview of the visible region on top.
//   --size WxH (canvas widget, default 1260x860), --zoom fit|100|N (percent),
//   --rotation 0|90|180|270 (the view turned about its centre),
//   --preview-delay MS (the preview answered that late; negative: never, so
//   the tiles stay uncovered).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "../GalleryCaption.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Shows a photo in the image view with a live caption of its zoom, visible region and tile counts.
// makeCanvas builds the widgets and attaches the delegate, leaving image setup and zoom to a
// zero-delay timer; after that, the caption is rewritten whenever a frame is swapped.
// waitForPreview then turns the event loop, which also lets that timer fire, until the view is
// complete or time runs out. Sizes parsed here must be two integers from 40 to 8000 around an "x";
// other text gives an empty size, which makeCanvas replaces with its default.
QSize parseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2) return {};
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
    if (!okW || !okH || w < 40 || h < 40 || w > 8000 || h > 8000) return {};
    return {w, h};
}

QWidget* makeCanvas(const QBGalleryContext& context) {
    const auto photo = context.photo();
    if (!photo) return nullptr;
    QSize size = parseSize(context.options.value(QStringLiteral("size")));
    // Warns only when a size was given and rejected; a missing option takes the default silently.
    if (!context.options.value(QStringLiteral("size")).isEmpty() && size.isEmpty())
        qWarning("canvas: --size wants WxH (40..8000 each); using 1260x860");
    if (size.isEmpty()) size = QSize(1260, 860);
    const QString zoom = context.options.value(QStringLiteral("zoom"), QStringLiteral("fit"));
    // Text that is not a number converts to 0, which leaves the view unturned.
    const double rotation = context.options.value(QStringLiteral("rotation"), QStringLiteral("0")).toDouble();

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("canvas"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    auto* view = new QBImageView;
    view->setFixedSize(size);
    layout->addWidget(view);
    auto* caption = galleryCaption(QString());
    caption->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(caption);

    auto delegate = std::make_shared<QBImageFileDelegate>(photo);
    delegate->setPreviewDelay(context.options.value(QStringLiteral("preview-delay"), QStringLiteral("0")).toInt());
    // The view receives a raw pointer, so ownership stays with the shared pointer captured by the
    // empty lambda below. Removing that seemingly idle connection would free the delegate when
    // makeCanvas returns.
    view->setDelegate(delegate.get());
    // The delegate lives as long as the view.
    QObject::connect(view, &QObject::destroyed, [delegate] {});
    view->setFrameCenterRotation(rotation);
    // Stored on the root because waitForPreview receives the widget but not the options. A missing
    // delay converts to 0, so previews are expected.
    root->setProperty("noPreviews", context.options.value(QStringLiteral("preview-delay")).toInt() < 0);

    // Captures copies of the pointers because it runs from the timer and the frame signal, long
    // after makeCanvas has returned.
    auto describe = [view, caption, photo] {
        const umbrix::Rect r = view->visibleRegion();
        const auto& tiles = view->croppedTiles().stats();
        // In "%%4" the first sign is printed and "%4" is the place for the fit note. The zoom
        // multiplies both scales: 0.5 with a contents scale of 2 reads 100.0 %.
        caption->setText(QStringLiteral("%1 x %2 px, zoom %3 %%4, min %5 %, region (%6, %7, %8 x %9), turned %10, "
                                        "tiles at level %11: %12 drawn, %13 missing; %14")
                             .arg(photo->imageWidth())
                             .arg(photo->imageHeight())
                             .arg(view->currentScale() * view->contentsScale() * 100, 0, 'f', 1)
                             .arg(view->isFit() ? QStringLiteral(" (fit)") : QString())
                             .arg(view->minScale() * 100, 0, 'f', 1)
                             .arg(r.minX(), 0, 'f', 0)
                             .arg(r.minY(), 0, 'f', 0)
                             .arg(r.width(), 0, 'f', 0)
                             .arg(r.height(), 0, 'f', 0)
                             .arg(view->frameCenterRotation())
                             .arg(tiles.lastLevel)
                             .arg(tiles.drawnLastFrame)
                             .arg(tiles.missingLastFrame)
                             .arg(view->isPreviewShown() ? QStringLiteral("preview shown")
                                                         : QStringLiteral("no preview")));
    };
    // Each frame tells what it drew.
    QObject::connect(view, &QOpenGLWidget::frameSwapped, caption, describe);
    // Delay 0 defers this to the event loop, after the widget has been handed back. With the view
    // as context object, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, view, [view, photo, zoom, describe] {
        view->configureForOriginalImage(photo);
        view->configureForImage(photo, nullptr, true);
        if (zoom == QStringLiteral("100")) {
            view->setScale(1.0);
        } else if (zoom != QStringLiteral("fit")) {
            // A percentage becomes a factor, so "50" sets 0.5. Zero, negative or unreadable text
            // warns and keeps the scale from the setup above, as "fit" does without a warning.
            bool ok = false;
            const double percent = zoom.toDouble(&ok);
            if (ok && percent > 0) view->setScale(percent / 100.0);
            else qWarning("canvas: --zoom wants fit, 100 or a percentage");
        }
        describe();
    });
    return root;
}

// Waits for the whole-image contents and the preview (when previews never
// come, for every visible tile) before the photograph.
void waitForPreview(QWidget* root) {
    auto* view = root->findChild<QBImageView*>();
    if (!view) return;
    const bool previews = !root->property("noPreviews").toBool();
    QElapsedTimer t;
    t.start();
    // Requiring at least one drawn tile keeps a view that has drawn none from passing just because
    // nothing is pending or missing.
    auto tilesDone = [view] {
        const auto& s = view->croppedTiles().stats();
        return view->croppedTiles().pending() == 0 && s.missingLastFrame == 0 && s.drawnLastFrame > 0;
    };
    // Contents are needed in both cases; the second condition is the preview or, when previews are
    // off, the tiles. After 8 seconds the wait ends regardless, so a picture is still taken.
    while (t.elapsed() < 8000 &&
           !(view->hasContents() && (previews ? view->isPreviewShown() : tilesDone()))) {
        // Requests a fresh frame on each pass, as the tile counts describe the last frame drawn,
        // then handles events for up to 20 ms.
        view->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QBGalleryRegistrar registrar({QStringLiteral("canvas"),
                              QStringLiteral("the image view: contents, preview, shadow, zoom and turn"), makeCanvas,
                              waitForPreview,
                              {QStringLiteral("size"), QStringLiteral("zoom"), QStringLiteral("rotation"),
                               QStringLiteral("preview-delay")}});

}  // namespace
