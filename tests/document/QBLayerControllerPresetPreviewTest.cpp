// Preset previews of the layer stack: the crop they show, which layer's copy
// they render, presets written one after the other onto the one preview
// layer, the cached layer's life, and the answer when no preview can be made.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBPresetSource.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/UndoContext.h"

#include "LayerStackTestFixture.h"

namespace {

using Image = std::shared_ptr<QBImage>;
using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

constexpr const char* kExposure = "QBExposureEffect_Exposure";
constexpr const char* kGrain = "QBGrainEffect_Amount";

// A colourful picture: hue changes across, brightness down.
Image picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            p[0] = 1;
            p[1] = 0.1f + 0.8f * fx;
            p[2] = 0.2f + 0.6f * fy;
            p[3] = 0.9f - 0.7f * fx * fy;
        }
    return img;
}

bool samePixels(const Image& a, const Image& b) {
    return a && b && a->imageWidth() == b->imageWidth() && a->imageHeight() == b->imageHeight() &&
           std::memcmp(a->data(), b->data(), a->dataSize()) == 0;
}

class FakePreset : public QBPresetSource {
public:
    explicit FakePreset(QBPresetParameters p) : _parameters(std::make_shared<QBPresetParameters>(std::move(p))) {}
    std::shared_ptr<const QBPresetParameters> parameters() const override { return _parameters; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> _parameters;
};

// A preset storing each (group, parameter identifier, value); the stored
// parameter is a copy of `model`'s parameter (the default layer's when
// `model` is empty), so an identifier of its own can stand for one the group
// does not have.
std::shared_ptr<FakePreset> preset(std::vector<std::tuple<std::string, std::string, float>> entries,
                                   const char* model = nullptr) {
    auto layer = QBLayer::velmoraLayer();
    QBPresetParameters p;
    for (auto& [group, id, value] : entries) {
        auto stored = layer->parameterWithIdentifier(model ? model : id.c_str())->copy();
        stored->setValue(value);
        p[group][id] = stored;
    }
    return std::make_shared<FakePreset>(std::move(p));
}

// Finds one face, given in pixels of the thumbnail (origin top left).
class OneFace : public QBFaceDetector {
public:
    explicit OneFace(Rect face) : _face(face) {}
    std::optional<Rect> firstFace(const QBImage&) override { return _face; }

private:
    Rect _face;
};

class QBLayerControllerPresetPreviewTest : public umbrix::test::LayerStackTest {
protected:
    void TearDown() override {
        settle();
        LayerStackTest::TearDown();
    }
    // `count` layers over a 96 x 64 picture, previews of 20 x 20, the top
    // layer active; no undo step left.
    std::shared_ptr<QBLayerController> make(std::size_t count, std::shared_ptr<QBFaceDetector> faces = nullptr) {
        auto c = QBLayerController::create();
        if (faces) c->setFaceDetector(std::move(faces));
        c->setImage(picture(96, 64));
        while (c->layerCount() < count) c->addLayerAboveLayer(c->layers().back());
        QBLayerCoordinator::activateLayer(c->layers().back());
        c->setPresetPreviewSize({20, 20});
        quiet();
        return c;
    }
    void quiet() {
        settle();
        undo.removeAllActions();
    }
    // One preview answered through the main queue.
    Image thumbnail(QBLayerController& c, const std::shared_ptr<const QBPresetSource>& p) {
        bool answered = false;
        Image result, second = QBImage::createWithSize(1, 1);
        c.getThumbnailPreviewForPreset(p, [&](Image i, Image s) {
            result = std::move(i);
            second = std::move(s);
            answered = true;
        });
        EXPECT_FALSE(answered) << "a preview is answered on a later main-loop turn";
        main.runUntil([&] { return answered; }, std::chrono::seconds(60));
        EXPECT_TRUE(answered);
        EXPECT_EQ(second, nullptr);
        return result;
    }
    // The canvas's preview of `rect` shown at `size` (layers up to the active one).
    Image canvasPreview(QBLayerController& c, Rect rect, Size size) {
        c.setProcessRect(rect, size);
        settle();
        bool answered = false;
        Image result;
        c.getOutputImages([&](Image i, Image) {
            result = std::move(i);
            answered = true;
        });
        main.runUntil([&] { return answered; }, std::chrono::seconds(60));
        return result;
    }
    static float value(QBLayer& layer, const char* id) { return layer.parameterWithIdentifier(id)->value(); }
};

TEST(QBLayerControllerPresetPreviewCrop, RectangleTable) {
    struct Row {
        Size source, preview;
        Point face;
        Rect expected;
    };
    const Row rows[] = {
        // Centred square of a landscape picture.
        {{3000, 2000}, {200, 200}, {}, {500, 0, 2000, 2000}},
        // Moved right by round(0.4 x 2999) = 1200, pushed back against W - 1;
        // y = -1 after the push stays 0.
        {{3000, 2000}, {200, 200}, {0.9, 0.5}, {999, 0, 2000, 2000}},
        // Moved left past the edge: pushed back to 0.
        {{3000, 2000}, {200, 200}, {0.1, 0.5}, {0, 0, 2000, 2000}},
        // The preview's own shape: the whole picture, and a face cannot move it.
        {{3000, 2000}, {300, 200}, {}, {0, 0, 3000, 2000}},
        {{3000, 2000}, {300, 200}, {0.9, 0.9}, {0, 0, 3000, 2000}},
        // A portrait picture with a wide preview: ch = round(666.67) = 667,
        // y = round(1166.5) = 1167 (halves away from zero).
        {{2000, 3000}, {300, 100}, {}, {0, 1167, 2000, 667}},
        // ... moved down by round(-0.3 x 2999) = -900, left to 0.
        {{2000, 3000}, {300, 100}, {0.1, 0.2}, {0, 267, 2000, 667}},
        // ... moved up past the top: pushed back against H - 1.
        {{2000, 3000}, {300, 100}, {0.5, 0.95}, {0, 2999 - 667, 2000, 667}},
    };
    for (const Row& r : rows) {
        const Rect got = QBLayerController::presetPreviewCropRect(r.source, r.preview, r.face);
        EXPECT_EQ(got, r.expected) << r.source.width << " x " << r.source.height << " at " << r.preview.width << " x "
                                   << r.preview.height << ", face (" << r.face.x << ", " << r.face.y << "): got ("
                                   << got.minX() << ", " << got.minY() << ", " << got.width() << ", " << got.height()
                                   << ")";
    }
}

TEST_F(QBLayerControllerPresetPreviewTest, ShowsTheCropTheCanvasWouldShowMovedTowardsTheFace) {
    // Without a face: the centred square, rendered as the canvas renders that region.
    auto c = make(1);
    const auto none = preset({});
    const Image plain = thumbnail(*c, none);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->imageWidth(), 20u);
    EXPECT_EQ(plain->imageHeight(), 20u);
    EXPECT_EQ(c->presetPreviewRect(), Rect(16, 0, 64, 64));
    EXPECT_TRUE(samePixels(plain, canvasPreview(*c, {16, 0, 64, 64}, {20, 20})));

    // A face right of the centre (y from the top in the detector's terms):
    // the stack's face point moves the crop.
    auto f = make(1, std::make_shared<OneFace>(Rect(84.4, 30, 4, 4)));
    const Point face = f->preferedFacePoint();
    EXPECT_NEAR(face.x, 0.9, 1e-9);
    EXPECT_NEAR(face.y, 0.5, 1e-9);
    const Image moved = thumbnail(*f, none);
    const Rect rect = f->presetPreviewRect();
    EXPECT_EQ(rect, Rect(31, 0, 64, 64));
    EXPECT_TRUE(samePixels(moved, canvasPreview(*f, rect, {20, 20})));
    EXPECT_FALSE(samePixels(moved, plain));
}

TEST_F(QBLayerControllerPresetPreviewTest, NoLayerPossibleAnswersNoneBeforeTheCallReturns) {
    struct Case {
        const char* what;
        bool noActive, foreignActive, lowerDisabled;
        Size size;
    };
    const Case cases[] = {
        {"no active layer", true, false, false, {20, 20}},
        {"active layer of another stack", false, true, false, {20, 20}},
        {"active and lower layers disabled", false, false, true, {20, 20}},
        {"zero preview size", false, false, false, {0, 0}},
        {"preview side below 1", false, false, false, {0.5, 20}},
    };
    const auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = make(3);
        auto other = make(1);
        const auto list = c->layers();
        QBLayerCoordinator::activateLayer(k.noActive ? nullptr : k.foreignActive ? other->layers()[0] : list[1]);
        if (k.lowerDisabled) {
            list[0]->setEnabled(false);
            list[1]->setEnabled(false);  // layer 2, above the active one, stays on
        }
        c->setPresetPreviewSize(k.size);
        settle();
        int calls = 0;
        Image image = QBImage::createWithSize(1, 1), second = QBImage::createWithSize(1, 1);
        c->getThumbnailPreviewForPreset(soft, [&](Image i, Image s) {
            ++calls;
            image = std::move(i);
            second = std::move(s);
        });
        EXPECT_EQ(calls, 1) << "answered before the call returns";
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(second, nullptr);
        settle();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(c->presetPreviewLayer(), nullptr);
        EXPECT_TRUE(c->presetPreviewRect().isEmpty());
    }
}

TEST_F(QBLayerControllerPresetPreviewTest, ActiveLayerDisabledUsesTheLowerLayersCopy) {
    // Layer 0 darkened at opacity 70, layer 1 (active) brightened at opacity 30.
    auto c = make(2);
    const auto list = c->layers();
    list[0]->parameterWithIdentifier(kExposure)->setValue(-40);
    list[0]->setOpacity(70, false);
    list[1]->parameterWithIdentifier(kExposure)->setValue(60);
    list[1]->setOpacity(30, false);
    list[1]->setEnabled(false);
    quiet();
    const auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});

    const QBLayerRef copy = c->presetPreviewLayer();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, list[0]);
    EXPECT_FLOAT_EQ(value(*copy, kExposure), -40);  // layer 0's values, before any preset
    const Image fromLower = thumbnail(*c, soft);
    EXPECT_FLOAT_EQ(copy->opacity(), 70);  // the preset leaves the layer's opacity
    EXPECT_FLOAT_EQ(value(*copy, kExposure), 30);
    EXPECT_FLOAT_EQ(value(*list[0], kExposure), -40);  // the real layers are untouched
    EXPECT_FALSE(undo.canUndo());

    // The same as a stack of layer 0 alone.
    auto alone = make(1);
    alone->layers()[0]->setOpacity(70, false);
    quiet();
    EXPECT_TRUE(samePixels(fromLower, thumbnail(*alone, soft)));

    // With layer 1 on again, its copy is the top: another picture.
    QBLayerCoordinator::activateLayer(list[1]);
    list[1]->setEnabled(true);
    c->resetPreviewCache();
    settle();
    ASSERT_TRUE(c->presetPreviewLayer());
    EXPECT_FLOAT_EQ(c->presetPreviewLayer()->opacity(), 30);
    EXPECT_FALSE(samePixels(fromLower, thumbnail(*c, soft)));
}

TEST_F(QBLayerControllerPresetPreviewTest, ConsecutivePresetsResetWhatTheLaterOneDoesNotName) {
    auto c = make(1);
    const QBLayerRef real = c->layers()[0];
    real->parameterWithIdentifier(kGrain)->setValue(25);
    real->groupWithIdentifier("QBGlowGroup")->setEnabled(false);
    quiet();
    const auto grainy = preset({{"QBBasicTuneGroup", kExposure, 30}, {"QBGrainGroup", kGrain, 60}});
    const auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});
    // Values for a parameter and a group the layer does not have are ignored.
    const auto softWithStrays = preset({{"QBBasicTuneGroup", kExposure, 30},
                                        {"QBBasicTuneGroup", "QBNoSuchEffect_Amount", 80},
                                        {"QBNoSuchGroup", kGrain, 80}},
                                       kExposure);

    const Image first = thumbnail(*c, grainy);
    const Image second = thumbnail(*c, soft);
    const QBLayerRef copy = c->presetPreviewLayer();
    EXPECT_FLOAT_EQ(value(*copy, kGrain), 0);  // back to its default
    EXPECT_FLOAT_EQ(value(*copy, kExposure), 30);
    for (const QBGroupRef& g : copy->groups()) EXPECT_TRUE(g->enabled()) << g->identifier();
    EXPECT_FALSE(samePixels(first, second));
    EXPECT_TRUE(samePixels(second, thumbnail(*c, softWithStrays)));

    // The same as the later preset rendered first on a fresh stack (made
    // active last, so checked last).
    auto fresh = make(1);
    EXPECT_TRUE(samePixels(second, thumbnail(*fresh, soft)));

    // Nothing of this reached the real layer or the document's undo.
    EXPECT_FLOAT_EQ(value(*real, kGrain), 25);
    EXPECT_FALSE(real->groupWithIdentifier("QBGlowGroup")->enabled());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerControllerPresetPreviewTest, SameSizeKeepsTheCachedLayerAnotherSizeDropsIt) {
    auto c = make(2);
    const QBLayerRef first = c->presetPreviewLayer();
    ASSERT_TRUE(first);
    EXPECT_EQ(c->presetPreviewLayer(), first);
    c->setPresetPreviewSize({20, 20});
    EXPECT_EQ(c->presetPreviewLayer(), first);

    c->setPresetPreviewSize({30, 12});
    EXPECT_EQ(c->presetPreviewSize(), (Size{30, 12}));
    const QBLayerRef second = c->presetPreviewLayer();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    const Image wide = thumbnail(*c, preset({}));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->imageWidth(), 30u);
    EXPECT_EQ(wide->imageHeight(), 12u);

    c->resetPreviewCache();
    EXPECT_TRUE(c->presetPreviewRect().isEmpty());
    EXPECT_NE(c->presetPreviewLayer(), second);
}

TEST_F(QBLayerControllerPresetPreviewTest, ResetPreviewCacheWaitsForAPreviewInProgress) {
    auto c = make(1);
    const QBLayerRef layer = c->presetPreviewLayer();
    ASSERT_TRUE(layer);
    // The render stops in its first group until released.
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    layer->setGroupObservers(
        [&](QBGroup&, const QBImage&) {
            std::unique_lock lock(m);
            if (started) return;
            started = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        },
        nullptr);
    bool answered = false;
    c->getThumbnailPreviewForPreset(preset({{"QBBasicTuneGroup", kExposure, 30}}),
                                    [&](Image i, Image) { answered = bool(i); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    std::atomic<bool> resetReturned{false};
    std::thread resetter([&] {
        c->resetPreviewCache();
        resetReturned = true;
    });
    // The reset is held while the render runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(resetReturned.load());
    EXPECT_EQ(c->presetPreviewLayer(), layer);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    resetter.join();
    // The render had handed its answer to the main queue before the reset returned.
    main.runOnce();
    EXPECT_TRUE(answered);
    EXPECT_NE(c->presetPreviewLayer(), layer);
}

TEST_F(QBLayerControllerPresetPreviewTest, TheRealLayersMasksDoNotReachThePreviews) {
    auto c = make(2);
    const auto list = c->layers();
    list[1]->parameterWithIdentifier(kExposure)->setValue(50);
    quiet();
    const auto hard = preset({{"QBBasicTuneGroup", kExposure, -30}, {"QBGrainGroup", kGrain, 40}});
    const Rect whole{0, 0, 96, 64};
    const Image canvasBefore = canvasPreview(*c, whole, {96, 64});
    const Image before = thumbnail(*c, hard);

    list[1]->mask()->invert();
    list[0]->mask()->invert();
    quiet();
    c->resetPreviewCache();
    // The canvas shows the inverted masks; the previews do not.
    EXPECT_FALSE(samePixels(canvasBefore, canvasPreview(*c, whole, {96, 64})));
    EXPECT_TRUE(samePixels(before, thumbnail(*c, hard)));
    EXPECT_EQ(c->presetPreviewLayer()->currentMask(), nullptr);
}

}  // namespace
