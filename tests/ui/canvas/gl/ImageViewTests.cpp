// The image view on screen (Xvfb): modes, the pair, cursors under a real
// pointer, focus, the zoom animation, and pixel probes of its frames.
#include <algorithm>
#include <gtest/gtest.h>

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QOpenGLContext>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QtMath>
#include <cmath>
#include <memory>
#include <set>

#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/QBCursors.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/support/UiTestSupport.h"
#include "CanvasFixture.h"

namespace imageviewtests {

using namespace canvastest;

bool sameCursor(const QCursor& a, const QCursor& b) {
    if (a.shape() != b.shape()) return false;
    if (a.shape() != Qt::BitmapCursor) return true;
    return a.pixmap().toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The bounding box of the pixels matching `match` in a frame.
template <class F>
QRect boxOf(const QImage& frame, F match) {
    QRect box;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (match(row[x])) box |= QRect(x, y, 1, 1);
    }
    return box;
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

}  // namespace imageviewtests

using namespace imageviewtests;

TEST(ImageView, SetModeTable) {
    Canvas canvas(bordered(600, 400), 2);
    QBImageView& main = *canvas.views[0];
    QBImageView& compare = *canvas.views[1];
    auto& mainDelegate = *canvas.delegates[0];
    auto& compareDelegate = *canvas.delegates[1];

    // The current mode again changes nothing, not even the last mode.
    main.setMode(QBImageViewModeMove);
    EXPECT_EQ(main.lastMode(), QBImageViewModeView);
    EXPECT_EQ(compare.mode(), QBImageViewModeMove);  // written through
    main.setMode(QBImageViewModeMove);
    EXPECT_EQ(main.lastMode(), QBImageViewModeView);

    // Move -> view announces a region change on both views; move -> draw not.
    int mainBefore = mainDelegate.regionUpdates(), compareBefore = compareDelegate.regionUpdates();
    main.setMode(QBImageViewModeView);
    EXPECT_EQ(mainDelegate.regionUpdates(), mainBefore + 1);
    EXPECT_EQ(compareDelegate.regionUpdates(), compareBefore + 1);
    EXPECT_EQ(main.lastMode(), QBImageViewModeMove);
    main.setMode(QBImageViewModeMove);
    mainBefore = mainDelegate.regionUpdates(), compareBefore = compareDelegate.regionUpdates();
    main.setMode(QBImageViewModeDraw);
    EXPECT_EQ(mainDelegate.regionUpdates(), mainBefore);
    EXPECT_EQ(compareDelegate.regionUpdates(), compareBefore);

    // Crop: one pointer monitor, navigation off; leaving and entering again
    // leaves exactly one.
    EXPECT_EQ(QBImageView::cropMonitorCount(), 0);
    main.setMode(QBImageViewModeCrop);
    EXPECT_EQ(QBImageView::cropMonitorCount(), 1);
    EXPECT_FALSE(main.navigationEnabled());
    EXPECT_TRUE(main.isFit());
    main.setMode(QBImageViewModeView);
    EXPECT_EQ(QBImageView::cropMonitorCount(), 0);
    EXPECT_TRUE(main.navigationEnabled());
    main.setMode(QBImageViewModeCrop);
    EXPECT_EQ(QBImageView::cropMonitorCount(), 1);
    // In crop mode region changes are not announced.
    const int inCrop = mainDelegate.regionUpdates();
    main.zoomIn();
    EXPECT_EQ(mainDelegate.regionUpdates(), inCrop);
    main.setMode(QBImageViewModeView);
    EXPECT_EQ(QBImageView::cropMonitorCount(), 0);
}

TEST(ImageView, TheFollowerCopiesZoomAndPan) {
    Canvas canvas(bordered(600, 400), 2, QSize(600, 500));
    QBImageView& main = *canvas.views[0];
    QBImageView& compare = *canvas.views[1];
    main.zoomIn();
    main.zoomIn();
    main.moveRegionBy({40, -25});
    EXPECT_TRUE(main.isSendingSyncEvents());
    EXPECT_FALSE(compare.isSendingSyncEvents());
    EXPECT_DOUBLE_EQ(compare.currentScale(), main.currentScale());
    EXPECT_EQ(compare.zoomModel().layer().position, main.zoomModel().layer().position);
    EXPECT_EQ(compare.visibleRegion(), main.visibleRegion());
    EXPECT_FALSE(compare.isFit());
    // A pan the position rules stop still announces and reaches the follower.
    const int before = canvas.delegates[1]->regionUpdates();
    main.moveRegionBy({-100000, 0});
    EXPECT_GT(canvas.delegates[1]->regionUpdates(), before);
    EXPECT_EQ(compare.zoomModel().layer().position, main.zoomModel().layer().position);
    // A zero pan announces nothing.
    const int still = canvas.delegates[0]->regionUpdates();
    main.moveRegionBy({0, 0});
    EXPECT_EQ(canvas.delegates[0]->regionUpdates(), still);
}

TEST(ImageView, HoverCursorTable) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    view.setMode(QBImageViewModeCrop);
    const Rect f = view.cropRectInViewCoordinates();
    const double pi = M_PI;
    struct Case {
        const char* name;
        Point at;
        int side;
        QCursor cursor;
    };
    const Point mid{(f.minX() + f.maxX()) / 2, (f.minY() + f.maxY()) / 2};
    const Case cases[] = {
        {"top-right corner", {f.maxX(), f.maxY()}, QBCropSideTop | QBCropSideRight, QBCursors::leftRightCursor(pi / 4)},
        {"bottom-left corner", {f.minX(), f.minY()}, QBCropSideBottom | QBCropSideLeft,
         QBCursors::leftRightCursor(pi / 4)},
        {"bottom-right corner", {f.maxX(), f.minY()}, QBCropSideBottom | QBCropSideRight,
         QBCursors::leftRightCursor(-pi / 4)},
        {"right edge", {f.maxX(), mid.y}, QBCropSideRight, QBCursors::leftRightCursor(0)},
        {"top edge", {mid.x, f.maxY()}, QBCropSideTop, QBCursors::leftRightCursor(pi / 2)},
        {"inside", mid, QBCropSideInside, QCursor(Qt::OpenHandCursor)},
        {"outside", {f.minX() - 40, mid.y}, 0, QCursor(Qt::ArrowCursor)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas::pointAt(view, c.at);
        EXPECT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == c.side; }));
        EXPECT_TRUE(sameCursor(view.cursor(), c.cursor));
    }
    // Inside and dragging: the closed hand.
    Canvas::pointAt(view, mid);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == QBCropSideInside; }));
    QTest::mousePress(&view, Qt::LeftButton, {}, view.space().toWidget(mid).toPoint());
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, view.space().toWidget(mid).toPoint());
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    view.setMode(QBImageViewModeView);

    // View mode: the open hand over the picture; draw mode: the delegate's
    // cursor; while a popover shows, the arrow in every mode.
    Canvas::pointAt(view, mid);
    uitest::waitUntil([&] { return view.cursor().shape() == Qt::OpenHandCursor; });
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    view.setMode(QBImageViewModeDraw);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
    QWidget content;
    content.resize(120, 60);
    QBPopoverManager::sharedManager().showPopoverView(&content, &view, 0, 4, {});
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    QBPopoverManager::sharedManager().dismissPopover();
    EXPECT_TRUE(uitest::waitUntil([&] { return view.cursor().shape() == Qt::CrossCursor; }));
    // The brush tools announce a new drawing cursor; the view takes it at once.
    canvas.delegate().setDrawingCursor(QCursor(Qt::PointingHandCursor));
    umbrix::NotificationCenter::defaultCenter().post("QBCursorDidChangeNotification");
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ImageView, ActionRectangles) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    const Rect f = view.frameForOverlayer();
    EXPECT_EQ(view.currentActionRect(), f);
    // Draw mode: one brush radius around the picture; the fitted picture ends
    // exactly 30 points inside the right and top edges.
    canvas.delegate().setBrushRadius(10);
    view.setMode(QBImageViewModeDraw);
    const Rect a = view.currentActionRect();
    EXPECT_DOUBLE_EQ(a.minX(), f.minX() - 10);
    EXPECT_DOUBLE_EQ(a.width(), f.width() + 10 + 30);
    EXPECT_DOUBLE_EQ(a.height(), f.height() + 10 + 30);
    // A pending action click: the picture only, with its own cursor.
    view.prepareForActionClick(QCursor(Qt::PointingHandCursor), std::make_shared<int>(1));
    EXPECT_EQ(view.currentActionRect(), f);
    EXPECT_EQ(view.cursorForCurrentState().shape(), Qt::PointingHandCursor);
    view.prepareForActionClick(QCursor(Qt::PointingHandCursor), nullptr);
    EXPECT_EQ(view.cursorForCurrentState().shape(), Qt::CrossCursor);
    view.setMode(QBImageViewModeCrop);
    EXPECT_EQ(view.currentActionRect(), Rect(0, 0, 1260, 860));
}

TEST(ImageView, EnteringTakesFocusUnlessALineEditHasIt) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("button"));
    auto* view = new QBImageView;
    view->setFixedSize(400, 300);
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(view);
    window.move(0, 0);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QPoint outside = button->mapToGlobal(button->rect().center());
    const QPoint inside = view->mapToGlobal(view->rect().center());

    struct Case {
        QWidget* focused;
        bool viewTakesFocus;
    };
    for (const Case& c : {Case{edit, false}, Case{button, true}}) {
        Canvas::pointAt(window, outside);
        uitest::waitUntil([&] { return !view->underMouse(); });
        c.focused->setFocus();
        ASSERT_TRUE(uitest::waitUntil([&] { return c.focused->hasFocus(); }));
        Canvas::pointAt(window, inside);
        ASSERT_TRUE(uitest::waitUntil([&] { return view->underMouse(); }));
        uitest::settle();
        EXPECT_EQ(view->hasFocus(), c.viewTakesFocus);
        EXPECT_EQ(c.focused->hasFocus(), !c.viewTakesFocus);
    }
}

TEST(ImageView, AnimatedZoomShowsFramesAndEndsOnTheModel) {
    // A small canvas: frames stay cheap on a software renderer.
    Canvas canvas(bordered(600, 400), 1, QSize(360, 260));
    QBImageView& view = canvas.view();
    Animated on;
    std::set<double> shown;
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, &view,
                     [&] { shown.insert(view.presentationLayer().scale); });
    const double before = view.currentScale();
    view.zoomIn();
    const double target = view.currentScale();
    EXPECT_NEAR(target, before / 0.7, 1e-12);
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(uitest::waitUntil([&] { return !view.isAnimating(); }, 3000));
    uitest::waitUntil([&] { return shown.count(target) > 0; }, 1000);
    // At least one frame between the two scales was drawn (a loaded software
    // renderer may draw only a few of them).
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](double s) { return s > before && s < target; }));
    EXPECT_EQ(view.presentationLayer().scale, target);
    EXPECT_EQ(view.presentationLayer().position, view.zoomModel().layer().position);

    // A zoom started mid-animation starts from what shows.
    view.zoomIn();
    uitest::waitUntil([&] { return view.presentationLayer().scale > target; });
    const double midway = view.presentationLayer().scale;
    view.zoomOut();
    EXPECT_EQ(view.presentationLayer().scale, midway);
    ASSERT_TRUE(uitest::waitUntil([&] { return !view.isAnimating(); }, 3000));
    EXPECT_EQ(view.presentationLayer().scale, view.currentScale());

    // Inside a no-animation block model and drawn values change together.
    RunNoAnimationBlock(view, [&] { view.zoomIn(); });
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.presentationLayer().scale, view.currentScale());
}

TEST(ImageView, ContentsPreviewsAndOverlay) {
    auto image = bordered(600, 400);
    Canvas canvas(image);
    QBImageView& view = canvas.view();
    ASSERT_TRUE(canvas.waitShown(view));
    // The preview is that of the region; a preview of an old region is dropped.
    canvas.delegate().setPreviewDelay(150);
    view.zoomIn();
    uitest::waitUntil([&] { return canvas.delegate().previewRequests() >= 2; });
    view.zoomOut();  // a newer region: the answer on its way is stale
    QTest::qWait(180);
    EXPECT_FALSE(view.isPreviewShown());
    // Meanwhile the whole-image contents show, in grey: the mid grey inside,
    // the red border as its luminance.
    {
        const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const double c = view.contentsScale();
        const Rect f = view.zoomModel().layer().frame();
        const QRgb centre = frame.pixel(int(frame.width() / 2), int(frame.height() / 2));
        EXPECT_NEAR(qRed(centre), 128, 3);
        EXPECT_EQ(qRed(centre), qBlue(centre));
        const QRgb edge = frame.pixel(int((f.minX() + 1) * c), int(frame.height() / 2));
        EXPECT_NEAR(qGray(edge), 54, 6);
    }
    EXPECT_TRUE(canvas.waitShown(view));

    // An overlay at the centre sits on the whole picture's centre, on whole points.
    QBImageView::InformativeOverlay overlay;
    overlay.relativeSize = {0.25, 0.25};
    overlay.relativePosition = {0.5, 0.5};
    view.setInformativeOverlayView(overlay);
    const Rect o = view.informativeOverlayFrame();
    const Rect f = view.zoomModel().layer().frame();
    EXPECT_EQ(o.minX(), std::floor(o.minX()));
    EXPECT_EQ(o.minY(), std::floor(o.minY()));
    EXPECT_NEAR(o.minX() + o.width() / 2, (f.minX() + f.maxX()) / 2, 1.0);
    EXPECT_NEAR(o.minY() + o.height() / 2, (f.minY() + f.maxY()) / 2, 1.0);
    view.setInformativeOverlayView(std::nullopt);
    EXPECT_TRUE(view.informativeOverlayFrame().isEmpty());

    // No uncropped picture: both pictures go.
    view.configureForOriginalImage(nullptr);
    EXPECT_FALSE(view.hasContents());
}

TEST(ImageView, FirstLayoutFromZeroBoundsStaysFinite) {
    auto image = bordered(600, 400);
    QBImageFileDelegate delegate(image);
    QBImageView view;  // goes first
    view.setDelegate(&delegate);
    view.configureForImage(image, nullptr, true);  // before any layout
    view.setFixedSize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const Rect f = view.zoomModel().layer().frame();
    EXPECT_TRUE(f.isFinite());
    EXPECT_NEAR(f.minX() + f.width() / 2, 400, 1e-9);
    EXPECT_NEAR(f.minY() + f.height() / 2, 300, 1e-9);
}

// ---- Pixel probes of frames -------------------------------------------------

TEST(ImageViewPixels, FittedPictureHasEqualMargins) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    ASSERT_TRUE(canvas.waitShown(view));
    const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRect red = boxOf(frame, isRed);
    ASSERT_FALSE(red.isEmpty());
    const int left = red.left(), right = frame.width() - 1 - red.right();
    const int top = red.top(), bottom = frame.height() - 1 - red.bottom();
    EXPECT_NEAR(left, right, 1);
    EXPECT_NEAR(top, bottom, 1);
    // 1200 x 800 points at ratio 1; scale 3.0 (900 x 600 points) at ratio 2.
    const double c = view.contentsScale();
    const double layerScale = std::min(2.0, 3.0 / c);
    EXPECT_NEAR(red.width(), 600 * layerScale * c, 1);
    EXPECT_NEAR(left, (1260 - 600 * layerScale) / 2 * c, 1);
}

TEST(ImageViewPixels, ActualSizeShowsACheckerboardPixelForPixel) {
    auto checker = picture(300, 200, [](int x, int y) { return (x + y) % 2 ? QColor(255, 255, 255) : QColor(0, 0, 0); });
    Canvas canvas(checker);
    QBImageView& view = canvas.view();
    ASSERT_TRUE(canvas.waitShown(view));
    view.actualSize();  // the picture is smaller than the view: centred wherever the pointer is
    EXPECT_DOUBLE_EQ(view.currentScale() * view.contentsScale(), 1.0);
    ASSERT_TRUE(canvas.waitShown(view));
    const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const double c = view.contentsScale();
    const Rect f = view.frameForOverlayer();
    const int x0 = int(std::lround(f.minX() * c));
    const int y0 = frame.height() - int(std::lround(f.maxY() * c));  // the picture's top row
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const int want = (x + y) % 2 ? 255 : 0;
            if (std::abs(qGray(frame.pixel(x0 + x, y0 + y)) - want) > 2) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ImageViewPixels, ShadowsFallRightAndDown) {
    auto white = picture(400, 300, [](int, int) { return QColor(255, 255, 255); });
    for (double rotation : {0.0, 90.0}) {
        SCOPED_TRACE(rotation);
        Canvas canvas(white, 1, QSize(900, 700));
        QBImageView& view = canvas.view();
        view.setFrameCenterRotation(rotation);
        ASSERT_TRUE(canvas.waitShown(view));
        const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QRect box = boxOf(frame, [](QRgb c) { return qGray(c) > 200; });
        ASSERT_FALSE(box.isEmpty());
        const int k = int(std::lround(3 * view.contentsScale()));
        const QPoint mid = box.center();
        const int right = qGray(frame.pixel(box.right() + k, mid.y()));
        const int left = qGray(frame.pixel(box.left() - k, mid.y()));
        const int below = qGray(frame.pixel(mid.x(), box.bottom() + k));
        const int above = qGray(frame.pixel(mid.x(), box.top() - k));
        EXPECT_LT(right + 12, left);
        EXPECT_LT(below + 12, above);
        // Turned, the picture stands on its side.
        EXPECT_EQ(box.height() > box.width(), rotation == 90.0);
    }
}

// A preview changed in part, and the drawn brush following the pointer, draw
// frames in part: only the changed device pixels, the rest kept from the last
// frame. Each such frame equals the whole frame drawn afterwards, pixel for
// pixel, at fit and zoomed in (the picture stretched).
TEST(ImageViewPixels, FramesDrawnInPartEqualWholeFrames) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    ASSERT_TRUE(canvas.waitShown(view));
    const auto asWhole = [&view](const char* what) {
        const QImage inPart = view.grabFramebuffer();
        const QRect drawn = view.lastFrameRect();
        view.update();
        const QImage whole = view.grabFramebuffer();
        EXPECT_EQ(view.lastFrameRect(), QRect(QPoint(), whole.size())) << what;
        EXPECT_TRUE(inPart == whole) << what;
        return std::make_pair(drawn, inPart);
    };
    const auto isBlue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
    for (bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed in" : "at fit");
        if (zoomed) {
            view.zoomIn();
            ASSERT_TRUE(canvas.waitShown(view));
        }
        const std::shared_ptr<QBImage> before = view.previewImage();
        ASSERT_TRUE(before);
        const QRect changed(int(before->imageWidth() / 3), int(before->imageHeight() / 4), 40, 30);
        std::shared_ptr<QBImage> after = before->copy();
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x) {
                float* p = after->data() + (std::size_t(y) * after->imageWidth() + std::size_t(x)) * 4;
                p[1] = 0.0f, p[2] = 0.0f, p[3] = 1.0f;
            }
        view.setPreviewChangeQuery([&](const std::shared_ptr<QBImage>& shown, const std::shared_ptr<QBImage>& next) {
            return shown == before && next == after
                       ? std::optional<Rect>(Rect(changed.x(), changed.y(), changed.width(), changed.height()))
                       : std::nullopt;
        });
        view.grabFramebuffer();
        const int parts = view.partFramesDrawn();
        view.setPreviewImage(after);
        const auto [drawn, frame] = asWhole("preview");
        EXPECT_EQ(view.partFramesDrawn(), parts + 1);
        const QRect blue = boxOf(frame.convertToFormat(QImage::Format_RGB32), isBlue);
        ASSERT_FALSE(blue.isEmpty());
        EXPECT_TRUE(drawn.contains(blue));
        EXPECT_LT(drawn.width() * drawn.height(), frame.width() * frame.height() / 8);
        view.setPreviewChangeQuery(nullptr);
    }

    // The drawn brush: where it was and where it is now, at each move.
    view.setMode(QBImageViewModeDraw);
    QImage ring(64, 64, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    {
        QPainter p(&ring);
        p.setPen(QPen(Qt::yellow, 3));
        p.drawEllipse(QRectF(2, 2, 60, 60));
    }
    view.setPointerImage(ring);
    view.grabFramebuffer();
    const auto moveTo = [&view](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    };
    const QPointF centre(view.width() / 2.0, view.height() / 2.0);
    moveTo(centre);
    ASSERT_TRUE(view.drawsPointerImage());
    int parts = view.partFramesDrawn();
    asWhole("the brush appears");
    EXPECT_EQ(view.partFramesDrawn(), parts + 1);
    moveTo(centre + QPointF(30, 12));
    parts = view.partFramesDrawn();
    const QRect drawn = asWhole("the brush moves").first;
    EXPECT_EQ(view.partFramesDrawn(), parts + 1);
    EXPECT_LE(drawn.width(), int(100 * view.contentsScale()));
    view.setMode(QBImageViewModeView);
}
