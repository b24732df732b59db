// Crop mode on the widget: drags with the real pointer, the overlay and the
// turned original in grabs.
#include <QTest>
#include <cmath>

#include "CanvasFixture.h"
#include "imaging/QBCropDescription.h"

using namespace canvastest;
using umbrix::Size;

namespace {

std::shared_ptr<QBCropDescription> crop(Size image, const Rect& rect, double rotation = 0) {
    auto d = QBCropDescription::descriptionForImageSize(image);
    d->setCropRect(rect);
    d->setRotation(rotation);
    return d;
}

QPoint widgetPoint(QBImageView& v, Point p) { return v.space().toWidget(p).toPoint(); }

// Hovers `from`, drags to `from` + `by` (canvas points, y up) in `steps`
// moves and lets go.
void drag(QBImageView& v, Point from, Point by, int steps = 2) {
    Canvas::pointAt(v, from);
    QTest::mousePress(&v, Qt::LeftButton, {}, widgetPoint(v, from));
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(&v, widgetPoint(v, {from.x + by.x * i / steps, from.y + by.y * i / steps}));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, widgetPoint(v, {from.x + by.x, from.y + by.y}));
}

int countOf(const std::vector<std::string>& events, const char* name) {
    return int(std::count(events.begin(), events.end(), std::string(name)));
}

}  // namespace

TEST(ImageViewCrop, DragsMoveAndResizeTheCrop) {
    struct Case {
        const char* name;
        Size image;
        QSize viewSize;
        Rect crop;
        // Where the drag starts: a corner of the frame (0 bottom-left .. 3
        // top-right, 4 right edge, 5 centre).
        int where;
        int side;
        Point by;
        Rect expected;
    };
    const Case cases[] = {
        // Fit 0.5.
        {"top-right corner", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 3, 6, {10, 10}, Rect(200, 150, 440, 340)},
        {"inside", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 5, 32, {10, 10}, Rect(180, 130, 400, 300)},
        // 60 x 40 at fit 2: the side stops at 20.
        {"minimum", {60, 40}, {180, 140}, Rect(10, 10, 40, 25), 4, 4, {-100, 0}, Rect(10, 10, 20, 25)},
        // Far past the picture: the crop stays inside it.
        {"far past", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 3, 6, {600, 600}, Rect(200, 150, 600, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = picture(int(c.image.width), int(c.image.height), [](int, int) { return QColor(90, 90, 90); });
        Canvas canvas(image, 1, c.viewSize);
        QBImageView& view = canvas.view();
        view.setCropDescription(*crop(c.image, c.crop));
        view.setMode(QBImageViewModeCrop);
        const Rect f = view.cropRectInViewCoordinates();
        const Point starts[] = {{f.minX() + 1, f.minY() + 1}, {f.minX() + 1, f.maxY() - 1}, {f.maxX() - 1, f.minY() + 1},
                                {f.maxX() - 1, f.maxY() - 1}, {f.maxX() - 1, f.minY() + f.height() / 2},
                                {f.minX() + f.width() / 2, f.minY() + f.height() / 2}};
        Canvas::pointAt(view, starts[c.where]);
        ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == c.side; }));
        canvas.delegate().clearEvents();
        drag(view, starts[c.where], c.by, 3);
        EXPECT_FALSE(view.isDragging());
        const Rect got = view.cropDescription()->cropRect();
        EXPECT_EQ(got, c.expected) << got.minX() << "," << got.minY() << " " << got.width() << "x" << got.height();
        // One description for every step, the last one the result.
        EXPECT_EQ(canvas.delegate().events(), std::vector<std::string>(3, "crop"));
        ASSERT_FALSE(canvas.delegate().cropRects().empty());
        EXPECT_EQ(canvas.delegate().cropRects().back(), got);
        // The session follows at the mouse-up.
        EXPECT_EQ(view.cropGeometry().savedRelativeCropRect(), view.relativeCropRect());
    }
}

TEST(ImageViewCrop, NothingMovesWithoutRelativeCoordinatesOrWithControl) {
    // One pixel wide: no relative coordinates, nothing to drag.
    {
        Canvas canvas(picture(1, 400, [](int, int) { return QColor(200, 200, 200); }), 1, QSize(460, 460));
        QBImageView& view = canvas.view();
        view.setMode(QBImageViewModeCrop);
        const Rect before = view.cropDescription()->cropRect();
        EXPECT_EQ(before, Rect(0, 0, 1, 400));
        const Point mid{230, 230};
        drag(view, mid, {15, 40});
        drag(view, {230, 230 + 199}, {0, -80});
        EXPECT_EQ(view.cropDescription()->cropRect(), before);
        EXPECT_EQ(countOf(canvas.delegate().events(), "crop"), 0);
        view.renderFrameNow();
    }
    // Control-click in crop mode does nothing: no drag, no report, no right click.
    Canvas canvas(picture(800, 600, [](int, int) { return QColor(90, 90, 90); }), 1, QSize(460, 360));
    QBImageView& view = canvas.view();
    view.setCropDescription(*crop({800, 600}, Rect(200, 150, 400, 300)));
    view.setMode(QBImageViewModeCrop);
    const Rect f = view.cropRectInViewCoordinates();
    const Point mid{f.minX() + f.width() / 2, f.minY() + f.height() / 2};
    Canvas::pointAt(view, mid);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == QBCropSideInside; }));
    canvas.delegate().clearEvents();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, widgetPoint(view, mid));
    EXPECT_FALSE(view.isDragging());
    QTest::mouseMove(&view, widgetPoint(view, {mid.x + 20, mid.y + 20}));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, widgetPoint(view, {mid.x + 20, mid.y + 20}));
    EXPECT_TRUE(canvas.delegate().events().empty());
    EXPECT_EQ(view.cropDescription()->cropRect(), Rect(200, 150, 400, 300));
}

TEST(ImageViewCrop, DescriptionsOutsideCropModeDrawNothing) {
    Canvas canvas(picture(800, 600, [](int, int) { return QColor(90, 90, 90); }), 1, QSize(460, 360));
    QBImageView& view = canvas.view();
    ASSERT_TRUE(canvas.waitShown(view));
    QCoreApplication::processEvents();
    view.renderFrameNow();
    const int frames = view.framesDrawn();
    view.setCropDescription(*crop({800, 600}, Rect(100, 50, 300, 200), 0.05));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.framesDrawn(), frames);
    EXPECT_TRUE(view.isPreviewShown());
    EXPECT_EQ(view.cropGeometry().savedRelativeCropRect(), view.relativeCropRect());
    EXPECT_EQ(view.cropGeometry().savedCropRotation(), view.cropRotation());
    EXPECT_EQ(view.cropDescription()->cropRect(), Rect(100, 50, 300, 200));
    // In crop mode the preview goes and the session waits for the next modification.
    view.setMode(QBImageViewModeCrop);
    view.setCropDescription(*crop({800, 600}, Rect(200, 150, 400, 300)));
    EXPECT_FALSE(view.isPreviewShown());
    EXPECT_EQ(view.cropDescription()->cropRect(), Rect(200, 150, 400, 300));
    EXPECT_NE(view.cropGeometry().savedRelativeCropRect(), view.relativeCropRect());
}

// A dark picture with a white block; the overlay and the turned original in
// the view's own frames.
TEST(ImageViewCrop, PixelProbesOfTheOverlayAndTheTurnedOriginal) {
    const int W = 1200, H = 800;
    const int bx = 1000, byTop = 380, side = 14;  // the block, rows from the top
    const auto image = picture(W, H, [&](int x, int y) {
        const bool block = x >= bx && x < bx + side && y >= byTop && y < byTop + side;
        return block ? QColor(255, 255, 255) : QColor(60, 60, 60);
    });
    Canvas canvas(image, 1, QSize(1260, 860));  // fit 1
    QBImageView& view = canvas.view();
    view.setCropDescription(*crop({double(W), double(H)}, Rect(100, 100, 1000, 600)));
    view.setMode(QBImageViewModeCrop);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.originalTiles().stats().received > 0; }, 8000));
    const Rect f = view.cropRectInViewCoordinates();
    const double ratio = view.devicePixelRatioF();
    auto grabAt = [&](const QImage& grab, Point p) {
        const QPointF w = view.space().toWidget(p);
        return grab.pixelColor(int(std::floor(w.x() * ratio)), int(std::floor(w.y() * ratio)));
    };
    auto settledGrab = [&] {
        // Tiles arrive over a few frames; wait until the picture stops changing.
        QImage last;
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(100);
            QImage g = view.grabFramebuffer();
            if (g == last && view.originalTiles().pending() == 0) return g;
            last = g;
        }
        return last;
    };

    // No pointer over the frame: light gray frame, gray handles.
    Canvas::pointAt(view, {5, 5});
    ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == 0; }));
    QImage grab = settledGrab();
    const QColor idleFrame = grabAt(grab, {f.minX() + f.width() / 5 + 0.5, std::round(f.maxY()) + 0.5});
    EXPECT_NEAR(idleFrame.red(), 170, 2);
    const double R = std::round(f.maxX()) + 2, U = std::round(f.maxY()) + 2;
    const QColor idleHandle = grabAt(grab, {R + 1.5, U - 3.5});
    EXPECT_NEAR(idleHandle.red(), 128, 2);
    EXPECT_NEAR(idleHandle.blue(), 128, 2);

    // Pointer on the top-right corner: that bracket orange, the frame white, the others gray.
    Canvas::pointAt(view, {f.maxX() - 1, f.maxY() - 1});
    ASSERT_TRUE(uitest::waitUntil([&] { return view.cropActiveSide() == 6; }));
    grab = settledGrab();
    const QColor active = grabAt(grab, {R + 1.5, U - 3.5});
    EXPECT_NEAR(active.red(), 255, 2);
    EXPECT_NEAR(active.green(), 128, 2);
    EXPECT_NEAR(active.blue(), 0, 2);
    const double L = std::round(f.minX()) - 1;
    EXPECT_NEAR(grabAt(grab, {L - 1.5, U - 3.5}).red(), 128, 2);
    const QColor frame = grabAt(grab, {f.minX() + f.width() / 5 + 0.5, std::round(f.maxY()) + 0.5});
    EXPECT_EQ(frame, QColor(255, 255, 255));
    // Inside untouched, outside (over the picture) at a quarter.
    const QColor inside = grabAt(grab, {f.minX() + 40.5, f.minY() + 40.5});
    const QColor outside = grabAt(grab, {f.minX() - 40.5, f.minY() + 40.5});
    EXPECT_GT(inside.red(), 30);
    EXPECT_NEAR(outside.red(), inside.red() * 0.25, 2);

    // Turned by 0.1: the block lands where the placement puts it.
    view.setCropDescription(*crop({double(W), double(H)}, Rect(100, 100, 1000, 600), 0.1));
    ASSERT_DOUBLE_EQ(view.originalLayerRotation(), -0.1);
    grab = settledGrab();
    QBCropGeometry::Placement at;
    at.anchor = view.originalLayer().anchor;
    at.position = view.originalLayer().position;
    at.scale = view.originalLayer().scale;
    at.rotation = view.originalLayerRotation();
    const Point blockCentre{bx + side / 2.0, H - (byTop + side / 2.0)};
    const Point placed = at.toView(blockCentre, {double(W), double(H)});
    EXPECT_GT(grabAt(grab, placed).red(), 200);
    // Where it would be without the turn there is only the dark picture.
    at.rotation = 0;
    EXPECT_LT(grabAt(grab, at.toView(blockCentre, {double(W), double(H)})).red(), 100);
}
