// The image view's tiled layers: the size of every tile asked for, bounded
// requests for huge pictures, old tiles dropped for a new picture, and the
// pixels shown once tiles and then the preview arrive.
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "CanvasFixture.h"
#include "ui/canvas/QBTiledLayer.h"

namespace imageviewtiletests {

using namespace canvastest;
using umbrix::Size;

// A file delegate that records every tile asked for; optionally slow, and
// for pictures without pixels it answers a plain grey tile of the size asked.
class RecordingDelegate : public QBImageFileDelegate {
public:
    using QBImageFileDelegate::QBImageFileDelegate;
    struct Request {
        Rect rect;
        Size size;
    };
    std::shared_ptr<QBImage> imageViewTileForRect(QBImageView* view, Rect rect, Size size, bool original) override {
        std::shared_ptr<QBImage> source;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({rect, size});
            source = source_;
        }
        if (tileDelayMs_ > 0) QThread::msleep(tileDelayMs_);
        if (source) return source->QBImageFromRect(rect, size, true);
        if (picture()->hasData()) return QBImageFileDelegate::imageViewTileForRect(view, rect, size, original);
        auto tile = QBImage::createWithSize(std::size_t(size.width), std::size_t(size.height));
        std::fill(tile->data(), tile->data() + std::size_t(size.width * size.height) * 4, 0.5f);
        return tile;
    }
    std::vector<Request> takeRequests() {
        std::lock_guard lock(mutex_);
        return std::exchange(requests_, {});
    }
    // Tiles are cut from `picture` from now on (each from the one held when it starts).
    void serve(std::shared_ptr<QBImage> picture) {
        std::lock_guard lock(mutex_);
        source_ = std::move(picture);
    }
    void setTileDelay(int ms) { tileDelayMs_ = ms; }

private:
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::shared_ptr<QBImage> source_;
    int tileDelayMs_ = 0;
};

Canvas::DelegateMaker recording() {
    return [](const std::shared_ptr<QBImage>& image) { return std::make_unique<RecordingDelegate>(image); };
}

// Draws frames until one, after this call, draws every visible tile of the right level.
bool waitForTiles(QBImageView& view, int timeoutMs = 8000) {
    const int start = view.framesDrawn();
    return uitest::waitUntil(
        [&view, start] {
            view.update();
            const auto& t = view.croppedTiles();
            return view.framesDrawn() > start && t.pending() == 0 && t.stats().missingLastFrame == 0 &&
                   t.stats().drawnLastFrame > 0;
        },
        timeoutMs);
}

// A grey grid whose every pixel differs from its neighbours.
std::shared_ptr<QBImage> greyGrid(int w, int h) {
    return picture(w, h, [](int x, int y) {
        const int v = (x * 29 + y * 7) % 256;
        return QColor(v, v, v);
    });
}

// Pixels of a central block of a frame shown at one device pixel a picture
// pixel that differ from `expected(x, y)` (picture pixel, y from the top),
// at the best of the offsets -1..1 (the layer may sit between device pixels).
template <class F>
int wrongPixels(QBImageView& view, const QImage& frame, F expected) {
    const double c = view.contentsScale();
    const Rect f = view.zoomModel().layer().frame();
    const int left = int(std::lround(f.minX() * c));
    const int top = frame.height() - int(std::lround(f.maxY() * c));  // the picture's top row in the frame
    int best = 1 << 30;
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox) {
            int wrong = 0;
            for (int Y = frame.height() / 2 - 100; Y < frame.height() / 2 + 100; ++Y)
                for (int X = frame.width() / 2 - 150; X < frame.width() / 2 + 150; ++X) {
                    const int x = X - left + ox, y = Y - top + oy;
                    if (std::abs(qGray(frame.pixel(X, Y)) - expected(x, y)) > 3) ++wrong;
                }
            best = std::min(best, wrong);
        }
    return best;
}

}  // namespace imageviewtiletests

using namespace imageviewtiletests;

// Runs at one and at two device pixels a point.
TEST(ImageViewTiles, RequestSizesFollowTheLevel) {
    Canvas canvas(greyGrid(2000, 1600), 1, QSize(900, 700), recording());
    QBImageView& view = canvas.view();
    auto& delegate = static_cast<RecordingDelegate&>(canvas.delegate());
    delegate.setPreviewDelay(-1);  // the tiles stay uncovered
    ASSERT_TRUE(uitest::waitUntil([&] { return view.hasContents(); }));
    const double c = view.contentsScale();
    int asked = 0;
    for (double layerScale : {1.0, 0.5, 0.25}) {
        SCOPED_TRACE(layerScale);
        // No job of the level before may still be on its way to the delegate.
        ASSERT_TRUE(waitForTiles(view));
        view.setScale(layerScale * c);
        ASSERT_DOUBLE_EQ(view.currentScale(), layerScale);
        delegate.takeRequests();
        ASSERT_TRUE(waitForTiles(view));
        const double d = layerScale * c;
        const double level = QBTiledLayer::levelScale(d);
        EXPECT_EQ(view.croppedTiles().stats().lastLevel, level);
        EXPECT_EQ(view.croppedTiles().stats().lastSmooth, d < 1.0);
        if (c == 2.0 && layerScale == 0.5) {
            EXPECT_EQ(level, 1.0);
            EXPECT_FALSE(view.croppedTiles().stats().lastSmooth);
        }
        if (c == 2.0 && layerScale == 0.25) {
            EXPECT_EQ(level, 0.5);
            EXPECT_TRUE(view.croppedTiles().stats().lastSmooth);
        }
        // (A level already cached from the fit asks for nothing new.)
        const auto requests = delegate.takeRequests();
        asked += int(requests.size());
        for (const auto& r : requests) {
            EXPECT_EQ(r.size.width, std::round(r.rect.width() * level));
            EXPECT_EQ(r.size.height, std::round(r.rect.height() * level));
            EXPECT_LE(r.size.width, QBTiledLayer::kTileSide);
            EXPECT_LE(r.size.height, QBTiledLayer::kTileSide);
        }
    }
    EXPECT_GT(asked, 0);
    // Levels are powers of two at or above the scale, never above one.
    for (auto [d, level] : std::initializer_list<std::pair<double, double>>{
             {3.0, 1.0}, {1.0, 1.0}, {0.5, 0.5}, {0.3, 0.5}, {0.25, 0.25}, {0.075, 0.125}})
        EXPECT_EQ(QBTiledLayer::levelScale(d), level) << d;
}

TEST(ImageViewTiles, HugePictureAsksForNothingLargerThanTheContents) {
    auto huge = QBImage::create();
    huge->setSize(30000, 20000);  // no pixels: the delegate answers plain tiles
    Canvas canvas(huge, 1, QSize(900, 700), recording());
    QBImageView& view = canvas.view();
    auto& delegate = static_cast<RecordingDelegate&>(canvas.delegate());
    delegate.setPreviewDelay(-1);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.hasContents(); }));
    ASSERT_TRUE(waitForTiles(view));
    view.setScale(1.0);
    ASSERT_TRUE(waitForTiles(view));
    double largest = 0;
    int count = 0;
    for (const auto& r : delegate.takeRequests()) {
        largest = std::max({largest, r.size.width, r.size.height});
        ++count;
    }
    EXPECT_GT(count, 2);
    EXPECT_LE(largest, 2048.0);
}

TEST(ImageViewTiles, NewPictureWhileTileJobsRunShowsNoOldTile) {
    auto black = picture(2400, 1800, [](int, int) { return QColor(0, 0, 0); });
    auto white = picture(2400, 1800, [](int, int) { return QColor(255, 255, 255); });
    Canvas canvas(black, 1, QSize(900, 700), recording());
    QBImageView& view = canvas.view();
    auto& delegate = static_cast<RecordingDelegate&>(canvas.delegate());
    delegate.setPreviewDelay(-1);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.hasContents(); }));
    delegate.serve(black);
    delegate.setTileDelay(150);
    view.setScale(1.0);  // the fit shows level 0.5: level 1 is asked for now
    // Tile jobs of the black picture are running now.
    ASSERT_TRUE(uitest::waitUntil([&] {
        view.update();
        return view.croppedTiles().pending() > 0;
    }));
    delegate.serve(white);
    view.configureForImage(white, nullptr, true);
    view.setScale(1.0);
    // Every frame from here on: not one black pixel on the picture.
    int blackFrames = 0;
    const auto frameHasBlack = [&view] {
        const QImage frame = view.grabFramebuffer();
        const double c = view.contentsScale();
        const QPoint mid(frame.width() / 2, frame.height() / 2);
        for (int i = -200; i <= 200; i += 8)
            if (qGray(frame.pixel(mid.x() + int(i * c / 2), mid.y() + int(i * c / 4))) < 128) return true;
        return false;
    };
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
            if (view.hasContents() && frameHasBlack()) ++blackFrames;
            const auto& t = view.croppedTiles();
            return t.pending() == 0 && t.stats().missingLastFrame == 0 && t.stats().drawnLastFrame > 0;
        },
        8000));
    // The jobs of the black picture end and are dropped; still no black.
    ASSERT_TRUE(uitest::waitUntil([&] { return view.croppedTiles().stats().dropped > 0; }));
    QTest::qWait(400);
    if (frameHasBlack()) ++blackFrames;
    EXPECT_EQ(blackFrames, 0);
    const QImage frame = view.grabFramebuffer();
    EXPECT_GT(qGray(frame.pixel(frame.width() / 2, frame.height() / 2)), 250);
}

TEST(ImageViewPixels, ActualSizeShowsTheTilesThenTheMarkedPreview) {
    const int w = 3000, h = 2000;
    Canvas canvas(greyGrid(w, h), 1, QSize(900, 700));
    QBImageView& view = canvas.view();
    auto& delegate = canvas.delegate();
    delegate.setPreviewDelay(-1);  // previews wait until released
    delegate.setMarkPreviews(true);
    view.setScale(1.0);
    ASSERT_TRUE(waitForTiles(view));
    EXPECT_FALSE(view.isPreviewShown());
    const auto grid = [](int x, int y) { return (x * 29 + y * 7) % 256; };
    EXPECT_EQ(wrongPixels(view, view.grabFramebuffer(), grid), 0);
    // The preview of the settled region, marked (its greys inverted).
    ASSERT_TRUE(uitest::waitUntil([&] { return delegate.heldPreviews() > 0; }));
    delegate.releaseHeldPreviews();
    ASSERT_TRUE(uitest::waitUntil([&] { return view.isPreviewShown(); }));
    EXPECT_EQ(wrongPixels(view, view.grabFramebuffer(), [&](int x, int y) { return 255 - grid(x, y); }), 0);
}
