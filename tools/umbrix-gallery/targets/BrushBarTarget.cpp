// Gallery target "brush-bar": the brush and gradient tool bar on a real layer
// stack, its first layer active.
//   --gradient (the gradient group instead of the brush group)
#include "../GalleryBrushBar.h"
#include "../GalleryCaption.h"

namespace {

// Shows the brush tool bar above a caption that reports its current values. The shared page helper
// supplies the bar and the layout; the option then picks the gradient or the brush controls, and
// the caption is composed last so that it reads the bar after this setup. An option value other
// than "0" selects the gradient.
QWidget* makeBrushBar(const QBGalleryContext& context) {
    const GalleryBrushBarPage page = makeGalleryBrushBarPage(context, QStringLiteral("brush-bar"), 6);
    QBBrushControlController* bar = page.bar;
    const bool gradient = context.option(QStringLiteral("gradient"), QStringLiteral("0")) != QLatin1String("0");
    bar->setGradientModeActive(gradient);
    bar->setTiltInRadians(0.5);

    // The angle is worked out from a second literal 0.5, which must match the tilt set above: 0.5
    // rad is 28.6 degrees, so the caption says 208.6.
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
    page.layout->addWidget(label);
    return page.root;
}

QBGalleryRegistrar registrar({QStringLiteral("brush-bar"),
                              QStringLiteral("the brush tool bar (mask buttons, Zoom, Size, Opacity, Softness) or, "
                                             "with --gradient, its gradient controls"),
                              makeBrushBar, nullptr, {QStringLiteral("gradient")}});

}  // namespace
