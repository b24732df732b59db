// The layer's effect-chain cache, with effects that count their runs and tag
// their output, so every rule of the cache shows in counts and pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/QBLayer.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

// Adds value/100 + tag to every colour lane: the output depends on the input,
// the value and which effect ran, so a wrong restart or a stale cache shows.
template <bool Bypassable, int Tag>
class CountingEffect : public QBEffect {
public:
    static std::string className() { return "LayerCacheTestEffect" + std::to_string(Tag); }
    std::string archiveClassName() const override { return className(); }
    QBParameterList defaultParameters() override {
        return {QBParameter::parameterWithName("Value", 0, 100, 0, className() + "_Value")};
    }
    // EffectB0 is the one effect built with false here, so it runs even at its default value; the
    // others drop out of a cached render while their value is 0.
    bool bypassOnDefaultParametersForCamData(const CamData&) override { return Bypassable; }
    void processImage(const std::shared_ptr<QBImage>& in, const std::shared_ptr<QBImage>& out,
                      const std::shared_ptr<QBImage>&, QBPreprocessor*) override {
        // Counts image and thumbnail passes alike, so a test compares counts before and after a
        // render instead of expecting a fixed total.
        ++runs;
        // EffectA1 at 20 adds 0.2 + 0.002 = 0.202, so an input of 0.5 becomes 0.375 + 0.202 =
        // 0.577. At its default an effect still scales by 0.75 and adds its tag, which is how a
        // bypassed effect can be told from one that ran.
        const float add = parameters()[0]->value() / 100.0f + float(Tag) * 0.001f;
        const float* s = in->data();
        float* d = out->data();
        const std::size_t n = in->imageWidth() * in->imageHeight();
        for (std::size_t i = 0; i < n; ++i) {
            // The first lane is carried over unscaled. Every lane is read before the same index is
            // written, so the loop also works when in and out are the same image.
            d[4 * i] = s[4 * i];
            for (int c = 1; c < 4; ++c) d[4 * i + c] = s[4 * i + c] * 0.75f + add;
        }
    }
    int runs = 0;
};

// kClassName has to spell the same string that className() builds from the tag: tag 3 gives
// LayerCacheTestEffect3 in both places. A tag used twice would make two effects share a registered
// name and a parameter key.
#define COUNTING(NAME, BYPASS, TAG)                                           \
    class NAME : public CountingEffect<BYPASS, TAG> {                         \
    public:                                                                   \
        static constexpr const char* kClassName = "LayerCacheTestEffect" #TAG; \
    };                                                                        \
    QB_REGISTER_EFFECT(NAME)

// The tags run from 1 to 6 without repeats, so two effects at equal values still leave different
// pixels. The flag is false for EffectB0 alone.
COUNTING(EffectA0, true, 1)
COUNTING(EffectA1, true, 2)
COUNTING(EffectA2, true, 3)
COUNTING(EffectB0, false, 4)
COUNTING(EffectB1, true, 5)
COUNTING(EffectC0, true, 6)

class GroupA : public QBGroup {
public:
    static constexpr const char* kClassName = "LayerCacheTestGroupA";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "A"; }
    // The order here is the order of processing, and the index pairs in named() rely on it:
    // EffectA1 has to stay at position 1 of this group.
    std::vector<QBEffectRef> defaultEffects() const override {
        return {std::make_shared<EffectA0>(), std::make_shared<EffectA1>(), std::make_shared<EffectA2>()};
    }
};
// Mixes an effect that cannot be bypassed with one that can, so the group has work to do even when
// both values are at their defaults.
class GroupB : public QBGroup {
public:
    static constexpr const char* kClassName = "LayerCacheTestGroupB";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "B"; }
    std::vector<QBEffectRef> defaultEffects() const override {
        return {std::make_shared<EffectB0>(), std::make_shared<EffectB1>()};
    }
};
// Its single effect can be bypassed and starts at its default, so the group takes no part in the
// chain until a test changes that value.
class GroupC : public QBGroup {
public:
    static constexpr const char* kClassName = "LayerCacheTestGroupC";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "C"; }
    std::vector<QBEffectRef> defaultEffects() const override { return {std::make_shared<EffectC0>()}; }
};
// SetUp asks the registry for groups by kClassName, so the three have to be registered before any
// test body runs.
QB_REGISTER_GROUP(GroupA)
QB_REGISTER_GROUP(GroupB)
QB_REGISTER_GROUP(GroupC)

std::shared_ptr<QBImage> patternImage(std::size_t w, std::size_t h, float seed) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = 1.0f;
        // For pixel 1, lane 1 this is (7 + 13) % 97 = 20, so 20 / 97 = 0.206 times the seed. The
        // remainder stays below 97, so values stay below the seed, and neighbouring pixels differ
        // enough for a shifted result to show.
        for (int c = 1; c < 4; ++c) p[4 * i + c] = float((i * 7 + std::size_t(c) * 13) % 97) / 97.0f * seed;
    }
    return img;
}

bool samePixels(const QBImage& a, const QBImage& b) {
    // The size test comes first, and && stops there on a mismatch, so memcmp does not read past
    // the smaller image. Sixteen bytes are the four floats of a pixel; the comparison is bit for
    // bit, without a tolerance.
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           std::memcmp(a.data(), b.data(), a.imageWidth() * a.imageHeight() * 16) == 0;
}

// Records what reaches the layer's parent.
struct ParentRecorder : QBChildDelegate {
    int reports = 0;
    std::vector<umbrix::UserInfo> infos;
    void childDidChangeState(QBChild&, const umbrix::UserInfo* info) override {
        ++reports;
        // A report without info is stored as an empty UserInfo, which keeps infos as long as
        // reports and lets an index stand for the same report in both.
        infos.push_back(info ? *info : umbrix::UserInfo{});
    }
    void childDidToggleModifying(QBChild&) override {}
};

class QBLayerCacheTest : public ::testing::Test {
public:  // the step table's edits reach the fixture through a reference
    // The order of these members matters: installed refers to main and undoContext to undo, so the
    // objects they point at are declared first and destroyed later.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    ParentRecorder parent;
    std::shared_ptr<QBLayer> layer;
    std::shared_ptr<QBImage> input = patternImage(24, 16, 1.0f);
    // Half the size of the input and a different seed, so a thumbnail mixed up with the image
    // cannot pass as equal.
    std::shared_ptr<QBImage> thumb = patternImage(12, 8, 0.9f);

    void SetUp() override {
        auto& registry = QBEffectRegistry::shared();
        // The final group goes last, at index 3, where the opacity test looks for it. Groups A, B
        // and C take the indices 0 to 2 that named() uses.
        layer = QBLayer::initWithGroups({registry.makeGroup(GroupA::kClassName), registry.makeGroup(GroupB::kClassName),
                                         registry.makeGroup(GroupC::kClassName),
                                         registry.makeGroup(QBFinalGroup::kClassName)});
        layer->setParent(&parent);
        // Only A0 and A1 get changed values. A2, B1 and C0 stay at 0 and can be bypassed, which is
        // why the first render is expected to run just A0, A1, B0 and the final group.
        value("EffectA0", 10);
        value("EffectA1", 20);
        settle();
        // Inputs are handed over on the image processing queue, where the renders run too.
        // coldRender repeats these calls in the same order, so both layers start from equal
        // inputs.
        runSynchronouslyOnImageProcessingQueue([&] {
            layer->prepareForCamData(CamDataDefault());
            layer->setInputImage(input, input->copy(), {24, 16}, {0, 0, 24, 16});
            layer->setThumbnail(thumb, thumb->copy());
        });
    }
    // The layer was given the address of a fixture member, so that link is cut while the member
    // still exists.
    void TearDown() override { layer->setParent(nullptr); }

    QBEffect& effect(std::size_t g, std::size_t i) { return *layer->groups()[g]->effects()[i]; }
    QBEffect& named(const std::string& which) {
        // The pair is group index, then effect index: EffectB1 is effect 1 of group 1. A name not
        // in the table makes at() throw instead of editing the wrong effect.
        static const std::map<std::string, std::pair<int, int>> places{
            {"EffectA0", {0, 0}}, {"EffectA1", {0, 1}}, {"EffectA2", {0, 2}},
            {"EffectB0", {1, 0}}, {"EffectB1", {1, 1}}, {"EffectC0", {2, 0}}};
        const auto [g, i] = places.at(which);
        return effect(std::size_t(g), std::size_t(i));
    }
    void value(const std::string& which, float v) { named(which).parameters()[0]->setValue(v); }
    // Lets the queued change reports run, then one main-queue turn.
    void settle() {
        // The empty block returns after the work queued ahead of it. The main-queue turn has to
        // follow, since a turn taken first would miss what those reports post to the main queue.
        umbrix::imageProcessingQueue().sync([] {});
        main.runOnce();
    }
    // The map sorts by name, and A0 to C0 sort in the order of the chain. The lists render()
    // answers can therefore be compared directly with the expected ones.
    std::map<std::string, int> runs() {
        std::map<std::string, int> r;
        for (const char* n : {"EffectA0", "EffectA1", "EffectA2", "EffectB0", "EffectB1", "EffectC0"}) {
            auto& e = named(n);
            int count = 0;
// Every tag gives CountingEffect a separate instantiation, so there is no common base that holds
// runs, and the type has to be found by casting. One cast fits per effect; the others yield null
// and leave count as it is.
#define COUNT_OF(T) \
    if (auto* t = dynamic_cast<T*>(&e)) count = t->runs;
            COUNT_OF(EffectA0) COUNT_OF(EffectA1) COUNT_OF(EffectA2) COUNT_OF(EffectB0) COUNT_OF(EffectB1)
            COUNT_OF(EffectC0)
#undef COUNT_OF
            r[n] = count;
        }
        return r;
    }
    // One incremental render; answers which effects ran (count > 0), the
    // image and the thumbnail.
    std::vector<std::string> render(std::shared_ptr<QBImage>* image = nullptr,
                                    std::shared_ptr<QBImage>* thumbnail = nullptr) {
        // Settling first lets the layer learn of an edit made just before, and keeps pending
        // reports out of the render being measured.
        settle();
        const auto before = runs();
        // The layer's own counter also covers the effects of the final group, which have no runs
        // field to read.
        const std::uint64_t finalBefore = layer->effectRunCount();
        std::shared_ptr<QBImage> img, th;
        runSynchronouslyOnImageProcessingQueue([&] {
            layer->prepareForProcess();
            layer->getOutputImage(&img, &th);
        });
        if (image) *image = img;
        if (thumbnail) *thumbnail = th;
        const auto after = runs();
        std::vector<std::string> ran;
        int fakes = 0;
        for (const auto& [n, c] : after)
            if (c > before.at(n)) {
                ran.push_back(n);
                fakes += c - before.at(n);
            }
        // What the layer counted beyond the test effects belongs to the final group. If the test
        // effects ran 4 times in sum and the layer counted 5, the extra run adds "Final"; equal
        // numbers leave it out.
        if (layer->effectRunCount() - finalBefore > std::uint64_t(fakes)) ran.push_back("Final");
        return ran;
    }
    // The same inputs through a copy of the layer, from nothing.
    void coldRender(std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail) {
        // The copy takes over the current values, switches and opacity but has to compute its
        // images anew, so it serves as the reference for what the cached layer shows.
        auto cold = layer->copy();
        ASSERT_TRUE(cold);
        runSynchronouslyOnImageProcessingQueue([&] {
            cold->prepareForCamData(CamDataDefault());
            cold->setInputImage(input, input->copy(), {24, 16}, {0, 0, 24, 16});
            cold->setThumbnail(thumb, thumb->copy());
            cold->prepareForProcess();
            cold->getOutputImage(image, thumbnail);
        });
    }
};

using Ran = std::vector<std::string>;

TEST_F(QBLayerCacheTest, RestartsFromTheChangedEffectAndKeepsWhatIsStillValid) {
    // Each step: an edit (or none), then which effects one render runs.
    struct Step {
        const char* what;
        std::function<void(QBLayerCacheTest&)> edit;
        Ran ran;
    };
    // The steps build on one another, so their order matters: each starts from the values and kept
    // images the earlier ones left. B0 runs in the steady state while group B is all default; once
    // B1 is set to 40 the group keeps an image, and B0 is absent from the later EffectC0 and
    // opacity steps.
    const std::vector<Step> steps{
        {"first render: the changed and unskippable effects", nullptr, {"EffectA0", "EffectA1", "EffectB0", "Final"}},
        {"steady state: only the unskippable effect of a group without a kept image", nullptr, {"EffectB0"}},
        {"drag of effect 2 reruns from it", [](auto& t) { t.value("EffectA2", 5); },
         {"EffectA2", "EffectB0", "Final"}},
        {"next drag step, same", [](auto& t) { t.value("EffectA2", 6); }, {"EffectA2", "EffectB0", "Final"}},
        {"first step of a drag of effect 1 has no kept input yet",
         [](auto& t) { t.value("EffectA1", 30); }, {"EffectA0", "EffectA1", "EffectA2", "EffectB0", "Final"}},
        {"later steps restart at effect 1", [](auto& t) { t.value("EffectA1", 31); },
         {"EffectA1", "EffectA2", "EffectB0", "Final"}},
        {"a change at effect 0 reruns the group", [](auto& t) { t.value("EffectA0", 11); },
         {"EffectA0", "EffectA1", "EffectA2", "EffectB0", "Final"}},
        {"a change in a later group leaves the earlier ones alone", [](auto& t) { t.value("EffectB1", 40); },
         {"EffectB0", "EffectB1", "Final"}},
        {"the group switched off: later groups rerun from its input",
         [](auto& t) { t.layer->groups()[0]->setEnabled(false); }, {"EffectB0", "EffectB1", "Final"}},
        {"switched on again: its kept image is still good", [](auto& t) { t.layer->groups()[0]->setEnabled(true); },
         {"EffectB0", "EffectB1", "Final"}},
        {"a group with a changed value joins the chain", [](auto& t) { t.value("EffectC0", 50); },
         {"EffectC0", "Final"}},
        {"opacity re-composites only", [](auto& t) { t.layer->setOpacity(50, false); }, {"Final"}},
        {"steady state again: every group adopts its kept image", nullptr, {}},
    };
    for (const Step& step : steps) {
        if (step.edit) step.edit(*this);
        // This render is the one whose runs are counted. The one below follows without an edit, so
        // its pixels also test what a repeated render takes from the cache.
        EXPECT_EQ(render(), step.ran) << step.what;
        std::shared_ptr<QBImage> warm, warmThumb, cold, coldThumb;
        // The cached result equals a render from nothing (image and thumbnail).
        settle();
        runSynchronouslyOnImageProcessingQueue([&] {
            layer->prepareForProcess();
            layer->getOutputImage(&warm, &warmThumb);
        });
        coldRender(&cold, &coldThumb);
        ASSERT_TRUE(warm && cold && warmThumb && coldThumb) << step.what;
        EXPECT_TRUE(samePixels(*warm, *cold)) << step.what;
        EXPECT_TRUE(samePixels(*warmThumb, *coldThumb)) << step.what;
    }
}

TEST_F(QBLayerCacheTest, ToggleOfAnAllDefaultGroupPostsTheLayerStateButTellsNobody) {
    // Clears what SetUp left pending, so both counters start from a quiet layer.
    settle();
    int states = 0;
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeStateNotification, layer.get(), [&](const umbrix::Notification&) { ++states; });
    // The recorder has been attached since SetUp and may already hold reports, so the test looks
    // at the difference.
    const int before = parent.reports;
    layer->groups()[2]->setEnabled(false);  // group C: every effect at its default
    settle();
    EXPECT_EQ(states, 1);
    EXPECT_EQ(parent.reports, before);
    // The position names group 2 and no effect, because the switch belongs to the group itself.
    EXPECT_EQ(layer->lastChangedPosition(), (QBLayer::Position{2, QBLayer::kNone}));

    layer->groups()[0]->setEnabled(false);  // group A holds changed values: the stack hears of it
    settle();
    EXPECT_EQ(states, 2);
    EXPECT_EQ(parent.reports, before + 1);
}

TEST_F(QBLayerCacheTest, ABurstOfChangesPostsOneStateNotification) {
    settle();
    int states = 0, opacity = 0;
    auto t1 = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeStateNotification, layer.get(), [&](const umbrix::Notification&) { ++states; });
    auto t2 = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeOpacityNotification, layer.get(), [&](const umbrix::Notification&) { ++opacity; });
    // The ten changes are made without settling in between, so they all wait for the same
    // main-queue turn and have to merge into one notification.
    for (int v = 1; v <= 10; ++v) value("EffectB1", float(v));
    settle();
    EXPECT_EQ(states, 1);
    // EffectB1 is in group 1, not in the last group, so the opacity observer must stay silent.
    EXPECT_EQ(opacity, 0);
    // Any parameter of the last group posts the opacity notification.
    layer->groups()[3]->parameters()[0]->setValue(40);
    settle();
    EXPECT_EQ(opacity, 1);
}

TEST_F(QBLayerCacheTest, PolicyTwoLeavesNoInputAndNoInputAnswersNone) {
    layer->setCachePolicy(2);
    // The thumbnail slot is filled beforehand: if the call wrote or cleared it, the comparison
    // with thumb would show it.
    std::shared_ptr<QBImage> image, th = thumb;
    runSynchronouslyOnImageProcessingQueue([&] { layer->getOutputImage(&image, &th); });
    ASSERT_TRUE(image);
    EXPECT_NE(image, input);
    EXPECT_EQ(th, thumb);  // the no-cache paths leave the thumbnail slot alone
    runSynchronouslyOnImageProcessingQueue([&] {
        // Under this policy the first call uses up the input: the context no longer holds an image
        // and its pool of recycled images is empty.
        EXPECT_FALSE(layer->imageContext().image());
        EXPECT_EQ(layer->imageContext().recycledImageCount(), 0u);
        // image still holds the first result here, so finding it empty afterwards proves that a
        // call without input clears the slot.
        layer->getOutputImage(&image, &th);
    });
    EXPECT_FALSE(image);
    EXPECT_EQ(th, thumb);

    // A fresh layer has no input at all.
    auto fresh = QBLayer::velmoraLayer();
    // Filled on purpose, so that an empty result has to come from the call and not from the
    // starting value.
    image = input;
    runSynchronouslyOnImageProcessingQueue([&] { fresh->getOutputImage(&image, &th); });
    EXPECT_FALSE(image);
    EXPECT_EQ(th, thumb);
}

TEST_F(QBLayerCacheTest, NoCacheRunsEveryGroupThatNeedsItInPlace) {
    std::shared_ptr<QBImage> cached, uncached;
    // In this cached render A2 and B1 are bypassed at their defaults; it supplies the picture that
    // the uncached one must differ from.
    render(&cached);
    const auto before = runs();
    runSynchronouslyOnImageProcessingQueue([&] { uncached = layer->processImageNoCache(); });
    const auto after = runs();
    // Group A and B need processing; C does not (all default). Every effect
    // of a running group runs, bypassable or not.
    EXPECT_EQ(after.at("EffectA2") - before.at("EffectA2"), 1);
    // The difference is exactly 1 because this path makes one pass over the image and none over a
    // thumbnail.
    EXPECT_EQ(after.at("EffectB1") - before.at("EffectB1"), 1);
    EXPECT_EQ(after.at("EffectC0") - before.at("EffectC0"), 0);
    ASSERT_TRUE(uncached);
    EXPECT_FALSE(samePixels(*cached, *uncached));  // A2 and B1 at default still add their tags
}

TEST_F(QBLayerCacheTest, ThePoolNeverHandsOutACachedImageOverRandomEdits) {
    // The fixed seed makes the same edits come up in every run, so a failing round can be
    // repeated.
    std::mt19937 random(7);
    const char* names[] = {"EffectA0", "EffectA1", "EffectA2", "EffectB0", "EffectB1", "EffectC0"};
    for (int round = 0; round < 120; ++round) {
        // Values 0 to 5 edit one effect, 6 switches one of the groups A, B or C, and 7 sets an
        // opacity from 0 to 100. About one value edit in four goes back to 0, so effects keep
        // moving in and out of the bypassed state.
        const int what = int(random() % 8);
        if (what < 6) value(names[what], float(random() % 4 == 0 ? 0 : random() % 100));
        else if (what == 6) layer->groups()[random() % 3]->setEnabled(random() % 2 == 0);
        else layer->setOpacity(float(random() % 101), false);
        std::shared_ptr<QBImage> warm, warmThumb;
        render(&warm, &warmThumb);
        // Drain both pools: nothing handed out may be a cached image.
        runSynchronouslyOnImageProcessingQueue([&] {
            std::vector<const QBImage*> cachedImages;
            // The callback gets an effect together with its thumbnail counterpart; both may hold a
            // cached image, so both are collected.
            layer->loopEffects([&](QBEffect& e, QBEffect& t) {
                if (e.cachedImage()) cachedImages.push_back(e.cachedImage().get());
                if (t.cachedImage()) cachedImages.push_back(t.cachedImage().get());
            });
            for (QBPreprocessor* context : {&layer->imageContext(), &layer->thumbnailContext()}) {
                std::vector<std::shared_ptr<QBImage>> drawn;
                // The count is read once, before drawing starts, because taking images changes it.
                // Holding them all in drawn means that no image goes back into the pool while the
                // rest are drawn.
                for (std::size_t i = context->recycledImageCount(); i > 0; --i) drawn.push_back(context->makeDummyImage());
                for (const auto& d : drawn) {
                    for (const QBImage* c : cachedImages) ASSERT_NE(d.get(), c) << "round " << round;
                    // The context's current image is in use as well, so the pool must not hand
                    // that out either.
                    ASSERT_NE(d, context->image());
                }
                // Returned so that the next round's render meets a filled pool; with an empty one,
                // the reuse of images would hardly be tested.
                for (auto& d : drawn) context->freeDummyImage(std::move(d));
            }
        });
        // Rounds 9, 19 and so on up to 119 compare pixels with a fresh render, 12 times in all. A
        // wrong cache that lasts is still caught without paying for a cold render every round.
        if (round % 10 == 9) {
            std::shared_ptr<QBImage> cold, coldThumb;
            coldRender(&cold, &coldThumb);
            ASSERT_TRUE(samePixels(*warm, *cold)) << "round " << round;
            ASSERT_TRUE(samePixels(*warmThumb, *coldThumb)) << "round " << round;
        }
    }
}

TEST_F(QBLayerCacheTest, NewInputsDropTheCacheAndResetCacheKeepsTheThumbnailContext) {
    render();
    runSynchronouslyOnImageProcessingQueue([&] {
        // EffectA1 is the last effect of group A that runs while A2 is at its default, and it
        // holds a cached image after the render.
        EXPECT_TRUE(effect(0, 1).cachedImage());
        // The very same image is set again: the cache has to go because an input was set, whether
        // or not its pixels differ.
        layer->setInputImage(input, input->copy(), {24, 16}, {0, 0, 24, 16});
        EXPECT_FALSE(effect(0, 1).cachedImage());
    });
    // Fills the caches again, since the check after resetCache would prove nothing on a layer that
    // is already empty.
    render();
    runSynchronouslyOnImageProcessingQueue([&] {
        layer->resetCache();
        bool any = false;
        layer->loopEffects([&](QBEffect& e, QBEffect& t) { any = any || e.cachedImage() || t.cachedImage(); });
        EXPECT_FALSE(any);
        EXPECT_FALSE(layer->imageContext().image());
        // Compares the pointers, not the pixels: the thumbnail context must still hold the same
        // object that SetUp passed in.
        EXPECT_EQ(layer->thumbnailContext().image(), thumb);
    });
}

}  // namespace
