// Informative overlays: which parameters have one, the lens blur's circle and
// where it goes, and a real slider drag showing it over the canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/lensblur/QBZoomBlurEffect.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBImage.h"
#include "platform/archive/Archivable.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/overlays/QBZoomBlurInfoView.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace overlaytest {

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

// Four floats per pixel, the first set to 1 and the others to 0.8. The pointer runs through the
// whole buffer without a gap between rows.
std::shared_ptr<QBImage> plainPicture(int w, int h) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int i = 0; i < w * h; ++i, p += 4) {
        p[0] = 1.0f;
        p[1] = p[2] = p[3] = 0.8f;
    }
    return image;
}

// The lens-blur effect of a layer (the last found), or none.
QBZoomBlurEffect* lensBlurOf(const QBLayerRef& layer) {
    QBZoomBlurEffect* found = nullptr;
    for (const auto& group : layer->groups())
        for (const auto& effect : group->effects())
            if (auto* e = dynamic_cast<QBZoomBlurEffect*>(effect.get())) found = e;
    return found;
}

void setCentre(QBZoomBlurEffect* effect, double x, double y) {
    using umbrix::archive::Number;
    using umbrix::archive::Object;
    // The centre is a custom cell holding two numbers, so the plain parameter has to be cast. A
    // failed ASSERT leaves only this function; the calling test goes on and fails at its own
    // checks.
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(effect->parameters()[QBZoomBlurEffect::kCentre]);
    ASSERT_TRUE(cell);
    cell->updateValues(QBValueList{Object::number(Number(x)), Object::number(Number(y))}, false);
}

struct Overlays : ::testing::Test {
    std::shared_ptr<QBLayerController> stack;
    void SetUp() override {
        // The coordinator with its active layer is shared by the whole program. Resetting it
        // before and after each test keeps one test's active layer from serving as the lens blur
        // of the next.
        QBLayerCoordinator::resetSharedCoordinator();
        stack = QBLayerController::create();
    }
    void TearDown() override {
        // Renders still under way answer on the main queue: let them.
        EXPECT_TRUE(uitest::waitUntil([&] { return stack->waitingRequestCount() == 0 && !stack->isServingRequest(); }));
        uitest::settle();
        QBLayerCoordinator::resetSharedCoordinator();
    }
    // Gives the stack a 300 x 200 picture, waits for its source image and thumbnail, and activates
    // the first layer, which is where the overlay looks for the blur centre. The result is null if
    // that layer has no lens blur, so callers check it.
    QBZoomBlurEffect* activeLensBlur() {
        stack->setImage(plainPicture(300, 200));
        // The stack's own work on the picture ends before the test does.
        EXPECT_TRUE(uitest::waitUntil([&] { return stack->sourceImage() && stack->thumbnail(); }));
        QBLayerCoordinator::activateLayer(stack->layers().front());
        return lensBlurOf(stack->layers().front());
    }
};

TEST_F(Overlays, OnlyTheLensBlurRadiusHasOne) {
    QBZoomBlurEffect* blur = activeLensBlur();
    ASSERT_TRUE(blur);
    const auto& ps = blur->parameters();
    for (int i : {int(QBZoomBlurEffect::kAmount), int(QBZoomBlurEffect::kSoftness), int(QBZoomBlurEffect::kOpacity)})
        EXPECT_EQ(QBInformativeView::informativeViewForParameter(ps[i]), nullptr) << i;
    EXPECT_EQ(QBInformativeView::informativeViewForParameter(nullptr), nullptr);
    // Same name and a similar range, but another identifier: the identifier decides whether there
    // is an overlay.
    auto other = QBParameter::parameterWithName(std::string("Radius"), 0, 100, 50, std::string("QBVignetteEffect_Radius"));
    EXPECT_EQ(QBInformativeView::informativeViewForParameter(other), nullptr);
    auto view = QBInformativeView::informativeViewForParameter(ps[QBZoomBlurEffect::kRadius]);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parameter(), ps[QBZoomBlurEffect::kRadius]);
    // The base class explains nothing.
    QBInformativeView base;
    EXPECT_EQ(base.relativePosition(), (Point{0, 0}));
    EXPECT_EQ(base.relativeSize(), (Size{0, 0}));
}

TEST_F(Overlays, CircleSizeAndCentreFollowTheRadiusTheBlurCentreAndTheCrop) {
    // A parameter that belongs to no effect, with just the identifier of the lens blur radius. It
    // is enough to get the view and to test the size without a layer.
    auto radius = QBParameter::parameterWithName(std::string("Radius"), 0, 100, 50,
                                                 std::string(QBZoomBlurInfoView::kParameterIdentifier));
    auto view = QBInformativeView::informativeViewForParameter(radius);
    ASSERT_TRUE(view);
    // No active layer, so no lens blur: the middle.
    EXPECT_EQ(view->relativePosition(), (Point{0.5, 0.5}));
    // (radius) -> relative size.
    for (auto [v, r] : {std::pair{0.0, 0.25}, {50.0, 0.5}, {100.0, 0.75}}) {
        radius->setValue(float(v));
        EXPECT_EQ(view->relativeSize(), (Size{r, r})) << v;
    }
    radius->setValue(50);

    // The view was made before any layer was active and still finds the new centre, so the
    // position is looked up when asked for and not kept from the start.
    setCentre(activeLensBlur(), 0.25, 0.75);
    EXPECT_NEAR(view->relativePosition().x, 0.25, 1e-6);
    EXPECT_NEAR(view->relativePosition().y, 0.75, 1e-6);
    // Cropped to (200, 100, 400, 400) of 1000 x 800: where the effect puts
    // its sharp zone in the crop.
    static_cast<QBZoomBlurInfoView*>(view.get())->setCrop(Size{1000, 800}, Rect(200, 100, 400, 400));
    // x is (250 - 200) / 400 = 0.125 and y is (600 - 100) / 400 = 1.25. The centre may lie outside
    // the crop and is not pulled back to 0..1.
    EXPECT_NEAR(view->relativePosition().x, (0.25 * 1000 - 200) / 400, 1e-6);
    EXPECT_NEAR(view->relativePosition().y, (0.75 * 800 - 100) / 400, 1e-6);

    // The circle: centred, one point inside the shorter side, 2 points wide.
    EXPECT_EQ(QBZoomBlurInfoView::circleRect(QRectF(0, 0, 100, 60)), QRectF(21, 1, 58, 58));
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        view->overlay().paint(p, QRectF(0, 0, 100, 60));
    }
    // Only a limit is checked for the line, as smoothed edges need not reach full black; the
    // right-hand column is 21 + 58 - 1 = 78.
    EXPECT_LT(qGray(image.pixel(50, 1)), 100);   // top of the circle
    EXPECT_LT(qGray(image.pixel(21, 30)), 100);  // left
    EXPECT_LT(qGray(image.pixel(78, 30)), 100);  // right
    EXPECT_EQ(qGray(image.pixel(50, 30)), 255);  // not filled
    EXPECT_EQ(qGray(image.pixel(10, 30)), 255);  // outside
}

TEST_F(Overlays, ASliderDragOnTheRadiusShowsTheCircleAndTheReleaseRemovesIt) {
    QBZoomBlurEffect* blur = activeLensBlur();
    ASSERT_TRUE(blur);
    QBPreviewController preview;
    preview.setLayerController(stack);
    QWidget* canvas = preview.view();
    canvas->resize(600, 400);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas));
    QBImageView* main = preview.mainImageView();
    // The picture is rendered in the background, and the circle's size is measured against the
    // displayed picture, so the drag has to wait for it.
    ASSERT_TRUE(uitest::waitUntil([&] { return main->hasContents(); }));

    QWidget host;
    host.resize(300, 60);
    auto* slider = new QBSlider(QRect(10, 10, 232, 22), &host);
    slider->setMinValue(0);
    slider->setMaxValue(100);
    slider->setDefaultValue(50);
    slider->setValue(50);
    // The only link between this slider and the blur: through it the drag leads to the radius
    // parameter and so to the overlay that belongs to it.
    slider->setRepresentedObject(blur->parameters()[QBZoomBlurEffect::kRadius]);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // The events go to the inner slider view, not to the slider around it, so positions are in
    // that view's coordinates, like the thumb frame used below.
    auto mouse = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, slider->sliderView()->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(slider->sliderView(), &e);
    };
    const QPointF start = slider->sliderView()->thumbFrame().center();
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, start + QPointF(5, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, start + QPointF(10, 0), Qt::LeftButton);
    // An empty frame stands for no overlay. Waiting is needed both here and after the release,
    // since the overlay need not change within the mouse event itself.
    ASSERT_TRUE(uitest::waitUntil([&] { return !main->informativeOverlayFrame().isEmpty(); }));
    // The circle's box: the relative size times the displayed picture.
    const double r = (blur->parameters()[QBZoomBlurEffect::kRadius]->value() + 50) / 200;
    const Rect frame = main->informativeOverlayFrame();
    const double shown = main->frameForOverlayer().width();
    EXPECT_NEAR(frame.width(), r * shown, 2.0);
    mouse(QEvent::MouseButtonRelease, start + QPointF(10, 0), Qt::NoButton);
    EXPECT_TRUE(uitest::waitUntil([&] { return main->informativeOverlayFrame().isEmpty(); }));
}

}  // namespace overlaytest
