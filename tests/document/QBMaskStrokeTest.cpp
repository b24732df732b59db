// Brush dabs, stroke spacing, the smart brush on a mask and the linear gradient.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "document/BrushLookup.h"
#include "document/QBMask.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using umbrix::Point;

Bytes readBytes(const std::uint8_t* p, const QBMask& m) { return Bytes(p, p + m.width() * m.height()); }
Bytes shown(const QBMask& m) { return readBytes(m.data(), m); }
std::uint8_t at(const Bytes& b, const QBMask& m, std::size_t x, std::size_t row) { return b[row * m.width() + x]; }

// The relative point of pixel (px, py), y counted from the bottom.
Point pixelPoint(const QBMask& m, double px, double py) {
    return {(px + 0.5) / double(m.width()), (py + 0.5) / double(m.height())};
}

// The relative radius that gives a dab of radius r pixels.
double relativeRadius(const QBMask& m, double r) {
    return (r + 0.5) / double(std::min(m.width(), m.height()));
}

class QBMaskStrokeTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context{&undo};

    void endTurn() { main.runOnce(); }

    // One stroke through pixel points (y from the bottom) with radius r.
    void stroke(QBMask& m, std::vector<Point> pixels, double r, double opacity = 1.0) {
        m.beginGrouping();
        for (Point p : pixels) m.updateAtRelativePointWithRadius(pixelPoint(m, p.x, p.y), relativeRadius(m, r), opacity);
        m.endGrouping();
        endTurn();
    }

    void setContents(QBMask& m, const Bytes& bytes) {
        m.setUndoData(bytes, {0, 0, int(m.width()), int(m.height())});
        endTurn();
        undo.removeAllActions();
    }
};

TEST_F(QBMaskStrokeTest, HardAndGaussianDabs) {
    auto m = QBMask::create({120, 100});
    // Softness 0: a hard disc of radius r at full opacity.
    m->setSoftness(0);
    stroke(*m, {{60, 50}}, 20);
    Bytes b = shown(*m);
    const double cx = 60, cy = 100 - 50;  // stored row of the centre
    for (std::size_t row = 0; row < 100; ++row) {
        for (std::size_t x = 0; x < 120; ++x) {
            const double d = std::hypot(double(x) - cx, double(row) - cy);
            ASSERT_EQ(at(b, *m, x, row), d < 20 ? 255 : 0) << x << "," << row;
        }
    }

    // Softness 1: the Gaussian over 2r, full only at the centre.
    auto g = QBMask::create({120, 100});
    g->setSoftness(1);
    stroke(*g, {{60, 50}}, 20);
    b = shown(*g);
    EXPECT_EQ(at(b, *g, 60, 50), 255);
    for (double dist : {5.0, 10.0, 20.0, 30.0, 39.0, 41.0}) {
        const auto x = std::size_t(60 + dist);
        const double u = (std::floor(dist * 255.0 / 40.0) / 256.0) * 2.718281828459045;
        const double expected = dist >= 40 ? 0 : std::floor(std::exp(-u * u) * 255.0);
        EXPECT_NEAR(at(b, *g, x, 50), expected, 1.0) << "distance " << dist;
    }
}

TEST_F(QBMaskStrokeTest, EdgeDabsKeepTheirShape) {
    // The part of a dab cut by the left or top edge equals the same part of
    // one placed inside.
    auto inside = QBMask::create({200, 200});
    stroke(*inside, {{100, 100}}, 15);
    const Bytes ref = shown(*inside);
    struct Case {
        double px, py;
    };
    for (const Case& c : {Case{4, 100}, Case{100, 196}, Case{0, 199}, Case{199, 3}}) {
        auto m = QBMask::create({200, 200});
        stroke(*m, {{c.px, c.py}}, 15);
        const Bytes b = shown(*m);
        const long dx = long(c.px) - 100, dy = (200 - long(c.py)) - 100;  // shift in stored rows
        long painted = 0;
        for (long row = 0; row < 200; ++row) {
            for (long x = 0; x < 200; ++x) {
                const long rx = x - dx, ry = row - dy;
                const std::uint8_t want = rx >= 0 && rx < 200 && ry >= 0 && ry < 200
                                              ? ref[std::size_t(ry) * 200 + std::size_t(rx)]
                                              : 0;
                ASSERT_EQ(b[std::size_t(row) * 200 + std::size_t(x)], want) << c.px << "," << c.py << " at " << x << "," << row;
                painted += want != 0;
            }
        }
        EXPECT_GT(painted, 0);
    }
}

TEST_F(QBMaskStrokeTest, OpacityCapsTheStrokeAndEraseRemoves) {
    auto m = QBMask::create({90, 70});
    // Back and forth over the same pixels at opacity 0.5.
    std::vector<Point> path;
    for (int i = 0; i < 6; ++i) {
        path.push_back({20, 35});
        path.push_back({70, 35});
    }
    stroke(*m, path, 18, 0.5);
    Bytes b = shown(*m);
    EXPECT_EQ(*std::max_element(b.begin(), b.end()), 127);
    EXPECT_EQ(at(b, *m, 45, 35), 127);

    // Erasing at opacity 1 over a full mask leaves 0 at the centre.
    auto e = QBMask::create({90, 70});
    e->fillMask();
    endTurn();
    e->setEraseMode(true);
    stroke(*e, {{45, 35}}, 10);
    b = shown(*e);
    EXPECT_EQ(at(b, *e, 45, 35), 0);
    EXPECT_EQ(at(b, *e, 0, 0), 255);
    EXPECT_EQ(at(b, *e, 89, 69), 255);
    EXPECT_FALSE(e->firstLayerMode());
}

TEST_F(QBMaskStrokeTest, DabsFollowTheFormulasOnEveryPixel) {
    // Two overlapping soft dabs over a random committed mask, against the
    // formulas evaluated pixel by pixel (the rows run eight at a time).
    for (bool erase : {false, true}) {
        auto m = QBMask::create({83, 61});
        std::mt19937 rng(7);
        Bytes committed(83 * 61);
        for (auto& v : committed) v = std::uint8_t(rng());
        setContents(*m, committed);
        m->setEraseMode(erase);
        m->setSoftness(0.7);
        const double relR = relativeRadius(*m, 12);
        const double opacity = 0.8;

        // The expected result.
        const double r = std::floor(61 * relR), inner = (1 - 0.7) * r, outer = 2 * r - inner;
        std::int32_t table[256];
        std::shared_ptr<const BrushStamp> stamp;
        runSynchronouslyOnImageProcessingQueue(
            [&] { stamp = createLookup(table, float(inner), float(outer)); });
        ASSERT_NE(stamp, nullptr);
        const int side = int(stamp->side), op = int(opacity * 255);
        const float spacing = std::floor(0.30000001192092896f * float(outer));
        Bytes session(83 * 61, 0), blend = committed;
        auto dab = [&](double px, double py) {
            const long x0 = long(std::floor(px - float(outer))), y0 = long(std::floor(61 - py - float(outer)));
            for (long row = std::max(0L, y0); row < std::min(61L, y0 + side); ++row) {
                for (long x = std::max(0L, x0); x < std::min(83L, x0 + side); ++x) {
                    const std::size_t i = std::size_t(row) * 83 + std::size_t(x);
                    const int S = stamp->bytes[std::size_t(row - y0) * std::size_t(side) + std::size_t(x - x0)];
                    const int s = session[i], d = committed[i];
                    const int t = int(float(S + s) - float(S * s) * 0.003921568859368563f);
                    const int ns = std::max(s, std::min(op, t));
                    session[i] = std::uint8_t(ns);
                    const int v = erase ? int(float((255 - ns) * d) * 0.003921568859368563f)
                                        : int(float(ns + d) - float(ns * d) * 0.003921568859368563f);
                    blend[i] = std::uint8_t(std::clamp(v, 0, 255));
                }
            }
        };
        dab(30, 30);
        dab(30 + spacing, 30);

        m->beginGrouping();
        m->updateAtRelativePointWithRadius(pixelPoint(*m, 30, 30), relR, opacity);
        // Exactly one spacing on: one dab, at the new point.
        m->updateAtRelativePointWithRadius(pixelPoint(*m, 30 + spacing, 30), relR, opacity);
        EXPECT_EQ(m->lastUpdateDabCount(), 1u);
        EXPECT_EQ(shown(*m), blend) << (erase ? "erase" : "paint");
        m->endGrouping();
        endTurn();
    }
}

TEST_F(QBMaskStrokeTest, SpacingAlongTheDrag) {
    auto m = QBMask::create({400, 200});
    m->setSoftness(0.5);
    const double relR = relativeRadius(*m, 20);  // outer 30, spacing 9
    std::optional<umbrix::Rect> rect;
    int posted = 0;
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBMaskDidChangeNotification, m.get(), [&](const umbrix::Notification& n) {
            rect = n.userInfo.get<umbrix::Rect>("rect");
            ++posted;
        });

    m->beginGrouping();
    m->updateAtRelativePointWithRadius(pixelPoint(*m, 100, 100), relR, 1);
    EXPECT_EQ(m->lastUpdateDabCount(), 1u);
    endTurn();
    EXPECT_EQ(posted, 1);
    // The first dab's square: columns 70..130, stored rows 70..130.
    EXPECT_EQ(rect, umbrix::Rect(70, 70, 61, 61));

    // A short step places nothing, posts nothing and keeps the last point.
    const Bytes before = shown(*m);
    m->updateAtRelativePointWithRadius(pixelPoint(*m, 105, 100), relR, 1);
    EXPECT_EQ(m->lastUpdateDabCount(), 0u);
    endTurn();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(shown(*m), before);
    EXPECT_EQ(m->lastPoint(), (Point{100, 100}));

    // 40 pixels on: ceil(40 / 9) = 5 dabs, the rectangle of the whole stroke.
    m->updateAtRelativePointWithRadius(pixelPoint(*m, 140, 100), relR, 1);
    EXPECT_EQ(m->lastUpdateDabCount(), 5u);
    endTurn();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(rect, umbrix::Rect(70, 70, 101, 61));
    EXPECT_EQ(m->lastPoint(), (Point{140, 100}));

    // A point beyond the right edge: dabs outside still count and are posted.
    m->updateAtRelativePointWithRadius({1.5, 0.5}, relR, 1);
    EXPECT_GT(m->lastUpdateDabCount(), 0u);
    m->endGrouping();
    endTurn();
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(rect->maxX(), 400);
}

TEST_F(QBMaskStrokeTest, LookupCacheIsReusedAndRebuilt) {
    runSynchronouslyOnImageProcessingQueue([] {
        std::int32_t table[256];
        auto first = createLookup(table, 10.0f, 30.0f);
        const auto builds = brushLookupBuildCount();
        auto again = createLookup(table, 10.0f, 30.0f);
        EXPECT_EQ(brushLookupBuildCount(), builds);
        EXPECT_EQ(again, first);
        EXPECT_EQ(table[0], 255);
        EXPECT_EQ(table[255], 0);
        auto other = createLookup(table, 12.0f, 30.0f);  // softness changed
        EXPECT_EQ(brushLookupBuildCount(), builds + 1);
        createLookup(table, 12.0f, 31.0f);  // radius changed
        EXPECT_EQ(brushLookupBuildCount(), builds + 2);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->side, 61u);
        EXPECT_EQ(first->side, 61u);  // still valid after the rebuild
    });
}

TEST_F(QBMaskStrokeTest, StrokeAndGradientUndo) {
    auto m = QBMask::create({64, 48});
    Bytes pattern(64 * 48);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t((i * 7) % 200);
    setContents(*m, pattern);

    stroke(*m, {{10, 10}, {50, 30}}, 8);
    const Bytes painted = shown(*m);
    EXPECT_NE(painted, pattern);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    endTurn();
    EXPECT_EQ(shown(*m), pattern);
    undo.redo();
    endTurn();
    EXPECT_EQ(shown(*m), painted);

    m->generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 1.0);
    m->generateGradientAtRelativePoint({0.4, 0.6}, 0.5, 0.25, 0.9);  // redrawn while pending
    const Bytes pending = shown(*m);
    EXPECT_EQ(readBytes(m->nonGradientData(), *m), painted);
    m->applyGradient();
    endTurn();
    EXPECT_EQ(shown(*m), pending);
    EXPECT_FALSE(m->isGrouping() || m->gradientMode());
    undo.undo();
    endTurn();
    EXPECT_EQ(shown(*m), painted);
    undo.redo();
    endTurn();
    EXPECT_EQ(shown(*m), pending);

    // Applying with nothing pending changes nothing.
    m->applyGradient();
    endTurn();
    EXPECT_EQ(shown(*m), pending);
}

TEST_F(QBMaskStrokeTest, GradientWithTiltZeroRisesUpwards) {
    for (double opacity : {1.0, 0.5}) {
        auto m = QBMask::create({37, 50});  // rows of 37: the last five columns are a tail
        m->generateGradientAtRelativePoint({0.5, 0.5}, 0.0, 0.2, opacity);
        const Bytes b = shown(*m);
        const double L = 0.2 * 50, cy = std::floor(49 * 0.5);
        for (std::size_t row = 0; row < 50; ++row) {
            const double v = std::clamp(((50.0 - double(row)) - cy + L) / (2 * L), 0.0, 1.0);
            const int expected = int(std::lround(v * opacity * 255));
            for (std::size_t x = 0; x < 37; ++x)
                ASSERT_NEAR(at(b, *m, x, row), expected, 1) << "column " << x << " row " << row;
        }
        EXPECT_EQ(at(b, *m, 36, 0), int(std::lround(opacity * 255)));
        EXPECT_EQ(at(b, *m, 36, 49), 0);
        m->discardGradient();
        endTurn();
    }
}

TEST_F(QBMaskStrokeTest, DiscardOverFirstLayerModeRestoresTheFullMask) {
    auto m = QBMask::create({40, 30});
    m->setFirstLayerMode(true);
    endTurn();
    m->generateGradientAtRelativePoint({0.5, 0.5}, 0.0, 0.1, 1.0);
    // Only the gradient shows: the bottom rows are empty.
    Bytes b = shown(*m);
    EXPECT_EQ(at(b, *m, 5, 29), 0);
    EXPECT_EQ(at(b, *m, 5, 0), 255);
    m->discardGradient();
    endTurn();
    b = shown(*m);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 255; }));
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_FALSE(m->isGrouping() || m->gradientMode());
    EXPECT_FALSE(undo.canUndo());
    // Discarding again does nothing.
    m->discardGradient();
    endTurn();
    EXPECT_FALSE(undo.canUndo());

    // Applied over first-layer mode, undo fills the mask again.
    m->generateGradientAtRelativePoint({0.5, 0.5}, 0.0, 0.1, 1.0);
    m->applyGradient();
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    undo.undo();
    endTurn();
    EXPECT_TRUE(m->firstLayerMode());
    b = shown(*m);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 255; }));
}

// A picture with a blue sky over green trees, and a yellow-green band (hue 100).
std::shared_ptr<QBImage> skyOverTrees(std::size_t w, std::size_t h) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            p[0] = 1;
            if (y < h / 2) {  // sky
                p[1] = 0.3f, p[2] = 0.5f, p[3] = 0.9f;
            } else if (x < w / 2) {  // trees
                p[1] = 0.1f, p[2] = 0.4f, p[3] = 0.1f;
            } else {  // hue 100
                p[1] = 1.0f / 3, p[2] = 1.0f, p[3] = 0.0f;
            }
        }
    }
    return image;
}

TEST_F(QBMaskStrokeTest, SmartBrushPaintsTheSkyNotTheTrees) {
    auto m = QBMask::create({80, 60});
    m->setOriginalImage(skyOverTrees(80, 60));
    m->setSmartMode(true);
    // Across the sky near the horizon (stored rows < 30 are sky).
    stroke(*m, {{10, 35}, {70, 35}}, 14);
    const Bytes b = shown(*m);
    // A smart dab does not keep the stroke at its old value, so screening
    // 255 over 255 can round to 254.
    EXPECT_GE(at(b, *m, 40, 25), 254);
    long skyPainted = 0, groundPainted = 0;
    for (std::size_t row = 0; row < 60; ++row)
        for (std::size_t x = 0; x < 80; ++x) (row < 30 ? skyPainted : groundPainted) += at(b, *m, x, row) != 0;
    EXPECT_GT(skyPainted, 500);
    EXPECT_EQ(groundPainted, 0);

    // Picked on hue 100 (no colour range): nothing at all.
    auto none = QBMask::create({80, 60});
    none->setOriginalImage(skyOverTrees(80, 60));
    none->setSmartMode(true);
    stroke(*none, {{60, 10}}, 14);
    const Bytes n = shown(*none);
    EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(QBMaskStrokeTest, DegenerateInputsAreHarmless) {
    // Smart mode without a picture of the mask's size paints as plain paint.
    auto plain = QBMask::create({50, 40});
    stroke(*plain, {{25, 20}}, 9);
    for (std::shared_ptr<QBImage> image : {std::shared_ptr<QBImage>(), QBImage::createWithSize(10, 10)}) {
        auto m = QBMask::create({50, 40});
        m->setSmartMode(true);
        m->setOriginalImage(image);
        stroke(*m, {{25, 20}}, 9);
        EXPECT_EQ(shown(*m), shown(*plain));
    }

    // Scale 0, negative or not finite, and a zero radius: no dab.
    auto m = QBMask::create({50, 40});
    m->beginGrouping();
    for (double scale : {0.0, -1.0, std::nan(""), double(INFINITY)}) m->updateAtRelativePoint({0.5, 0.5}, scale, 1.0);
    m->setBrushRadius(0);
    m->updateAtRelativePoint({0.5, 0.5}, 1.0, 1.0);
    m->setBrushRadius(10);
    m->setPenAdjustRadius(true);
    m->updateAtRelativePoint({0.5, 0.5}, 1.0, 0.0);  // no pressure
    m->updateAtRelativePointWithRadius({std::nan(""), 0.5}, 0.1, 1.0);
    runSynchronouslyOnImageProcessingQueue([] {});  // the queued points have run
    Bytes b = shown(*m);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; }));
    // A real pressure now paints (queued, then waited for).
    m->updateAtRelativePoint({0.5, 0.5}, 2.0, 0.5);
    runSynchronouslyOnImageProcessingQueue([] {});
    m->endGrouping();
    endTurn();
    b = shown(*m);
    EXPECT_GT(*std::max_element(b.begin(), b.end()), 0);

    // Length 0 is a hard edge on the line: only 0, the line's middle value and full.
    auto g = QBMask::create({31, 21});
    g->generateGradientAtRelativePoint({0.5, 0.5}, 0.7, 0.0, 1.0);
    b = shown(*g);
    long low = 0, high = 0;
    for (std::uint8_t v : b) {
        EXPECT_TRUE(v == 0 || v == 128 || v == 255) << int(v);
        low += v == 0;
        high += v == 255;
    }
    EXPECT_GT(low, 100);
    EXPECT_GT(high, 100);
    // Non-finite arguments change nothing.
    const Bytes before = shown(*g);
    g->generateGradientAtRelativePoint({0.5, 0.5}, std::nan(""), 0.2, 1.0);
    g->generateGradientAtRelativePoint({0.5, 0.5}, 0.0, double(INFINITY), 1.0);
    EXPECT_EQ(shown(*g), before);
    g->discardGradient();
    endTurn();
}

}  // namespace

// Opening and committing a change copy only the part of the mask its work
// buffers may differ in. The same changes on a twin whose every opening and
// commit is made to copy the whole mask (as a write through committedBytes
// asks) give the same bytes at every step, and undo and redo walk back and
// forth through exactly those bytes.
class MaskTwins {
public:
    explicit MaskTwins(umbrix::ManualMainQueue& main) : main_(main) {
        for (auto& m : masks_) m = QBMask::create({96, 64});
    }
    QBMask& mask() { return *masks_[0]; }

    // Runs `step` on both masks, the twin under its own undo manager and
    // with its buffers marked as differing everywhere around every change.
    void both(const std::function<void(QBMask&, const std::function<void()>&)>& step) {
        step(*masks_[0], [] {});
        {
            umbrix::ScopedUndoContext twinUndo(&twinUndo_);
            QBMask& twin = *masks_[1];
            step(twin, [&twin] { runSynchronouslyOnImageProcessingQueue([&] { twin.committedBytes(); }); });
        }
        main_.runOnce();
    }
    umbrix::UndoManager& twinUndo() { return twinUndo_; }

    // The shown, committed and session bytes, read without touching the mask.
    struct State {
        Bytes shown, committed, session;
        bool operator==(const State&) const = default;
    };
    static State read(QBMask& m) {
        State s;
        s.shown = readBytes(m.data(), m);
        auto c = m.copy();
        s.committed = readBytes(c->committedBytes(), *c);
        runSynchronouslyOnImageProcessingQueue([&] { c->setGradientMode(true); });
        s.session = readBytes(c->data(), *c);
        return s;
    }
    void expectSame(const char* what) {
        const State a = read(*masks_[0]), b = read(*masks_[1]);
        EXPECT_TRUE(a == b) << what;
        EXPECT_EQ(a.shown, a.committed) << what;
    }

private:
    umbrix::ManualMainQueue& main_;
    umbrix::UndoManager twinUndo_;
    std::array<std::shared_ptr<QBMask>, 2> masks_;
};

TEST_F(QBMaskStrokeTest, CommitsCopyOnlyWhatChangedAndUndoRestoresEveryByte) {
    MaskTwins twins(main);
    auto dabs = [&](QBMask& m, const std::vector<Point>& points, double r) {
        for (Point p : points) m.updateAtRelativePointWithRadius(pixelPoint(m, p.x, p.y), relativeRadius(m, r), 0.8);
    };
    // A stroke with the twin's whole-mask marks before the opening and the commit.
    auto stroke = [&](std::vector<Point> points, double r, bool erase = false) {
        twins.both([&](QBMask& m, const std::function<void()>& whole) {
            m.setEraseMode(erase);
            whole();
            m.beginGrouping();
            dabs(m, points, r);
            whole();
            m.endGrouping();
        });
    };
    Bytes pattern(96 * 64);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t((i * 13) % 180);
    twins.both([&](QBMask& m, const std::function<void()>&) { m.setUndoData(pattern, {0, 0, 96, 64}); });
    stroke({{50, 5}}, 3);
    // Bytes written straight into the committed mask outside a change count
    // everywhere at the next opening.
    twins.both([&](QBMask& m, const std::function<void()>&) {
        runSynchronouslyOnImageProcessingQueue([&] { std::memset(m.committedBytes() + 96 * 2, 99, 96); });
        m.beginGrouping();
        dabs(m, {{50, 8}}, 3);
        m.endGrouping();
    });
    twins.expectSame("after a write into the committed mask");
    undo.removeAllActions();
    twins.twinUndo().removeAllActions();

    std::vector<Bytes> history{shown(twins.mask())};
    auto record = [&](const char* what) {
        twins.expectSame(what);
        history.push_back(shown(twins.mask()));
    };
    stroke({{10, 10}, {30, 20}}, 6);
    record("paint");
    stroke({{20, 15}, {25, 40}}, 5, true);
    record("erase");
    // A dab outside any change, then a stroke elsewhere: the stray dab's
    // bytes leave the session only at that commit.
    twins.both([&](QBMask& m, const std::function<void()>&) { dabs(m, {{80, 50}}, 4); });
    stroke({{60, 10}}, 7);
    record("after a dab outside a change");
    twins.both([&](QBMask& m, const std::function<void()>&) {
        m.generateGradientAtRelativePoint({0.5, 0.5}, 0.4, 0.2, 1.0);
        m.discardGradient();
    });
    stroke({{40, 40}, {45, 45}}, 4);
    record("after a dropped gradient");
    twins.both([&](QBMask& m, const std::function<void()>&) {
        m.generateGradientAtRelativePoint({0.3, 0.6}, 1.0, 0.1, 0.7);
        m.applyGradient();
    });
    record("gradient");
    stroke({{70, 30}}, 9);
    record("after a gradient");
    twins.both([&](QBMask& m, const std::function<void()>&) { m.invert(); });
    record("inverted");
    stroke({{5, 60}, {90, 60}}, 3);
    record("across after an inversion");

    // Undo walks back through every recorded state, byte for byte, and redo forward.
    for (std::size_t i = history.size() - 1; i-- > 0;) {
        ASSERT_TRUE(undo.canUndo()) << i;
        undo.undo();
        endTurn();
        EXPECT_EQ(shown(twins.mask()), history[i]) << "undo to " << i;
    }
    for (std::size_t i = 1; i < history.size(); ++i) {
        undo.redo();
        endTurn();
        EXPECT_EQ(shown(twins.mask()), history[i]) << "redo to " << i;
    }
}
