// The preview controller on a real layer stack: binding, compare layouts,
// turned frames, previews made stale by a region change, and pixel probes.
#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/support/UiTestSupport.h"

namespace {

using umbrix::Rect;

// White with a black square whose lower-left corner is at 3/4, 1/4 of a
// 240 x 160 picture (y from the top), so a misplaced or mirrored copy shows.
std::shared_ptr<QBImage> featurePicture() {
    const int w = 240, h = 160;
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) {
            const bool feature = x >= 170 && x < 200 && y >= 20 && y < 50;
            const float v = feature ? 0.0f : 1.0f;
            p[0] = 1.0f;
            p[1] = p[2] = p[3] = v;
        }
    return image;
}

struct PreviewController : ::testing::Test {
    QBPreviewController preview;
    std::shared_ptr<QBLayerController> stack;

    void SetUp() override {
        QBLayerCoordinator::resetSharedCoordinator();
        stack = QBLayerController::create();
    }
    void TearDown() override { QBLayerCoordinator::resetSharedCoordinator(); }

    // The picture in the stack, its first layer active (so renders answer), bound.
    void bindWithImage() {
        stack->setImage(featurePicture());
        QBLayerCoordinator::activateLayer(stack->layers().front());
        preview.setLayerController(stack);
    }

    QWidget* show(QSize size = QSize(801, 601)) {
        QWidget* w = preview.view();
        w->resize(size);
        w->move(0, 0);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
};

Rect widgetRectAsCanvas(QWidget* w, double parentHeight) {
    const QRect g = w->geometry();
    return Rect(g.x(), parentHeight - g.y() - g.height(), g.width(), g.height());
}

TEST_F(PreviewController, BindingHidesViewsUntilAnImageAndRebindingChangesNothing) {
    show();
    preview.setLayerController(stack);
    EXPECT_FALSE(preview.mainImageView()->isVisible());
    EXPECT_FALSE(preview.compareImageView()->isVisible());

    stack->setImage(featurePicture());
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->isVisible(); }));
    preview.setMode(QBPreviewController::SideBySide);
    EXPECT_TRUE(preview.compareImageView()->isVisible());
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->hasContents(); }));

    const std::size_t observers = umbrix::NotificationCenter::defaultCenter().observerCount();
    const quint64 generation = preview.regionGeneration();
    preview.setLayerController(stack);
    EXPECT_EQ(umbrix::NotificationCenter::defaultCenter().observerCount(), observers);
    EXPECT_EQ(preview.regionGeneration(), generation);
    EXPECT_TRUE(preview.mainImageView()->hasContents());
    EXPECT_TRUE(preview.mainImageView()->isVisible());

    // Unbinding stops every observation of the stack.
    preview.setLayerController(nullptr);
    EXPECT_EQ(umbrix::NotificationCenter::defaultCenter().observerCount(), observers - 5);
}

TEST_F(PreviewController, LayoutTableWithQuarterTurnsSwapsFramesAboutTheirCentres) {
    QWidget* w = show();
    bindWithImage();
    const double h = w->height();
    struct Case {
        signed char mode;
        Rect main, compare, separator;
    };
    const Case cases[] = {
        {0, Rect(0, 0, 801, 601), Rect(0, 0, 801, 601), Rect()},
        {1, Rect(402, 0, 400, 601), Rect(0, 0, 400, 601), Rect(400, 0, 2, 601)},
        {2, Rect(0, 0, 801, 300), Rect(0, 302, 801, 300), Rect(0, 300, 801, 2)},
    };
    for (int orientation : {1, 6, 8}) {
        stack->setOrientation(orientation);
        uitest::waitUntil([&] {
            return preview.mainImageView()->frameCenterRotation() ==
                   QBPreviewController::rotationForOrientation(orientation);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " mode " << int(c.mode));
            preview.setMode(c.mode);
            EXPECT_EQ(widgetRectAsCanvas(preview.mainImageView(), h), c.main);
            if (c.mode != 0) {
                EXPECT_EQ(widgetRectAsCanvas(preview.compareImageView(), h), c.compare);
                EXPECT_EQ(widgetRectAsCanvas(preview.separatorView(), h), c.separator);
                EXPECT_TRUE(preview.separatorView()->isVisible());
            } else {
                EXPECT_FALSE(preview.separatorView()->isVisible());
                EXPECT_FALSE(preview.afterLabel()->isVisible());
            }
            for (auto [view, r] : {std::pair{preview.mainImageView(), c.main},
                                   std::pair{preview.compareImageView(), c.compare}}) {
                const Rect f = preview.frameOfImageView(view);
                const bool turned = orientation != 1;
                EXPECT_EQ(f.width(), turned ? r.height() : r.width());
                EXPECT_EQ(f.height(), turned ? r.width() : r.height());
                EXPECT_DOUBLE_EQ(f.minX() + f.width() / 2, r.minX() + r.width() / 2);
                EXPECT_DOUBLE_EQ(f.minY() + f.height() / 2, r.minY() + r.height() / 2);
            }
        }
    }
}

TEST_F(PreviewController, LastCompareModeKeepsTheLastNonZeroModeLeftAndModesFadeIn) {
    show();
    EXPECT_EQ(preview.lastCompareMode(), 1);
    preview.setMode(2);
    EXPECT_EQ(preview.lastCompareMode(), 1);
    preview.setMode(0);
    EXPECT_EQ(preview.lastCompareMode(), 2);
    EXPECT_EQ(preview.fadeOpacity(), 0.0);
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.fadeOpacity() == 1.0; }));
    preview.setMode(1);
    EXPECT_EQ(preview.lastCompareMode(), 2);
}

TEST_F(PreviewController, StateAnswerRequestedBeforeARegionRequestIsDropped) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->isPreviewShown(); }, 60000));

    // Alone, a state answer reaches the main view.
    main->setPreviewImage(nullptr);
    preview.stateChanged();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->previewImage() != nullptr; }, 60000));

    // Followed by a region request, it is dropped and the region answer comes.
    main->setPreviewImage(nullptr);
    preview.stateChanged();
    std::shared_ptr<QBImage> regionAnswer;
    preview.imageViewGenerateNewPreview(main, [&](std::shared_ptr<QBImage> image) { regionAnswer = image; });
    ASSERT_TRUE(uitest::waitUntil([&] { return regionAnswer != nullptr; }, 60000));
    uitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(main->previewImage(), nullptr);
    EXPECT_EQ(stack->waitingRequestCount(), 0u);
}

TEST_F(PreviewController, GeneratedImagesWithoutThumbnailChangeNothing) {
    show();
    bindWithImage();
    auto thumb = QBImage::createWithSize(4, 4);
    preview.thumbChanged(thumb);
    EXPECT_EQ(preview.thumbnail(), thumb);
    EXPECT_EQ(preview.thumbnailOriginalSize().width, 240);
    umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerDidGenerateImagesNotification, stack.get());
    uitest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(preview.thumbnail(), thumb);
}

// The centre of the black square relative to the picture as shown (the
// bounding box of its white pixels), y from the top.
QPointF featureCentre(const QImage& frame) {
    int x0 = frame.width(), y0 = frame.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 200) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                                                y1 = std::max(y1, y);
    if (x1 <= x0 || y1 <= y0) return {-1, -1};
    double sx = 0, sy = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (qGray(frame.pixel(x, y)) < 50) sx += x, sy += y, ++n;
    if (n == 0) return {-1, -1};
    return {(sx / n - x0) / (x1 - x0 + 1), (sy / n - y0) / (y1 - y0 + 1)};
}

TEST_F(PreviewController, PixelProbesOfTheCompareLayouts) {
    QWidget* w = show();
    bindWithImage();
    for (signed char mode : {1, 2}) {
        SCOPED_TRACE(int(mode));
        preview.setMode(mode);
        QBImageView* main = preview.mainImageView();
        QBImageView* compare = preview.compareImageView();
        QPointF a, b;
        const bool same = uitest::waitUntil(
            [&] {
                a = featureCentre(main->grabFramebuffer().convertToFormat(QImage::Format_RGB32));
                b = featureCentre(compare->grabFramebuffer().convertToFormat(QImage::Format_RGB32));
                return a.x() > 0 && b.x() > 0 && std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
            },
            20000);
        EXPECT_TRUE(same) << a.x() << "," << a.y() << " vs " << b.x() << "," << b.y();
        // Where it is in the picture: x 185 / 240, y 35 / 160 from the top.
        EXPECT_NEAR(a.x(), 185.0 / 240, 0.02);
        EXPECT_NEAR(a.y(), 35.0 / 160, 0.02);

        const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect sep = preview.separatorView()->geometry();
        const QColor c = shot.pixelColor(sep.center());
        EXPECT_NEAR(c.red(), 226, 2);
        EXPECT_NEAR(c.green(), 183, 2);
        EXPECT_NEAR(c.blue(), 95, 2);

        // "After" sits in the top-right corner of the main view, or just
        // under the separator, and draws white text.
        const QRect after = preview.afterLabel()->geometry();
        EXPECT_TRUE(main->geometry().contains(after));
        EXPECT_EQ(after.right(), main->geometry().right() - (mode == 1 ? 2 : 0));
        int white = 0;
        for (int y = after.top(); y <= after.bottom(); ++y)
            for (int x = after.left(); x <= after.right(); ++x) white += qGray(shot.pixel(x, y)) > 240;
        EXPECT_GT(white, 10);
    }
}

}  // namespace
