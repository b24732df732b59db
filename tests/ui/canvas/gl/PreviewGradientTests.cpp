// The gradient handle in the canvas area: shown over the fitted picture in the
// gradient state only, its reports mapped to the uncropped picture, and a
// drag of it reaching a layer's mask through the owner's wiring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <vector>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/infobar/QBInfoBarControlView.h"
#include "ui/canvas/gradient/QBGradientControlView.h"
#include "ui/support/UiTestSupport.h"

namespace previewgradienttest {

using umbrix::Point;
using umbrix::Rect;
constexpr double kPi = 3.141592653589793;

std::shared_ptr<QBImage> greyPicture(int w, int h) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int i = 0; i < w * h; ++i, p += 4) {
        p[0] = 1.0f;
        p[1] = p[2] = p[3] = 0.5f;
    }
    return image;
}

struct Report {
    double tilt, height, x, y;
};

struct PreviewGradient : ::testing::Test {
    QBPreviewController preview;
    std::shared_ptr<QBLayerController> stack;
    std::vector<Report> reports;

    void SetUp() override {
        QBLayerCoordinator::resetSharedCoordinator();
        stack = QBLayerController::create();
        stack->setImage(greyPicture(240, 160));
        QBLayerCoordinator::activateLayer(stack->layers().front());
        preview.setLayerController(stack);
        QWidget* w = preview.view();
        w->resize(801, 601);
        w->move(0, 0);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        uitest::settle();
    }
    void TearDown() override { QBLayerCoordinator::resetSharedCoordinator(); }

    void record() {
        preview.setGradientCallback(
            [this](double t, double h, double x, double y) { reports.push_back({t, h, x, y}); });
    }

    // Where the main view shows the picture, in the canvas area's widget points.
    QRectF pictureOnScreen() const {
        QBImageView* main = preview.mainImageView();
        const Rect f = main->frameForOverlayer();
        const ViewSpace space = main->space();
        const QPointF a = space.toWidget({f.minX(), f.minY()}), b = space.toWidget({f.maxX(), f.maxY()});
        return QRectF(a, b).normalized().translated(main->pos());
    }

    // A press, drag and release on the handle between view points.
    void dragHandle(Point from, Point to) {
        QBGradientControlView* handle = preview.gradientControlView();
        auto send = [handle](QEvent::Type type, Point p, Qt::MouseButton b, Qt::MouseButtons bs) {
            const QPointF w = handle->widgetPointForViewPoint(p);
            QMouseEvent e(type, w, handle->mapToGlobal(w), b, bs, Qt::NoModifier);
            QApplication::sendEvent(handle, &e);
        };
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {(from.x + to.x) / 2, (from.y + to.y) / 2}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
};

void expectSameRect(const QRect& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1.0);
    EXPECT_NEAR(actual.y(), expected.y(), 1.0);
    EXPECT_NEAR(actual.width(), expected.width(), 1.0);
    EXPECT_NEAR(actual.height(), expected.height(), 1.0);
}

TEST_F(PreviewGradient, TheHandleCoversTheFittedPictureInTheGradientStateOnly) {
    QWidget* area = preview.view();
    preview.setZoom(250);
    for (int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        stack->setOrientation(orientation);
        ASSERT_TRUE(uitest::waitUntil([&] {
            return preview.mainImageView()->frameCenterRotation() == (orientation == 6 ? 270 : 0);
        }));
        preview.setActionState(QBPreviewController::ActionGradient);
        QBGradientControlView* handle = preview.gradientControlView();
        ASSERT_TRUE(preview.isGradientViewShown());
        EXPECT_TRUE(preview.mainImageView()->isFit());
        expectSameRect(handle->geometry(), pictureOnScreen());
        EXPECT_EQ(handle->frameCenterRotation(), preview.mainImageView()->frameCenterRotation());
        // The handle's own bounds are the picture frame in the view's (turned) points.
        const Rect frame = preview.mainImageView()->frameForOverlayer();
        EXPECT_NEAR(handle->boundsSize().width, frame.width(), 1.0);
        EXPECT_NEAR(handle->boundsSize().height, frame.height(), 1.0);
        // Pointer and wheel over the picture reach the handle first.
        EXPECT_EQ(area->childAt(area->rect().center()), handle);

        // A new size of the canvas area: the handle follows the picture.
        area->resize(701, 501);
        uitest::settle();
        expectSameRect(handle->geometry(), pictureOnScreen());
        area->resize(801, 601);
        uitest::settle();

        for (signed char other : {QBPreviewController::ActionNone, QBPreviewController::ActionBrush,
                                  QBPreviewController::ActionErase, QBPreviewController::ActionCrop}) {
            preview.setActionState(QBPreviewController::ActionGradient);
            EXPECT_TRUE(preview.isGradientViewShown());
            preview.setActionState(other);
            EXPECT_FALSE(preview.isGradientViewShown()) << int(other);
        }
    }
}

TEST_F(PreviewGradient, ReportsAreMappedIntoTheUncroppedPicture) {
    record();
    // Identity crop: entering the state reports the handle's own values.
    preview.setActionState(QBPreviewController::ActionGradient);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].tilt, 0.0);
    EXPECT_EQ(reports[0].height, 0.1);
    EXPECT_EQ(reports[0].x, 0.5);
    EXPECT_EQ(reports[0].y, 0.5);
    preview.setActionState(QBPreviewController::ActionNone);

    // A turned crop in force: the reports lose the turn and move into the crop.
    auto crop = QBCropDescription::descriptionForImageSize({240, 160});
    crop->setCropRect(Rect(40, 20, 120, 100));
    crop->setRotation(0.3);
    stack->setCropDescription(crop);
    ASSERT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->cropRotation() != 0.0; }));
    reports.clear();
    preview.setActionState(QBPreviewController::ActionGradient);
    preview.resetGradientView();
    preview.sendGradientCallback();
    ASSERT_EQ(reports.size(), 2u);
    const auto shownCrop = preview.cropDescription();
    const auto expected = QBPreviewController::gradientValuesInUncroppedImage({0, 0.1, 0.5, 0.5}, shownCrop.get());
    EXPECT_NEAR(reports[1].tilt, -shownCrop->rotation(), 1e-12);
    EXPECT_NEAR(reports[1].tilt, expected.tilt, 1e-12);
    EXPECT_NEAR(reports[1].height, expected.height, 1e-12);
    EXPECT_NEAR(reports[1].x, expected.x, 1e-12);
    EXPECT_NEAR(reports[1].y, expected.y, 1e-12);

    // A thumb drag far past the picture's corner reports, a turn later, a
    // centre clamped to the uncropped picture.
    reports.clear();
    QBGradientControlView* handle = preview.gradientControlView();
    const umbrix::Size b = handle->boundsSize();
    dragHandle({b.width / 2, b.height / 2}, {b.width * 3, b.height * 3});
    EXPECT_TRUE(reports.empty());
    uitest::settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(handle->relativeOrigin(), (Point{1.0, 1.0}));
    const auto corner = QBPreviewController::gradientValuesInUncroppedImage({0, 0.1, 1.0, 1.0}, shownCrop.get());
    EXPECT_NEAR(reports[0].x, corner.x, 1e-12);
    EXPECT_NEAR(reports[0].y, corner.y, 1e-12);
    EXPECT_GE(reports[0].x, 0.0);
    EXPECT_LE(reports[0].x, 1.0);
    EXPECT_LE(reports[0].y, 1.0);
}

TEST_F(PreviewGradient, TiltRoundTripsModuloAFullTurnAndSettingsPassToTheHandle) {
    for (double rotation : {0.0, 0.3, kPi / 2, -1.0}) {
        auto crop = QBCropDescription::descriptionForImageSize({240, 160});
        crop->setRotation(rotation);
        preview.setCropDescription(*crop);
        for (double tilt : {0.0, 0.8, -2.5, 7.0}) {
            SCOPED_TRACE(testing::Message() << rotation << " " << tilt);
            preview.setGradientTiltInRadians(tilt);
            EXPECT_NEAR(std::remainder(preview.gradientTiltInRadians() - tilt, 2 * kPi), 0.0, 1e-12);
        }
    }
    // Cursor switch and reset reach the handle; an empty block installs nothing.
    QBGradientControlView* handle = preview.gradientControlView();
    preview.setGradientCursorDisabled(true);
    EXPECT_TRUE(handle->cursorDisabled());
    preview.setGradientCursorDisabled(false);
    EXPECT_FALSE(handle->cursorDisabled());
    handle->setRelativeOrigin({0.1, 0.2});
    preview.resetGradientView();
    EXPECT_EQ(handle->relativeOrigin(), (Point{0.5, 0.5}));
    EXPECT_EQ(handle->tilt(), 0.0);
    preview.setGradientCallback({});
    EXPECT_FALSE(preview.gradientCallback());
    record();
    EXPECT_TRUE(preview.gradientCallback());
    preview.setGradientCallback({});
    preview.sendGradientCallback();
    EXPECT_EQ(reports.size(), 1u);
}

// The owner's answer to a report: the active layer's pending gradient.
TEST_F(PreviewGradient, DraggingTheHandleMakesAPendingGradientInTheMask) {
    std::shared_ptr<QBLayer> layer = stack->layers().front();
    std::shared_ptr<QBMask> mask = layer->mask();
    ASSERT_TRUE(mask);
    preview.setGradientCallback([mask](double tilt, double height, double x, double y) {
        mask->generateGradientAtRelativePoint({x, y}, tilt, height, 1.0);
    });
    preview.setActionState(QBPreviewController::ActionGradient);
    ASSERT_TRUE(mask->gradientMode());

    // Move the handle's origin up to 3/4 of the picture.
    QBGradientControlView* handle = preview.gradientControlView();
    const umbrix::Size b = handle->boundsSize();
    dragHandle({b.width / 2, b.height / 2}, {b.width / 2, b.height * 0.75});
    uitest::settle();
    ASSERT_NEAR(handle->relativeOrigin().y, 0.75, 1e-9);

    // Rows of the mask (top down): the band spans 0.1 of the height either
    // side of the centre row 40, and the bytes run across it.
    const std::size_t w = mask->width(), h = mask->height();
    auto at = [&](std::size_t row) { return int(mask->data()[row * w + w / 2]); };
    const std::size_t centre = std::size_t(std::lround((1.0 - 0.75) * double(h - 1)));
    const int above = at(centre - 24), middle = at(centre), below = at(centre + 24);
    EXPECT_NE(above, below);
    EXPECT_GT(std::abs(middle - above), 40);
    EXPECT_GT(std::abs(middle - below), 40);
    // Outside the band the bytes are flat.
    EXPECT_EQ(at(0), at(2));
    EXPECT_EQ(at(h - 1), at(h - 3));

    // Turned, the mask's level lines follow the handle's lines: the same
    // bytes all along the centre line, others along the edges.
    preview.setGradientTiltInRadians(0.5);
    preview.sendGradientCallback();
    auto maskAt = [&](Point view) {
        const double x = view.x / b.width, y = view.y / b.height;
        const auto col = std::size_t(std::lround(x * double(w - 1)));
        const auto row = std::size_t(std::lround((1.0 - y) * double(h - 1)));
        return int(mask->data()[row * w + col]);
    };
    const Point o = handle->originInView();
    const double band = b.height * handle->relativeHeight();
    const int level = maskAt(o);
    for (double t : {-120.0, -60.0, 60.0, 120.0}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(maskAt(handle->handleToView({o.x + t, o.y})), level, 12);
        EXPECT_GT(std::abs(maskAt(handle->handleToView({o.x + t, o.y + band * 0.9})) - level), 60);
        EXPECT_GT(std::abs(maskAt(handle->handleToView({o.x + t, o.y - band * 0.9})) - level), 60);
    }
}

// The owner's wiring of the tool bar: the bar's Angle shows the handle's turn
// on screen, and an Angle set on the bar turns the handle.
TEST_F(PreviewGradient, TheToolBarsAngleFollowsTheHandleAndTurnsIt) {
    auto crop = QBCropDescription::descriptionForImageSize({240, 160});
    crop->setCropRect(Rect(40, 20, 120, 100));
    crop->setRotation(0.3);
    stack->setCropDescription(crop);
    ASSERT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->cropRotation() != 0.0; }));
    const double theta = preview.gradientTiltCorrection();

    QBBrushControlController bar;
    std::shared_ptr<QBMask> mask = stack->layers().front()->mask();
    preview.setGradientCallback([&](double tilt, double height, double x, double y) {
        bar.setAngleCorrection(preview.gradientTiltCorrection());
        bar.setTiltInRadians(tilt);
        mask->generateGradientAtRelativePoint({x, y}, tilt, height, bar.gradientOpacity());
    });
    bar.callback = [&](int code, double value) {
        if (code == QBBrushControlController::CallbackAngle) {
            preview.setGradientTiltInRadians(value);
            preview.sendGradientCallback();
        }
    };
    preview.setActionState(QBPreviewController::ActionGradient);

    // A quarter turn of the handle along its centre line.
    QBGradientControlView* handle = preview.gradientControlView();
    const Point o = handle->originInView();
    dragHandle({o.x + 100, o.y}, {o.x, o.y + 100});
    uitest::settle();
    ASSERT_NEAR(handle->tilt(), -kPi / 2, 1e-9);
    EXPECT_NEAR(bar.tiltInRadians(), -kPi / 2 - theta, 1e-9);
    // The bar shows the turn on screen plus 180 degrees.
    EXPECT_EQ(bar.angleControlView()->value(), 90.0);

    // 200 degrees on the bar: the handle at 20 degrees on screen.
    bar.angleControlView()->setValue(200);
    bar.angleChanged(nullptr);
    uitest::settle();
    EXPECT_NEAR(handle->tilt(), 20 * kPi / 180, 1e-9);
    EXPECT_NEAR(preview.gradientTiltInRadians(), 20 * kPi / 180 - theta, 1e-9);
}

}  // namespace previewgradienttest
