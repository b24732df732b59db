// The crop bar wired to a canvas in crop mode the way the main window wires
// them: a typed width moves the frame's right edge.
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "CanvasFixture.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/crop/QBCropBarController.h"

using namespace canvastest;
using umbrix::Size;

TEST(CropBarOnCanvas, ATypedWidthMovesTheFramesRightEdge) {
    const auto image = picture(800, 600, [](int, int) { return QColor(90, 90, 90); });
    Canvas canvas(image, 1, QSize(460, 360));
    QBImageView& view = canvas.view();
    auto start = QBCropDescription::descriptionForImageSize({800, 600});
    start->setCropRect(Rect(200, 150, 400, 300));
    view.setCropDescription(*start);
    view.setMode(QBImageViewModeCrop);

    // The owner's answers: 0 hands the description to the canvas; 1 and 2
    // prepare the canvas first; 2 also gives the canvas's accepted
    // description back to the bar.
    QBCropBarController bar;
    std::vector<int> codes;
    bar.setMinimumCropSizeCallback([&view] { return view.minimumCropSize(); });
    bar.setCallback([&](int code, QBCropBarController* b) {
        codes.push_back(code);
        if (code == 1 || code == 2) view.prepareForCropModification();
        if (code <= 2) view.setCropDescription(*b->cropDescription());
        if (code == 2) b->setCropDescription(view.cropDescription());
    });
    bar.setCropDescription(view.cropDescription());
    bar.view()->move(0, 500);
    bar.view()->show();

    Canvas::pointAt(view, {5, 5});
    ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == 0; }));
    const Rect before = view.cropRectInViewCoordinates();
    const double fit = view.originalLayerFitScale();

    QLineEdit* width = bar.widthTextField();
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("520"));
    QTest::keyClick(width, Qt::Key_Return);
    uitest::settle();

    EXPECT_EQ(codes, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(view.cropDescription()->cropRect(), Rect(200, 150, 520, 300));
    EXPECT_EQ(bar.widthTextField()->text(), QStringLiteral("520"));
    EXPECT_EQ(bar.cropDescription()->cropRect(), Rect(200, 150, 520, 300));

    // The frame stays centred and widens by 120 pixels at the fit scale
    // (the crop relative to the picture's size - 1, over the shown size - 1).
    const Rect after = view.cropRectInViewCoordinates();
    EXPECT_NEAR(after.width(), 520.0 / 799.0 * (800 * fit - 1), 1e-6);
    EXPECT_NEAR(after.width() - before.width(), 120.0 / 799.0 * (800 * fit - 1), 1e-6);
    EXPECT_EQ(after.minX(), std::round((460 - after.width()) / 2));

    // Probed: the frame's light grey line at the new right edge, the dimmed
    // picture where the old edge was outside the new frame no longer.
    view.renderFrameNow();
    const QImage grab = view.grabFramebuffer();
    const double ratio = view.devicePixelRatioF();
    auto at = [&](Point p) {
        const QPointF w = view.space().toWidget(p);
        return grab.pixelColor(int(std::floor(w.x() * ratio)), int(std::floor(w.y() * ratio)));
    };
    const double midY = after.minY() + after.height() / 2 + 0.5;
    EXPECT_NEAR(at({std::round(after.maxX()) + 0.5, midY}).red(), 170, 2);
    const QColor beyond = at({std::round(after.maxX()) + 12.5, midY});
    const QColor within = at({std::round(after.maxX()) - 12.5, midY});
    EXPECT_NEAR(beyond.red(), within.red() * 0.25, 2);
    // The old right edge now lies inside the frame, undimmed.
    EXPECT_NEAR(at({std::round(before.maxX()) + 0.5, midY}).red(), within.red(), 2);
}
