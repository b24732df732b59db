// Gallery target "gradient": the canvas area in the gradient state on a real
// layer stack of the photo, with the gradient handle over the fitted picture
// and its report (mapped into the uncropped photo) in the caption.
//   --crop-rotation DEG (a crop of the middle 70 % turned by DEG; default 0),
//   --tilt DEG (the handle's tilt on the picture as shown; default 20),
//   --size WxH (the canvas area, default 1200x800).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <numbers>

#include "../GalleryCaption.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/gradient/QBGradientControlView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Builds a preview of the photo with a gradient handle in two stages. The make stage creates the
// layer stack, optionally crops it, and puts the preview controller's view and a caption under one
// root widget. The show stage finds that controller by object name, waits for a picture, enters
// the gradient state and sets the handle. The stages share the static stack held here, which
// outlives the window, and the tilt passes between them as a property of the root. The callback
// that writes the caption must be set before the show stage sends it.
std::shared_ptr<QBLayerController>& galleryStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

// An absent option gives the fallback silently, while text that is no number, or is out of range,
// gives it with a warning: "400" parses but fails the limit of 360.
double degreesOption(const QBGalleryContext& context, const QString& name, double fallback) {
    const QString text = context.option(name);
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && std::abs(v) <= 360) return v;
    qWarning("gradient: --%s wants degrees (-360..360)", qPrintable(name));
    return fallback;
}

QWidget* makeGradient(const QBGalleryContext& context) {
    const auto photo = context.photo();
    if (!photo) return nullptr;
    const double cropDegrees = degreesOption(context, QStringLiteral("crop-rotation"), 0);
    QSize size(1200, 800);
    // Without the option the split yields one empty part, so the default stays and no warning
    // appears. Text that is no number becomes 0 and fails the lower limit, as does "50x800" by its
    // width.
    if (const QStringList wh = context.option(QStringLiteral("size")).split(QLatin1Char('x')); wh.size() == 2) {
        const QSize asked(wh[0].toInt(), wh[1].toInt());
        if (asked.width() >= 100 && asked.height() >= 100 && asked.width() <= 8000 && asked.height() <= 8000)
            size = asked;
        else qWarning("gradient: --size wants WxH (100..8000 each); using 1200x800");
    }

    auto& stack = galleryStack();
    // The reference aliases the static, so this assignment also drops the stack of an earlier
    // build.
    stack = QBLayerController::create();
    stack->setImage(photo);
    if (stack->layers().empty()) return nullptr;
    QBLayerCoordinator::activateLayer(stack->layers().front());
    if (cropDegrees != 0) {
        const double w = photo->imageWidth(), h = photo->imageHeight();
        auto crop = QBCropDescription::descriptionForImageSize({w, h});
        // Rounding down keeps the crop on whole pixels: a side of 1003 gives an offset of 150 and
        // a length of 702.
        crop->setCropRect(umbrix::Rect(std::floor(w * 0.15), std::floor(h * 0.15), std::floor(w * 0.7),
                                       std::floor(h * 0.7)));
        crop->setRotation(cropDegrees * std::numbers::pi / 180.0);
        stack->setCropDescription(crop);
    }

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("gradient"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    auto* preview = new QBPreviewController(root);
    // showGradient looks the controller up by this name, so the two strings must stay equal.
    preview->setObjectName(QStringLiteral("previewController"));
    QWidget* area = preview->view();
    area->setFixedSize(size);
    layout->addWidget(area);
    auto* caption = galleryCaption(QString());
    caption->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(caption);

    preview->setLayerController(stack);
    // The two tilts have different sources: the handle's is read from its view at the time of the
    // call, the reported one is the argument. Both are in radians and are turned into degrees
    // here.
    preview->setGradientCallback([caption, preview, cropDegrees](double tilt, double height, double x, double y) {
        caption->setText(QStringLiteral("gradient state, crop turned %1 deg: handle tilt %2 deg on the picture; "
                                        "reported tilt %3 deg, half height %4, centre (%5, %6) of the photo")
                             .arg(cropDegrees)
                             .arg(preview->gradientControlView()->tilt() * 180 / std::numbers::pi, 0, 'f', 1)
                             .arg(tilt * 180 / std::numbers::pi, 0, 'f', 1)
                             .arg(height, 0, 'f', 3)
                             .arg(x, 0, 'f', 3)
                             .arg(y, 0, 'f', 3));
    });
    return root;
}

// Enters the gradient state once the picture is fitted and shown, turns the
// handle and waits for the preview.
void showGradient(QWidget* root) {
    auto* preview = root->findChild<QBPreviewController*>(QStringLiteral("previewController"));
    if (!preview) return;
    QBImageView* main = preview->mainImageView();
    QElapsedTimer t;
    t.start();
    // The loop pumps events itself because control has not gone back to the event loop. After 20
    // seconds it goes on regardless, so a stuck render cannot hang the gallery here.
    while (t.elapsed() < 20000 && !(main->hasContents() && main->isPreviewShown())) {
        main->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    preview->setActionState(QBPreviewController::ActionGradient);
    QBGradientControlView* handle = preview->gradientControlView();
    handle->setRelativeOrigin({0.45, 0.55});
    handle->setRelativeHeight(0.12);
    const double tilt = root->property("gradientTilt").toDouble();
    // The setter takes the tilt less the controller's correction. With 20 degrees and a correction
    // of 0.1 it gets 0.349 - 0.1 = 0.249 radians.
    preview->setGradientTiltInRadians(tilt * std::numbers::pi / 180.0 - preview->gradientTiltCorrection());
    // Sent after origin, height and tilt are set, so that the caption reports the final handle.
    preview->sendGradientCallback();
    t.restart();
    while (t.elapsed() < 20000 && !(main->isPreviewShown() && preview->fadeOpacity() >= 1.0)) {
        main->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The show function receives just the root widget, so the tilt option is read here, while the
// context is at hand, and left on the root in degrees.
QWidget* makeGradientWithTilt(const QBGalleryContext& context) {
    QWidget* root = makeGradient(context);
    if (root) root->setProperty("gradientTilt", degreesOption(context, QStringLiteral("tilt"), 20));
    return root;
}

QBGalleryRegistrar registrar({QStringLiteral("gradient"),
                              QStringLiteral("the gradient handle over the fitted picture, optionally cropped"),
                              makeGradientWithTilt, showGradient,
                              {QStringLiteral("crop-rotation"), QStringLiteral("tilt"), QStringLiteral("size")}});

}  // namespace
