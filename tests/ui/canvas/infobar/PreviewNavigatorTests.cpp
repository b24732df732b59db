// The navigator inside the preview controller: fed by a real layer stack,
// shown over the canvas, and moving and zooming the main view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Settings.h"
#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/navigator/QBZoomView.h"
#include "ui/canvas/navigator/QBZoomViewController.h"
#include "ui/support/UiTestSupport.h"

namespace previewnavtest {

using umbrix::Point;
using umbrix::Rect;

std::shared_ptr<QBImage> rampPicture(int w, int h) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = 1.0f;
            p[1] = p[2] = p[3] = float(x) / float(w - 1);
        }
    return image;
}

struct PreviewNavigator : ::testing::Test {
    std::shared_ptr<QBLayerController> stack;
    void SetUp() override {
        QBLayerCoordinator::resetSharedCoordinator();
        umbrix::Settings::standard().remove(QBZoomPreviewPositionKey);
        stack = QBLayerController::create();
    }
    void TearDown() override {
        // Renders still under way answer on the main queue: let them.
        EXPECT_TRUE(uitest::waitUntil([&] { return stack->waitingRequestCount() == 0 && !stack->isServingRequest(); }));
        uitest::settle();
        QBLayerCoordinator::resetSharedCoordinator();
    }
};

TEST_F(PreviewNavigator, FollowsTheCanvasAndDrivesItsRegionAndScale) {
    stack->setImage(rampPicture(800, 600));
    ASSERT_TRUE(uitest::waitUntil([&] { return stack->sourceImage() && stack->thumbnail(); }));
    QBLayerCoordinator::activateLayer(stack->layers().front());
    QBPreviewController preview;
    preview.setLayerController(stack);
    QWidget* canvas = preview.view();
    canvas->resize(600, 400);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas));
    QBImageView* main = preview.mainImageView();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->hasContents(); }));

    preview.toggleZoomPreviewEnabled(true);
    EXPECT_TRUE(preview.zoomPreviewVisible());
    QBZoomViewController* nav = preview.zoomViewController();
    ASSERT_EQ(nav->view()->parentWidget(), canvas);
    EXPECT_EQ(nav->view()->geometry().topLeft(), QPoint(60, 40));  // 10 % in, top at 90 % (bottom-up)
    EXPECT_NEAR(nav->min(), main->minScale() * 100, 1e-9);
    EXPECT_NEAR(nav->max(), main->maxScale() * 100, 1e-9);

    // A zoom of the canvas reaches the navigator's slider and outline.
    main->setScale(2.0);
    ASSERT_TRUE(uitest::waitUntil([&] { return std::abs(nav->scale() - 200) < 1e-6; }));
    const Rect region = main->visibleRegion();
    EXPECT_EQ(nav->zoomView()->realRegion(), region);
    // The thumbnail arrives with the next render.
    stack->setNeedsDisplay();
    ASSERT_TRUE(uitest::waitUntil([&] { return !nav->zoomView()->image().isNull(); }, 10000));
    EXPECT_EQ(nav->zoomView()->originalSize(), (umbrix::Size{800, 600}));

    // The navigator pans and zooms the canvas.
    preview.zoomViewControllerDidMoveRegionBy(nav, Point{-50, 20});
    EXPECT_NEAR(main->visibleRegion().minX(), region.minX() + 50, 1.0);
    EXPECT_NEAR(main->visibleRegion().minY(), region.minY() - 20, 1.0);
    preview.zoomViewControllerDidChangeScale(nav, 1.5);
    EXPECT_NEAR(main->currentScale() * main->contentsScale(), 1.5, 1e-9);

    // Hiding keeps the place; a resize keeps the panel inside the canvas.
    nav->view()->move(500, 300);
    preview.toggleZoomPreviewEnabled(false);
    EXPECT_EQ(nav->view()->parentWidget(), nullptr);
    preview.toggleZoomPreviewEnabled(true);
    EXPECT_EQ(nav->view()->geometry().topLeft(), QPoint(380, 200));  // pulled back inside
    canvas->resize(400, 300);
    EXPECT_LE(nav->view()->geometry().right(), 399);
    EXPECT_LE(nav->view()->geometry().bottom(), 299);
    EXPECT_GE(nav->view()->x(), 0);
    EXPECT_GE(nav->view()->y(), 0);

    // Rebinding clears the thumbnail.
    preview.setLayerController(nullptr);
    EXPECT_TRUE(nav->zoomView()->image().isNull());
}

TEST(NavigatorThumbnail, ConvertedOnceToTheMonitorColours) {
    auto thumb = rampPicture(64, 8);
    qputenv("UMBRIX_DISPLAY_PROFILE", "wide");
    QBZoomViewController nav;
    nav.setPreviewImage(thumb, umbrix::Size{640, 80});
    qunsetenv("UMBRIX_DISPLAY_PROFILE");
    const QImage& shown = nav.zoomView()->image();
    ASSERT_EQ(shown.size(), QSize(64, 8));
    const umbrix::DisplayLut lut = umbrix::DisplayLut::build(umbrix::DisplayLut::wideGamutProfile());
    ASSERT_TRUE(lut.managed());
    int differing = 0;
    for (int x = 0; x < 64; x += 9) {
        const float v = std::nearbyint(float(x) / 63.0f * 255.0f) / 255.0f;
        const auto c = lut.sample(v, v, v);
        EXPECT_EQ(qRed(shown.pixel(x, 3)), int(std::lround(c[0]))) << x;
        if (qRed(shown.pixel(x, 3)) != int(std::lround(v * 255))) ++differing;
    }
    EXPECT_GT(differing, 0);  // the wide monitor changes the bytes
    // Without a monitor profile the bytes stay.
    QBZoomViewController plain;
    plain.setPreviewImage(thumb, umbrix::Size{640, 80});
    EXPECT_EQ(qRed(plain.zoomView()->image().pixel(27, 3)), int(std::lround(27.0 / 63.0 * 255)));
}

}  // namespace previewnavtest
