// Gallery target "brush-bar": the brush and gradient tool bar on a real layer
// stack, its first layer active.
//   --gradient (the gradient group instead of the brush group)
#include <QVBoxLayout>

#include "../GalleryCaption.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QWidget* makeBrushBar(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("brush-bar"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    auto stack = QBLayerController::create();
    stack->setImage(context.photo());
    QBLayerCoordinator::activateLayer(stack->layers().front());

    auto* bar = new QBBrushControlController(false, root);
    bar->setLayerController(stack);
    auto* plate = new QBBackgroundView;
    plate->setBackgroundColor(QBColors::darkGray());
    plate->setFixedSize(QBBrushControlController::kWidth, QBBrushControlController::kHeight);
    bar->view()->setParent(plate);
    bar->view()->move(0, 0);
    layout->addWidget(plate);
    const bool gradient = context.option(QStringLiteral("gradient"), QStringLiteral("0")) != QLatin1String("0");
    bar->setGradientModeActive(gradient);
    bar->setTiltInRadians(0.5);

    auto* label = galleryCaption(
        gradient ? QStringLiteral("gradient mode: tilt 0.5 rad (Angle %1), gradient opacity %2")
                       .arg(180 + 0.5 * 180 / 3.141592653589793, 0, 'f', 1)
                       .arg(bar->gradientOpacity())
                 : QStringLiteral("brush mode: Size %1, Opacity %2, Softness %3; the brush picture is %4")
                       .arg(bar->brushSize())
                       .arg(bar->opacity())
                       .arg(bar->softness())
                       .arg(bar->brushImageName()));
    label->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(label);
    QObject::connect(root, &QObject::destroyed, [stack] { QBLayerCoordinator::reset(); });
    return root;
}

QBGalleryRegistrar registrar({QStringLiteral("brush-bar"),
                              QStringLiteral("the brush tool bar (mask buttons, Zoom, Size, Opacity, Softness) or, "
                                             "with --gradient, its gradient controls"),
                              makeBrushBar, nullptr, {QStringLiteral("gradient")}});

}  // namespace
