/*
 * Checks that a layer chain survives storage: every group is changed, the chain is archived,
 * loaded and rendered again, and both the pixels and the stored bytes must match. Archives come
 * either from a real chain through QBChainArchive or from a hand-made group list written straight
 * through KeyedArchiver, so that the tests can also store chains which break the layer rules. Such
 * data goes to chainWithData, and the tests look for a phrase in the reason it gives. Renders go
 * through processImageNoCache, whose observer tells which groups ran.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/chain/QBChainArchive.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "effects/textures/QBTexture.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/dispatch/ManualMainQueue.h"

namespace archive = umbrix::archive;

namespace {

// The order counts as well as the names: whole vectors are compared with this list, both for the
// groups a new chain holds and for those that ran. A group added, dropped or moved in the layer
// has to be changed here too.
const std::vector<std::string> kLayerGroups = {
    "QBWhiteBalanceGroup", "QBBasicTuneGroup",        "QBStructureAndDetailsGroup", "QBColorFilterGroup",
    "QBCurveGroup",        "QBSplitToningGroup",      "QBGlowGroup",                "QBZoomBlurGroup",
    "QBDirtAndScratchesGroup", "QBVignetteGroup",     "QBGrainGroup",               "QBPhotoFramesGroup",
    "QBFinalGroup"};

// A smooth colourful picture: hue across, brightness down.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            // For w = 96, u goes from 0 in the first column to 95 / 95 = 1 in the last. Both sizes
            // must be at least 2, because a size of 1 would divide 0 by 0.
            const float u = float(x) / float(w - 1), v = float(y) / float(h - 1);
            p[0] = 1.0f;
            // Lane 0 is alpha, so the colour starts at lane 1. In the bottom right corner, where u
            // = v = 1, the three colour lanes are 1, 0 and 0.2.
            p[1] = v * (0.5f + 0.5f * u);
            p[2] = v * (1.0f - u);
            p[3] = 0.2f + 0.6f * u * (1.0f - v);
        }
    return img;
}

// Gives the first effect of the wanted type, or null when the group holds none. The group itself
// must exist, since the lookup result is used at once. The pointer is borrowed: the chain keeps
// ownership, so it must not be used after the chain is gone.
template <class E>
E* effectIn(QBEffectChain& chain, const char* group) {
    for (const QBEffectRef& e : chain.groupWithIdentifier(group)->effects())
        if (auto* typed = dynamic_cast<E*>(e.get())) return typed;
    return nullptr;
}

// Moves every group of the chain away from its defaults.
void changeEverything(QBEffectChain& chain) {
    // A group left at its defaults may be skipped by the runner, so each one needs a change that
    // counts. The curve group has no slider in this table and is changed further down through its
    // tone curve.
    const std::pair<const char*, float> sliders[] = {
        {"QBWhiteBalanceEffect_Temperature", 30},   {"QBWhiteBalanceEffect_Tint", -15},
        {"QBExposureEffect_Exposure", 10},          {"QBDynBrightnessEffect_DynBrightness", 25},
        {"QBContrastEffect_contrast", 20},          {"QBSoftContrastEffect_SoftContrast", 30},
        {"QBHighlightsEffect_highlights", -30},     {"QBShadowsEffect_shadows", 35},
        {"QBStructureEffect_Clarity", 40},          {"QBStructureEffect_LStructureAmountGlobal", 30},
        {"QBChannelsEffect_Red", 40},               {"QBChannelsEffect_Blue", -30},
        {"QBSplitToningEffect_HighlightsHue", 35},  {"QBSplitToningEffect_HighlightsSaturation", 60},
        {"QBSplitToningEffect_ShadowsHue", 220},    {"QBSplitToningEffect_ShadowsSaturation", 50},
        {"QBGlowEffect_Amount", 40},                {"QBZoomBlurEffect_Amount", 60},
        {"QBDirtAndScratchesEffect_Amount", 50},    {"QBVignetteEffect_Amount", -40},
        {"QBGrainEffect_Amount", 30},               {"QBPhotoFramesEffect_FrameSize", 30},
        {"QBFinalEffect_amount", 80}};
    for (const auto& [identifier, value] : sliders) {
        QBParameterRef p = chain.parameterWithIdentifier(identifier);
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes
        // on with a partly changed chain, so later failures can be mere consequences of this one.
        ASSERT_TRUE(p) << identifier;
        p->setValue(value);
    }
    // The points at 0.3 and 0.7 lie off the diagonal, at 0.22 and 0.8, so the curve really alters
    // the picture and the group has work to do.
    effectIn<QBCurveEffect>(chain, "QBCurveGroup")
        ->setToneCurve(*QBCurveEffect::curveWithText("0,0;0.3,0.22;0.7,0.8;1,1@0.5"), false);
    auto texture = QBTexture::textureWithID(std::string("Film 1"), std::nullopt);
    // Checked before use, so that a texture which does not load is reported here and not as a
    // puzzling gap in the list of groups that ran.
    ASSERT_FALSE(texture->isEmpty());
    effectIn<QBDirtAndScratchesEffect>(chain, "QBDirtAndScratchesGroup")->setTexture(texture, false);
    effectIn<QBPhotoFramesEffect>(chain, "QBPhotoFramesGroup")->setFrame(*QBPhotoFramesEffect::builtInFrame(3), false);
    // The mode must differ from 0, the value a chain has when no mode is stored. With 0 a lost
    // blend mode would go unnoticed after loading.
    effectIn<QBFinalEffect>(chain, "QBFinalGroup")->setBlendMode(4);
}

// One render gives two results: the picture through `out`, which the caller has to check for null,
// and the identifiers in running order, gathered by the observer.
std::vector<std::string> groupsThatRan(QBEffectChain& chain, const std::shared_ptr<QBImage>& input,
                                       std::shared_ptr<QBImage>& out) {
    std::vector<std::string> ran;
    out = chain.processImageNoCache(input, [&](QBGroup& g, const QBImage&) { ran.push_back(g.identifier()); });
    return ran;
}

// The sizes are compared first, and && stops there when they differ, so memcmp does not read past
// the smaller image. A pixel is four floats, hence 16 bytes. Comparing bytes also tells 0 from -0,
// which == on floats would not.
bool sameBits(const QBImage& a, const QBImage& b) {
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           std::memcmp(a.data(), b.data(), a.imageWidth() * a.imageHeight() * 16) == 0;
}

// ASSERT cannot be used in a function that returns a value, so a failed write is recorded with
// EXPECT and the test goes on with empty data. The message asks for the error only when there is
// one.
archive::Data archived(QBEffectChain& chain) {
    auto data = QBChainArchive::archivedData(chain);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message);
    return data.ok() ? *data : archive::Data();
}

// Writes the root dictionary by hand, without the checks of a real chain and without a blend mode
// entry. The tests use it for damaged group lists and also for the valid case where the mode is
// absent.
archive::Data archivedGroups(const std::vector<archive::Object>& groups) {
    archive::Dictionary root;
    root.set(QBChainArchive::kGroupsKey, archive::Object::array(groups));
    auto data = archive::KeyedArchiver::archivedData(archive::Object::dictionary(root));
    EXPECT_TRUE(data.ok());
    return data.ok() ? *data : archive::Data();
}

// Writes itself as a group of class `group` holding `count` effects of class `effect`.
class CraftedGroup : public archive::Archivable {
public:
    CraftedGroup(std::string group, std::string effect, std::size_t count)
        : _group(std::move(group)), _effect(std::move(effect)), _count(count) {}
    std::string archiveClassName() const override { return _group; }
    // The real class named by `_group` takes no part in the writing, so the stored entry can hold
    // too many effects, none, or effects of a class that does not belong there.
    void encodeWithCoder(archive::Encoder& coder) const override {
        coder.encodeBool(true, "_enabled");
        std::vector<archive::Object> effects;
        // Each turn makes a new effect, so a count of 200 stores 200 separate objects and not one
        // object referred to 200 times. With a count of 0 the array is still written, but empty.
        for (std::size_t i = 0; i < _count; ++i) effects.emplace_back(QBEffectRegistry::shared().makeEffect(_effect));
        coder.encodeArray(effects, "_effects");
    }

private:
    std::string _group, _effect;
    std::size_t _count;
};

// If nothing is written to the error text it comes back empty. The caller's search for a phrase
// then fails too, so a refusal without a reason does not pass.
std::string refusal(const archive::Data& data) {
    std::string error;
    auto chain = QBChainArchive::chainWithData(data, true, &error);
    EXPECT_FALSE(chain);
    return error;
}

}  // namespace

TEST(QBEffectChainLayer, NewLayerHasTheThirteenGroupsInOrderWithTheirTitles) {
    auto chain = QBEffectChain::defaultChain();
    std::vector<std::string> got;
    for (const QBGroupRef& g : chain->groups()) got.push_back(g->identifier());
    EXPECT_EQ(got, kLayerGroups);
    // The lens blur title comes from the key "Lens Blur" (its comment is "LensBlur").
    EXPECT_EQ(chain->groupWithIdentifier("QBZoomBlurGroup")->name(), "Lens Blur");
    EXPECT_EQ(chain->groupWithIdentifier("QBFinalGroup")->name(), "Layer Properties");
    EXPECT_EQ(chain->groupWithIdentifier("QBStructureAndDetailsGroup")->name(), "Clarity & Structure");
    std::string why;
    EXPECT_TRUE(QBChainArchive::checkLayerGroups(chain->groups(), &why)) << why;
}

// Every group changed: all thirteen run, and the stored chain renders the
// same bits (blend mode included); storing it again gives the same archive.
TEST(QBEffectChainLayer, StoredChainWithEveryGroupChangedRendersTheSameBits) {
    // Work posted to the main queue waits here until runOnce at the end, so it cannot run between
    // the two renders and alter one of them. The queue is declared before the scope that installs
    // it and therefore outlives it.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto input = picture(96, 64);

    auto chain = QBEffectChain::defaultChain();
    changeEverything(*chain);
    std::shared_ptr<QBImage> first;
    EXPECT_EQ(groupsThatRan(*chain, input, first), kLayerGroups);
    ASSERT_TRUE(first);

    const archive::Data data = archived(*chain);
    std::string error;
    auto loaded = QBChainArchive::chainWithData(data, true, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(effectIn<QBFinalEffect>(*loaded, "QBFinalGroup")->blendMode(), 4);
    std::shared_ptr<QBImage> second;
    // A setting lost in storage could put its group back to its defaults and let the runner skip
    // it, so the list of groups is checked again and not just the picture.
    EXPECT_EQ(groupsThatRan(*loaded, input, second), kLayerGroups);
    ASSERT_TRUE(second);
    EXPECT_TRUE(sameBits(*first, *second));
    // The second archive is made after the loaded chain has rendered, so this also fails if
    // rendering alters something that is stored.
    EXPECT_EQ(archived(*loaded), data);

    // And the changes matter: the default chain renders something else.
    auto plain = QBEffectChain::defaultChain()->processImageNoCache(input);
    EXPECT_FALSE(sameBits(*first, *plain));
    main.runOnce();
}

TEST(QBEffectChainLayer, DamagedChainsAreRefusedWithAReason) {
    auto groupsOf = [](QBEffectChain& chain) {
        std::vector<archive::Object> items;
        for (const QBGroupRef& g : chain.groups()) items.emplace_back(g);
        return items;
    };
    auto chain = QBEffectChain::defaultChain();
    std::vector<archive::Object> groups = groupsOf(*chain);

    // The range stops one short of the end: twelve groups stay, and the last is now
    // QBPhotoFramesGroup.
    std::vector<archive::Object> noFinal(groups.begin(), groups.end() - 1);
    EXPECT_NE(refusal(archivedGroups(noFinal)).find("does not end with the layer-properties group"), std::string::npos);

    std::vector<archive::Object> crowded = groups;
    // Index 6 is the place of QBGlowGroup in the layer order. The class therefore fits its
    // position, and only the number of effects can be the cause of the refusal.
    crowded[6] = archive::Object::instance(std::make_shared<CraftedGroup>("QBGlowGroup", "QBGlowEffect", 200));
    EXPECT_NE(refusal(archivedGroups(crowded)).find("too many stored effects"), std::string::npos);

    // The layer-properties group without its effect, or with another one first.
    std::vector<archive::Object> hollow = groups;
    hollow.back() = archive::Object::instance(std::make_shared<CraftedGroup>("QBFinalGroup", "QBGlowEffect", 0));
    EXPECT_NE(refusal(archivedGroups(hollow)).find("does not hold its effect"), std::string::npos);
    hollow.back() = archive::Object::instance(std::make_shared<CraftedGroup>("QBFinalGroup", "QBGlowEffect", 1));
    EXPECT_NE(refusal(archivedGroups(hollow)).find("does not hold its effect"), std::string::npos);

    std::vector<archive::Object> tooMany;
    for (int i = 0; i < 40; ++i) tooMany.emplace_back(QBEffectRegistry::shared().makeGroup("QBGlowGroup"));
    // The list still ends with the layer-properties group, so the rule about the last group is
    // kept. With 40 + 1 = 41 groups only the limit is broken.
    tooMany.emplace_back(QBEffectRegistry::shared().makeGroup("QBFinalGroup"));
    EXPECT_NE(refusal(archivedGroups(tooMany)).find("at most 32"), std::string::npos);

    EXPECT_NE(refusal(archivedGroups({})).find("no groups"), std::string::npos);

    // A group list that holds something else, a root that is not a chain, junk.
    std::vector<archive::Object> stray = groups;
    // The string spells a valid group name, but an entry has to be a group object; its text must
    // not be taken for one.
    stray[2] = archive::Object::string("QBGlowGroup");
    EXPECT_NE(refusal(archivedGroups(stray)).find("not a group"), std::string::npos);
    auto rootArray = archive::KeyedArchiver::archivedData(archive::Object::array(groups));
    ASSERT_TRUE(rootArray.ok());
    EXPECT_NE(refusal(*rootArray).find("root is not a dictionary"), std::string::npos);
    // The bytes begin with the `bplist00` signature of a binary property list and break off three
    // bytes later, so a look at the signature alone would not be enough to refuse them.
    const archive::Data junk = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
    EXPECT_NE(refusal(junk).find("not a readable layer chain"), std::string::npos);
}

TEST(QBEffectChainLayer, StoredBlendModeIsReadSafely) {
    auto chain = QBEffectChain::defaultChain();
    std::vector<archive::Object> groups;
    for (const QBGroupRef& g : chain->groups()) groups.emplace_back(g);
    // Builds the same root as archivedGroups plus a blend mode of whatever kind the test passes
    // in. The result is used unchecked, so the mode must be something the archiver can write.
    auto withMode = [&](archive::Object mode) {
        archive::Dictionary root;
        root.set(QBChainArchive::kGroupsKey, archive::Object::array(groups));
        root.set(QBChainArchive::kBlendModeKey, std::move(mode));
        return *archive::KeyedArchiver::archivedData(archive::Object::dictionary(root));
    };
    std::string error;
    // Absent: Normal. Outside 0..20: kept, and composited as Normal.
    auto absent = QBChainArchive::chainWithData(archivedGroups(groups), true, &error);
    ASSERT_TRUE(absent) << error;
    EXPECT_EQ(effectIn<QBFinalEffect>(*absent, "QBFinalGroup")->blendMode(), 0);
    auto odd = QBChainArchive::chainWithData(withMode(archive::Object::number(int64_t(99))), true, &error);
    ASSERT_TRUE(odd) << error;
    auto input = picture(8, 8);
    auto normal = absent->processImageNoCache(input);
    auto damaged = odd->processImageNoCache(input);
    EXPECT_TRUE(sameBits(*normal, *damaged));

    EXPECT_NE(refusal(withMode(archive::Object::number(2.5))).find("blend mode"), std::string::npos);
    // 1 << 40 is 1099511627776, too large for 32 bits, and must not be cut down to a valid mode.
    // The cast comes before the shift because shifting a 32-bit int that far is undefined.
    EXPECT_NE(refusal(withMode(archive::Object::number(int64_t(1) << 40))).find("blend mode"), std::string::npos);
    EXPECT_NE(refusal(withMode(archive::Object::string("Multiply"))).find("blend mode"), std::string::npos);
}
