// QBLayer with the real thirteen groups: settings, notifications, archive,
// copies, presets, and drags that must end where a render from nothing ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "document/QBLayer.h"
#include "document/QBMask.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

namespace archive = umbrix::archive;

// Smooth colour gradients with some texture, so every group has work.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            // Dividing by w - 1 and h - 1 makes u and v run from 0 to exactly 1 at the far edges,
            // so both sides must be at least 2. A side of 1 would give 0/0 and fill the picture
            // with NaN.
            const float u = float(x) / float(w - 1), v = float(y) / float(h - 1);
            // The texture term is at most 16/170, about 0.094. The brightest second or fourth
            // channel is therefore 0.9 + 0.094 = 0.994, which keeps the picture below 1.
            const float n = float((x * 131 + y * 71) % 17) / 170.0f;
            p[0] = 1.0f;
            p[1] = 0.1f + 0.8f * u + n;
            p[2] = 0.2f + 0.6f * v;
            p[3] = 0.9f - 0.7f * u * v + n;
        }
    return img;
}

bool samePixels(const QBImage& a, const QBImage& b) {
    // The sizes are compared first, so memcmp never reads past the smaller picture. The 16 is four
    // floats of 4 bytes per pixel. Comparing bits is stricter than comparing floats: 0.0 and -0.0
    // count as different here.
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           std::memcmp(a.data(), b.data(), a.imageWidth() * a.imageHeight() * 16) == 0;
}

// Writes whatever keys it is given under the layer's class name.
class StoredLayer : public archive::Archivable {
public:
    explicit StoredLayer(std::function<void(archive::Encoder&)> keys) : _keys(std::move(keys)) {}
    // Borrowing the layer's class name sends the archive to the reader registered for QBLayer, so
    // a test can hand that reader key sets of its own choosing.
    std::string archiveClassName() const override { return QBLayer::kClassName; }
    void encodeWithCoder(archive::Encoder& coder) const override { _keys(coder); }

private:
    std::function<void(archive::Encoder&)> _keys;
};

// Forged archives take their groups from a default layer, in its order with the final group last.
// A case can then vary another key, or drop the last entry, while the rest of the list stays one
// the reader accepts.
std::vector<archive::Object> defaultGroupObjects() {
    auto layer = QBLayer::velmoraLayer();
    std::vector<archive::Object> groups;
    for (const QBGroupRef& g : layer->groups()) groups.emplace_back(g);
    return groups;
}

struct Recorder : QBChildDelegate {
    std::vector<umbrix::UserInfo> infos;
    void childDidChangeState(QBChild&, const umbrix::UserInfo* info) override {
        // A null info is stored as an empty entry, so the length of infos equals the number of
        // calls. Copying the info keeps it readable after the callback has returned.
        infos.push_back(info ? *info : umbrix::UserInfo{});
    }
    void childDidToggleModifying(QBChild&) override {}
};

class QBLayerTest : public ::testing::Test {
protected:
    // Declaration order matters for these four members: installed refers to main and undoContext
    // to undo. Members are destroyed in reverse, so each scope object goes before the object it
    // points at.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<QBImage> input = picture(96, 64);
    std::shared_ptr<QBImage> thumb = picture(48, 32);

    void SetUp() override { QBLayer::registerArchiveClass(); }

    // The empty block waits its turn on the processing queue, so work queued earlier can post its
    // results to main before runOnce runs them. Swapped around, those results would still be
    // waiting when the test looks at the layer.
    void settle() {
        umbrix::imageProcessingQueue().sync([] {});
        main.runOnce();
    }
    // Gives a layer everything it needs to render, on the queue where rendering also happens. The
    // same input and thumb go to every layer loaded in a test, so two layers with equal settings
    // start from equal pixels. The size and rectangle must match the 96 x 64 fixture picture.
    void load(QBLayer& layer) {
        runSynchronouslyOnImageProcessingQueue([&] {
            layer.prepareForCamData(CamDataDefault());
            layer.setInputImage(input, input->copy(), {96, 64}, {0, 0, 96, 64});
            layer.setThumbnail(thumb, thumb->copy());
        });
    }
    void render(QBLayer& layer, std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail) {
        // Settling first lets a parameter change made just before this call reach the layer before
        // it prepares. The block may capture the output pointers by reference because the call
        // returns after it has run.
        settle();
        runSynchronouslyOnImageProcessingQueue([&] {
            layer.prepareForProcess();
            layer.getOutputImage(image, thumbnail);
        });
    }
    int count(const char* name, const void* sender, const std::function<void()>& action) {
        int n = 0;
        // The observer stays registered while settle runs, so notifications that arrive late
        // through the main queue are counted along with those posted during the action. The token
        // is declared after n and is destroyed before it, so the callback cannot outlive its
        // counter.
        auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
            name, sender, [&](const umbrix::Notification&) { ++n; });
        action();
        settle();
        return n;
    }
    // Returns an empty string when the layer loads, and otherwise the reader's message. A refusal
    // without a message fails the test here, so callers need only compare the result with "". A
    // failure to write the archive is reported separately, before decoding is tried.
    std::string decodeError(const std::function<void(archive::Encoder&)>& keys) {
        auto data = archive::KeyedArchiver::archivedData(archive::Object::instance(std::make_shared<StoredLayer>(keys)));
        EXPECT_TRUE(data) << (data ? "" : data.error().message);
        if (!data) return "not written";
        std::string error;
        auto layer = QBLayer::layerWithData(*data, &error);
        if (layer) return "";
        EXPECT_FALSE(error.empty());
        return error;
    }
};

TEST_F(QBLayerTest, TheDefaultLayerHoldsTheThirteenGroupsInOrder) {
    auto layer = QBLayer::velmoraLayer();
    const std::vector<std::string> expected{
        "QBWhiteBalanceGroup", "QBBasicTuneGroup", "QBStructureAndDetailsGroup", "QBColorFilterGroup",
        "QBCurveGroup",        "QBSplitToningGroup", "QBGlowGroup",             "QBZoomBlurGroup",
        "QBDirtAndScratchesGroup", "QBVignetteGroup", "QBGrainGroup",           "QBPhotoFramesGroup",
        "QBFinalGroup"};
    ASSERT_EQ(layer->groups().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layer->groups()[i]->identifier(), expected[i]);
        EXPECT_EQ(layer->groups()[i]->parent(), layer.get());
    }
    EXPECT_TRUE(layer->enabled());
    EXPECT_FALSE(layer->useOriginalSource());
    EXPECT_EQ(layer->blendMode(), 0);
    EXPECT_EQ(layer->cachePolicy(), 0);
    EXPECT_EQ(layer->opacity(), 100.0f);
    EXPECT_EQ(layer->cachePosition(), QBLayer::Position{});
    const auto& thumbs = layer->thumbnailGroups();
    ASSERT_EQ(thumbs.size(), expected.size());
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
        // The thumbnail chain is a second set of objects matching the main chain index by index.
        // Its groups have no parent, unlike the main ones, which point back to the layer.
        EXPECT_NE(thumbs[i], layer->groups()[i]);
        EXPECT_EQ(thumbs[i]->parent(), nullptr);
    }
}

TEST_F(QBLayerTest, ADragInEachGroupEndsBitEqualToAColdRender) {
    // One slider of each group with one, dragged in three steps.
    struct Drag {
        const char* identifier;
        float steps[3];
    };
    // Twelve sliders cover twelve of the thirteen groups; the curve group has no entry. Several
    // drags change direction or cross zero, such as the vignette going from -30 to -50 to 40, so a
    // stale cache from an earlier step would show.
    const std::vector<Drag> drags{
        {"QBWhiteBalanceEffect_Temperature", {10, 25, 40}},  {"QBExposureEffect_Exposure", {5, 15, 30}},
        {"QBStructureEffect_Clarity", {20, 40, 60}},          {"QBChannelsEffect_Red", {-20, 10, 45}},
        {"QBSplitToningEffect_HighlightsHue", {30, 90, 200}}, {"QBGlowEffect_Amount", {10, 30, 50}},
        {"QBZoomBlurEffect_Amount", {10, 20, 35}},            {"QBDirtAndScratchesEffect_Amount", {10, 40, 70}},
        {"QBVignetteEffect_Amount", {-30, -50, 40}},          {"QBGrainEffect_Amount", {10, 30, 60}},
        {"QBPhotoFramesEffect_FrameSize", {10, 20, 30}},      {"QBFinalEffect_amount", {90, 70, 50}},
    };
    // One layer serves all the drags and nothing is reset between them. When the exposure drag
    // starts, the temperature is still at 40, so later drags run on a chain with more and more
    // groups at work.
    auto layer = QBLayer::velmoraLayer();
    load(*layer);
    std::shared_ptr<QBImage> image, thumbnail;
    // This render comes before the first drag, so even its first step changes a chain that has
    // already been rendered, not a cold one.
    render(*layer, &image, &thumbnail);
    for (const Drag& d : drags) {
        QBParameterRef p = layer->parameterWithIdentifier(d.identifier);
        ASSERT_TRUE(p) << d.identifier;
        for (float v : d.steps) {
            p->setValue(v);
            // Rendering after each step lets caches left by one value meet the next. Only the last
            // result is compared: for the temperature that is the picture at 40, reached through
            // 10 and 25.
            render(*layer, &image, &thumbnail);
        }
        // The copy is taken after the drag and so has the same settings, but it gets its own input
        // and renders from the start. If the dragged layer reused a cache it should have dropped,
        // its bits would differ from this result.
        auto cold = layer->copy();
        ASSERT_TRUE(cold);
        load(*cold);
        std::shared_ptr<QBImage> coldImage, coldThumbnail;
        render(*cold, &coldImage, &coldThumbnail);
        ASSERT_TRUE(image && thumbnail && coldImage && coldThumbnail) << d.identifier;
        EXPECT_TRUE(samePixels(*image, *coldImage)) << d.identifier;
        EXPECT_TRUE(samePixels(*thumbnail, *coldThumbnail)) << d.identifier;
        // The copy shares no cached picture with the layer.
        runSynchronouslyOnImageProcessingQueue([&] {
            std::vector<const QBImage*> mine;
            layer->loopEffects([&](QBEffect& e, QBEffect& t) {
                // Effects without a cached picture are left out of the list. Otherwise two empty
                // caches would compare equal and look like a shared picture.
                if (e.cachedImage()) mine.push_back(e.cachedImage().get());
                if (t.cachedImage()) mine.push_back(t.cachedImage().get());
            });
            cold->loopEffects([&](QBEffect& e, QBEffect& t) {
                for (const QBImage* m : mine) {
                    EXPECT_NE(e.cachedImage().get(), m);
                    EXPECT_NE(t.cachedImage().get(), m);
                }
            });
        });
    }
}

TEST_F(QBLayerTest, OpacityChangesOnlyForANewValueAndUndoes) {
    auto layer = QBLayer::velmoraLayer();
    QBGroup& last = *layer->groups().back();
    last.setEnabled(false);
    settle();
    // Clearing the undo stack after switching the group off makes the canUndo check below speak
    // for setOpacity alone. The group stays off as a probe: a call with the current value of 100
    // must not switch it back on, while a new value must.
    undo.removeAllActions();
    layer->setOpacity(100);  // unchanged
    settle();
    EXPECT_FALSE(last.enabled());
    EXPECT_FALSE(undo.canUndo());

    EXPECT_EQ(count(kQBLayerDidChangeOpacityNotification, layer.get(), [&] { layer->setOpacity(40); }), 1);
    EXPECT_TRUE(last.enabled());
    EXPECT_EQ(layer->opacity(), 40.0f);
    undo.undo();
    settle();
    EXPECT_EQ(layer->opacity(), 100.0f);
    EXPECT_FALSE(last.enabled());  // the switch and the value come back in one step
}

TEST_F(QBLayerTest, BlendModeChangesOnlyForANewModeReachesBothChainsAndUndoes) {
    auto layer = QBLayer::velmoraLayer();
    int observed = 0;
    auto kvo = layer->observe("blendMode", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        // A change is reported in phases; counting the Did phase alone gives one count per change.
        if (phase == umbrix::PropertyNotifier::Phase::Did) ++observed;
    });
    EXPECT_EQ(count(kQBLayerDidChangeBlendModeNotification, layer.get(), [&] { layer->setBlendMode(0, true); }), 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(observed, 0);

    int opacityNotes = 0;
    // This observer is added after the call with the unchanged mode, so its single count belongs
    // to the change to mode 5.
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeOpacityNotification, layer.get(), [&](const umbrix::Notification&) { ++opacityNotes; });
    EXPECT_EQ(count(kQBLayerDidChangeBlendModeNotification, layer.get(), [&] { layer->setBlendMode(5, true); }), 1);
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(opacityNotes, 1);  // the mode pushed into the layer-properties effect
    EXPECT_EQ(layer->finalEffect()->blendMode(), 5);
    // The thumbnail chain has its own final effect, so the mode must be pushed there too. The last
    // thumbnail group has to be a QBFinalGroup, or the cast gives null and the call through it is
    // invalid.
    auto thumbFinal = std::dynamic_pointer_cast<QBFinalGroup>(layer->thumbnailGroups().back())->finalEffect();
    EXPECT_EQ(thumbFinal->blendMode(), 5);
    undo.undo();
    settle();
    EXPECT_EQ(layer->blendMode(), 0);
    EXPECT_EQ(thumbFinal->blendMode(), 0);
    EXPECT_TRUE(undo.canRedo());
}

TEST_F(QBLayerTest, SourceAndEnabledTellTheParent) {
    auto layer = QBLayer::velmoraLayer();
    Recorder parent;
    layer->setParent(&parent);
    // Loading first gives the image context a picture to lose, so the check for an empty cache
    // further down means something.
    load(*layer);
    EXPECT_EQ(count(kQBLayerDidChangeSourceNotification, layer.get(), [&] { layer->setUseOriginalSource(true, true); }),
              1);
    ASSERT_EQ(parent.infos.size(), 1u);
    EXPECT_EQ(parent.infos[0].get<bool>("useOriginalSource"), true);
    runSynchronouslyOnImageProcessingQueue([&] {
        EXPECT_FALSE(layer->imageContext().image());  // the cache was reset
        EXPECT_TRUE(layer->imageContext().usesOriginalSource());
        EXPECT_TRUE(layer->thumbnailContext().usesOriginalSource());
    });
    // The repeated value must not reach the parent: the list grows from one entry to two, not
    // three, across these two calls.
    layer->setEnabled(true);  // unchanged
    layer->setEnabled(false);
    ASSERT_EQ(parent.infos.size(), 2u);
    EXPECT_EQ(parent.infos[1].get<bool>("enabled"), false);
    // A single undo has to bring back the source, although setEnabled was called after it.
    undo.undo();
    EXPECT_FALSE(layer->useOriginalSource());
    // The recorder is declared after the layer and is destroyed first. Without this reset the
    // layer would hold a dangling parent pointer during its own destruction.
    layer->setParent(nullptr);
}

TEST_F(QBLayerTest, MaskIsMadeAtTheOriginalSizeAndReplacedWithUndo) {
    auto layer = QBLayer::velmoraLayer();
    EXPECT_FALSE(layer->mask());  // no size yet
    layer->configureWithSize({96, 64});
    auto first = layer->mask();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 96u);
    // The mask is made on the first request once a size is known. Later requests must return the
    // same object, which is also the one the image context holds.
    EXPECT_EQ(layer->mask(), first);
    runSynchronouslyOnImageProcessingQueue([&] { EXPECT_EQ(layer->imageContext().mask(), first); });

    auto second = QBMask::create({96, 64});
    layer->setMask(second);
    settle();
    EXPECT_EQ(layer->mask(), second);
    // Position 12 is the zero-based index of the last of the thirteen groups, the final one. A new
    // mask therefore marks the chain as changed from compositing onwards, not from the groups
    // before it.
    EXPECT_EQ(layer->lastChangedPosition(), (QBLayer::Position{12, 0}));
    undo.undo();
    settle();
    EXPECT_EQ(layer->mask(), first);

    // A mask change re-composites, with the stroke's rectangle recorded.
    EXPECT_EQ(count(kQBLayerDidChangeOpacityNotification, layer.get(),
                    [&] {
                        // The sender must be first: the undo above made it the layer's current
                        // mask again.
                        umbrix::NotificationCenter::defaultCenter().post(QBMaskDidChangeNotification, first.get(),
                                                                         {{"rect", umbrix::Rect{1, 2, 3, 4}}});
                    }),
              1);
    EXPECT_EQ(layer->lastChangedRect(), (umbrix::Rect{1, 2, 3, 4}));

    layer->configureWithSize({48, 32});
    auto third = layer->mask();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->width(), 48u);
    EXPECT_NE(third, first);
}

TEST_F(QBLayerTest, PresetValuesApplyAndNoPresetRecompositesOnly) {
    auto layer = QBLayer::velmoraLayer();
    layer->parameterWithIdentifier("QBGlowEffect_Amount")->setValue(30);
    layer->groupWithIdentifier("QBGrainGroup")->setEnabled(false);
    settle();

    // A null preset leaves the values alone: the glow stays at 30 and just the final group, index
    // 12, is marked as changed.
    layer->activateParameters(nullptr);
    settle();
    EXPECT_EQ(layer->lastChangedPosition(), (QBLayer::Position{12, 0}));
    EXPECT_EQ(layer->parameterWithIdentifier("QBGlowEffect_Amount")->value(), 30.0f);

    QBPresetParameters preset;
    // The parameter is copied before it is set to 25. Setting the layer's own parameter would make
    // the later check pass without the preset having been applied.
    auto stored = layer->parameterWithIdentifier("QBExposureEffect_Exposure")->copy();
    stored->setValue(25);
    preset["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = stored;
    layer->activateParameters(&preset);
    settle();
    EXPECT_EQ(layer->parameterWithIdentifier("QBExposureEffect_Exposure")->value(), 25.0f);
    // A preset describes the whole look, not a set of changes. The glow is missing from it and
    // falls from 30 to 0, and the grain group, also missing, is switched on again. One undo then
    // restores both slider values.
    EXPECT_EQ(layer->parameterWithIdentifier("QBGlowEffect_Amount")->value(), 0.0f);  // not in the preset
    EXPECT_TRUE(layer->groupWithIdentifier("QBGrainGroup")->enabled());
    EXPECT_EQ(layer->opacity(), 100.0f);
    undo.undo();
    settle();
    EXPECT_EQ(layer->parameterWithIdentifier("QBGlowEffect_Amount")->value(), 30.0f);
    EXPECT_EQ(layer->parameterWithIdentifier("QBExposureEffect_Exposure")->value(), 0.0f);
}

TEST_F(QBLayerTest, ArchiveKeepsTheSettingsAndDefaultsWhatIsAbsent) {
    auto layer = QBLayer::velmoraLayer();
    layer->setName("Layer 2");
    layer->setEnabled(false);
    layer->setUseOriginalSource(true);
    layer->setBlendMode(7);
    layer->parameterWithIdentifier("QBGrainEffect_Amount")->setValue(33);
    layer->configureWithSize({40, 30});
    auto mask = layer->mask();
    // Byte 5 is column 5 of the first row of the 40-wide mask. Writing it directly marks the mask,
    // so finding 9 after decoding shows that the stored bytes came back and not a newly made mask.
    runSynchronouslyOnImageProcessingQueue([&] { mask->committedBytes()[5] = 9; });
    settle();
    auto data = layer->archivedData();
    ASSERT_TRUE(data);
    std::string error;
    auto back = QBLayer::layerWithData(*data, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->name(), std::optional<std::string>("Layer 2"));
    EXPECT_FALSE(back->enabled());
    EXPECT_TRUE(back->useOriginalSource());
    EXPECT_EQ(back->blendMode(), 7);
    EXPECT_EQ(back->finalEffect()->blendMode(), 7);
    EXPECT_EQ(back->parameterWithIdentifier("QBGrainEffect_Amount")->value(), 33.0f);
    EXPECT_EQ(back->originalSize(), (umbrix::Size{40, 30}));
    // This asks for currentMask because mask() makes one on demand when a size is known, which
    // could hide a mask lost from the archive.
    ASSERT_TRUE(back->currentMask());
    EXPECT_EQ(back->currentMask()->committedBytes()[5], 9);

    // Absent keys: enabled, mode 0, the layer below as source, no mask.
    std::vector<archive::Object> groups = defaultGroupObjects();
    auto bare = archive::KeyedArchiver::archivedData(archive::Object::instance(std::make_shared<StoredLayer>(
        [&](archive::Encoder& c) { c.encodeArray(groups, "_groups"); })));
    ASSERT_TRUE(bare);
    auto fresh = QBLayer::layerWithData(*bare, &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_TRUE(fresh->enabled());
    EXPECT_EQ(fresh->blendMode(), 0);
    EXPECT_FALSE(fresh->useOriginalSource());
    EXPECT_FALSE(fresh->name());
    // Even mask() gives null here: the archive stored no size, so there is nothing to make one
    // from.
    EXPECT_FALSE(fresh->mask());
}

TEST_F(QBLayerTest, StoredLayersThatCannotBeRunAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(archive::Encoder&)> keys;
    };
    std::vector<archive::Object> full = defaultGroupObjects();
    std::vector<archive::Object> noFinal(full.begin(), full.end() - 1);
    // The size and mask cases all store the full group list, so a refusal has to come from the key
    // being tested. The mask of another size differs in width alone, 20 against 40, with equal
    // heights.
    const std::vector<Case> cases{
        {"no groups", [](archive::Encoder&) {}},
        {"no final group", [&](archive::Encoder& c) { c.encodeArray(noFinal, "_groups"); }},
        {"NaN size",
         [&](archive::Encoder& c) {
             c.encodeArray(full, "_groups");
             // The size is stored as plain text, which leaves it to the reader to turn down a
             // width that is not a number.
             c.encodeString("{nan, 10}", "_originalSize");
             (void)nan;
         }},
        {"huge size",
         [&](archive::Encoder& c) {
             c.encodeArray(full, "_groups");
             c.encodeSize({1e7, 1e7}, "_originalSize");
         }},
        {"negative size",
         [&](archive::Encoder& c) {
             c.encodeArray(full, "_groups");
             c.encodeSize({-5, 10}, "_originalSize");
         }},
        {"a mask of another size",
         [&](archive::Encoder& c) {
             c.encodeArray(full, "_groups");
             c.encodeSize({40, 30}, "_originalSize");
             c.encodeObject(archive::Object(QBMask::create({20, 30})), "_mask");
         }},
        {"a mask without a size",
         [&](archive::Encoder& c) {
             c.encodeArray(full, "_groups");
             c.encodeObject(archive::Object(QBMask::create({20, 30})), "_mask");
         }},
        {"a group list holding something else",
         [&](archive::Encoder& c) {
             // The entry is a string that spells a group's class name. The reader must go by the
             // kind of object and not accept the text as a group.
             c.encodeArray({archive::Object::string("QBFinalGroup")}, "_groups");
         }},
    };
    for (const Case& c : cases) EXPECT_NE(decodeError(c.keys), "") << c.what;
}

TEST_F(QBLayerTest, OlderChainFilesLoadAsLayers) {
    // The root is a plain dictionary, not an instance of the layer class, with the same key names.
    // The result must still be a complete layer, with the mode passed on to the final effect and
    // the groups' parent set.
    archive::Dictionary root;
    root.set("_groups", archive::Object::array(defaultGroupObjects()));
    root.set("_blendMode", archive::Object::number(archive::Number(std::int64_t(3))));
    auto data = archive::KeyedArchiver::archivedData(archive::Object::dictionary(root));
    ASSERT_TRUE(data);
    std::string error;
    auto layer = QBLayer::layerWithData(*data, &error);
    ASSERT_TRUE(layer) << error;
    EXPECT_EQ(layer->blendMode(), 3);
    EXPECT_EQ(layer->finalEffect()->blendMode(), 3);
    EXPECT_EQ(layer->groups().back()->parent(), layer.get());

    std::string junk = "not an archive";
    EXPECT_FALSE(QBLayer::layerWithData(archive::Data(junk.begin(), junk.end()), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
