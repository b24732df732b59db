// Copy and paste of layer settings and masks through the layer coordinator,
// and the luminosity mask of a layer in a stack.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "document/DocumentShellFakes.h"
#include "document/DocumentTestPictures.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

using Coordinator = QBLayerCoordinator;
using umbrix::test::FakeInteraction;
using umbrix::test::FakeShell;
using umbrix::test::gradientPicture;
using umbrix::test::RecordingFactory;
using umbrix::test::SheetLog;

// Every identifier used here must exist in a new layer, because the tests use the parameters they
// look up without a null check.
constexpr const char* kExposure = "QBExposureEffect_Exposure";
constexpr const char* kGlow = "QBGlowEffect_Amount";
constexpr const char* kGrain = "QBGrainEffect_Amount";

// A preset held in memory: fixed parameters, a fixed amount, and never marked as deleted. The
// tests compare presets by pointer, so one object stands for one preset.
class AmountPreset : public QBPresetSource {
public:
    AmountPreset(QBPresetParameters p, double amount)
        : _parameters(std::make_shared<QBPresetParameters>(std::move(p))), _amount(amount) {}
    std::shared_ptr<const QBPresetParameters> parameters() const override { return _parameters; }
    double amount() const override { return _amount; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> _parameters;
    double _amount;
};

std::shared_ptr<AmountPreset> exposurePreset(float exposure, double amount) {
    // Copying the parameter of a new layer gives the preset one with the right identifier and
    // range, and the copy stays valid after the temporary layer is gone.
    auto stored = QBLayer::velmoraLayer()->parameterWithIdentifier(kExposure)->copy();
    stored->setValue(exposure);
    QBPresetParameters p;
    // Filed under the group class first, then the identifier. Nothing else is stored, so applying
    // this preset has to deal with every other parameter as omitted.
    p["QBBasicTuneGroup"][kExposure] = stored;
    return std::make_shared<AmountPreset>(std::move(p), amount);
}

float value(const QBLayer& layer, const char* id) { return layer.parameterWithIdentifier(id)->value(); }

std::vector<std::uint8_t> bytes(const QBMask& mask) {
    // The braces hold two pointers, which cannot become byte values, so the vector takes them as a
    // range. The mask has one byte per pixel without row padding.
    return {mask.data(), mask.data() + mask.width() * mask.height()};
}

// The luminosity mask the mask itself makes of `image`.
std::vector<std::uint8_t> luminosity(const std::shared_ptr<QBImage>& image) {
    // A reference made apart from layers and coordinator: a bare mask of the image's size fed with
    // the image. The luminosity tests compare a layer's mask with it byte for byte.
    auto mask = QBMask::create({double(image->imageWidth()), double(image->imageHeight())});
    mask->setOriginalImage(image);
    EXPECT_TRUE(mask->generateLuminanceMask());
    return bytes(*mask);
}

// The coordinator, the user interaction and the sheet factory are shared by the whole process, so
// each test installs its own and takes them out again. They point at members of this fixture and
// must not stay installed once it is destroyed.
class QBLayerCoordinatorCopyPasteTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    FakeShell shell;
    QBScopedShellContext installedShell{shell};
    FakeInteraction interaction;
    SheetLog sheets;
    std::shared_ptr<QBProgressSheetFactory> previousSheets;
    std::vector<std::string> posted;
    umbrix::ObserverToken token;

    void SetUp() override {
        // Forgets what an earlier test copied or activated; the checks that nothing can be pasted
        // yet depend on it.
        Coordinator::resetSharedCoordinator();
        QBUserInteraction::setCurrent(&interaction);
        previousSheets = QBProgress::setSheetFactory(std::make_shared<RecordingFactory>(&sheets));
        token = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBActivePresetDidChangeNotification, nullptr,
            [this](const umbrix::Notification& n) { posted.push_back(n.name); });
    }
    void TearDown() override {
        // Background work has to end while the fakes are still installed, since it may yet show an
        // error or close a sheet.
        finish();
        token.reset();
        Coordinator::resetSharedCoordinator();
        QBProgress::setSheetFactory(previousSheets);
        QBUserInteraction::setCurrent(nullptr);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            main.runOnce();
        }
    }
    // The global queue goes first: what it runs can leave work for the processing and main queues,
    // which settle() then empties.
    void finish() {
        umbrix::GlobalQueue::waitUntilIdle();
        settle();
    }
    // Settles before clearing, so that notifications and undo steps still on their way are dropped
    // too and cannot turn up in the test's counts.
    void quiet() {
        settle();
        undo.removeAllActions();
        posted.clear();
    }
};

TEST_F(QBLayerCoordinatorCopyPasteTest, APastedPresetIsRecordedAppliedGivesItsAmountAsOpacityAndUndoesInOneStep) {
    auto source = QBLayer::velmoraLayer();
    auto target = QBLayer::velmoraLayer();
    auto preset = exposurePreset(25, 40);
    Coordinator::sharedCoordinator().setPresetForLayer(preset, source);
    target->parameterWithIdentifier(kGlow)->setValue(12);  // a preset resets what it omits
    Coordinator::activateLayer(target);
    const float opacityBefore = target->opacity();
    // If the opacity were 40 already, the check after the paste would hold without the paste doing
    // anything.
    ASSERT_NE(opacityBefore, 40.0f);
    quiet();

    EXPECT_FALSE(Coordinator::canPasteParameters());
    Coordinator::copyLayerParametersFromLayer(source);
    ASSERT_TRUE(Coordinator::canPasteParameters());
    // The copy refers to the preset itself, not to a duplicate, which is why the active preset can
    // be compared by pointer below.
    EXPECT_EQ(Coordinator::sharedCoordinator().copiedLayerParameters()->preset, preset);
    Coordinator::pasteLayerParameters();  // the active layer
    settle();

    EXPECT_EQ(Coordinator::activePreset(), preset);
    EXPECT_EQ(value(*target, kExposure), 25.0f);
    // The preset does not mention the glow, so the 12 set above goes back to 0.
    EXPECT_EQ(value(*target, kGlow), 0.0f);
    EXPECT_EQ(target->opacity(), 40.0f);
    EXPECT_FALSE(posted.empty());
    // Preset, parameters and opacity together take one step; a single undo has to restore all
    // three.
    EXPECT_EQ(undo.undoCount(), 1u);

    undo.undo();
    settle();
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_EQ(value(*target, kExposure), 0.0f);
    EXPECT_EQ(value(*target, kGlow), 12.0f);
    EXPECT_EQ(target->opacity(), opacityBefore);

    // The very preset already recorded still gives its amount as the opacity.
    undo.redo();
    settle();
    // Moves the opacity away from the preset's amount while the preset stays recorded. A paste
    // that stopped early because the preset is the same would leave 70 here.
    target->setOpacity(70);
    settle();
    Coordinator::pasteLayerParametersIntoLayer(target);
    EXPECT_EQ(target->opacity(), 40.0f);
}

TEST_F(QBLayerCoordinatorCopyPasteTest, CopiedParametersCarryEveryParameterAndTheTargetRecordsNoPreset) {
    auto source = QBLayer::velmoraLayer();
    auto target = QBLayer::velmoraLayer();
    source->parameterWithIdentifier(kExposure)->setValue(30);
    source->setOpacity(55, false);  // the layer's own settings never go into presets
    // Makes sure of the premise: the opacity cannot travel in a preset, so the 55 found later
    // shows that a copy without one carries more than presets do.
    ASSERT_FALSE(source->finalEffect()->parameters().front()->canBeAddedToPreset());
    // The target starts with a recorded preset and exposure -5, so the paste has something to
    // clear and the undo something to bring back.
    Coordinator::sharedCoordinator().setPresetForLayer(exposurePreset(-5, 100), target);
    Coordinator::activateLayer(target);
    quiet();

    Coordinator::copyLayerParametersFromLayer(source);
    source->parameterWithIdentifier(kExposure)->setValue(-20);  // the copy is independent
    const auto& copied = *Coordinator::sharedCoordinator().copiedLayerParameters();
    EXPECT_EQ(copied.preset, nullptr);
    std::size_t count = 0;
    // Adds up the parameters of all groups, so the copy must hold every one, including those that
    // have their default value.
    for (const QBGroupRef& g : source->groups()) count += g->parameters().size();
    EXPECT_EQ(copied.parameters.size(), count);

    Coordinator::pasteLayerParametersIntoLayer(target);
    settle();
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_EQ(value(*target, kExposure), 30.0f);
    EXPECT_EQ(target->opacity(), 55.0f);
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_NE(Coordinator::activePreset(), nullptr);
    // The -5 came from the target's preset; one undo brings back the preset and its value
    // together.
    EXPECT_EQ(value(*target, kExposure), -5.0f);
}

// A stored layer may keep a group a new layer lacks; values pair by group
// class and parameter, not by running position, in both directions.
TEST_F(QBLayerCoordinatorCopyPasteTest, APasteAcrossAnExtraGroupLandsEveryValueOnItsOwnParameter) {
    std::vector<QBGroupRef> groups;
    for (const std::string& name : QBEffectChain::defaultGroupClassNames()) {
        // Puts the extra group right before the curve group, so every parameter from there on has
        // a different running position in the two layers. Pairing by position would go wrong from
        // that point.
        if (name == "QBCurveGroup") groups.push_back(QBEffectRegistry::shared().makeGroup("QBSplitSaturationGroup"));
        groups.push_back(QBEffectRegistry::shared().makeGroup(name));
    }
    auto stored = QBLayer::initWithGroups(std::move(groups));
    auto plain = QBLayer::velmoraLayer();
    QBGroupRef extra = stored->groupWithIdentifier("QBSplitSaturationGroup");
    ASSERT_TRUE(extra && !extra->parameters().empty());

    struct Case {
        const char* name;
        QBLayerRef from, to;
    };
    for (const Case& c : {Case{"stored into plain", stored, plain}, Case{"plain into stored", plain, stored}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same two layers, so all values go back to default first and nothing
        // from the first paste can pass for a result of the second.
        for (const QBLayerRef& l : {stored, plain})
            for (const QBGroupRef& g : l->groups())
                for (const QBParameterRef& p : g->parameters()) p->setValue(p->defaultValue());
        // Values away from the default make a stray write into the extra group visible, whichever
        // way the paste goes.
        for (const QBParameterRef& p : extra->parameters()) p->setValue(p->maxValue());
        const std::map<std::string, float> values{{kExposure, 15}, {kGlow, 33}, {kGrain, 44}};
        for (const auto& [id, v] : values) c.from->parameterWithIdentifier(id)->setValue(v);
        c.from->setOpacity(60, false);

        Coordinator::copyLayerParametersFromLayer(c.from);
        Coordinator::pasteLayerParametersIntoLayer(c.to);
        settle();
        for (const auto& [id, v] : values) EXPECT_EQ(value(*c.to, id.c_str()), v) << id;
        EXPECT_EQ(c.to->opacity(), 60.0f);
        // Every other parameter of the plain layer is where it was.
        std::size_t changed = 0;
        for (const QBGroupRef& g : plain->groups())
            for (const QBParameterRef& p : g->parameters()) changed += p->value() != p->defaultValue();
        // Three values plus the opacity make 4. The plain layer is the target in one case and the
        // source in the other, and the count must hold for both.
        EXPECT_EQ(changed, values.size() + 1) << "the three values and the opacity";
        // The extra group has no partner in a plain layer and keeps its values.
        for (const QBParameterRef& p : extra->parameters()) EXPECT_EQ(p->value(), p->maxValue());
    }
}

TEST_F(QBLayerCoordinatorCopyPasteTest, OneCopiedMaskPastedIntoTwoLayersGivesEachItsOwn) {
    auto source = QBLayer::velmoraLayer();
    // A layer gets its mask with its size, and this one has not been configured yet, so the copy
    // takes nothing and pasting stays off.
    Coordinator::copyLayerMaskFromLayer(source);  // no original size: no mask
    EXPECT_FALSE(Coordinator::canPasteMask());

    const umbrix::Size size{8, 6};
    auto a = QBLayer::velmoraLayer();
    auto b = QBLayer::velmoraLayer();
    for (const QBLayerRef& l : {source, a, b}) l->configureWithSize(size);
    std::vector<std::uint8_t> painted(48);
    // 8 * 6 = 48 pixels with a different value each; the largest, 47 * 5 = 235, still fits a byte.
    for (std::size_t i = 0; i < painted.size(); ++i) painted[i] = std::uint8_t(i * 5);
    source->mask()->setUndoData(painted, {0, 0, 8, 6});
    Coordinator::copyLayerMaskFromLayer(source);
    ASSERT_TRUE(Coordinator::canPasteMask());
    source->mask()->clear();  // the copy is independent
    quiet();

    // Keeps the mask object itself, as the last check wants the same one back and not just equal
    // bytes.
    const auto emptyA = a->mask();
    Coordinator::pasteLayerMaskIntoLayer(a);
    Coordinator::activateLayer(b);
    // The two pastes take different ways in: one names its layer, the other goes to the active
    // layer.
    Coordinator::pasteLayerMask();
    settle();
    ASSERT_NE(a->mask(), b->mask());
    EXPECT_EQ(bytes(*a->mask()), painted);
    EXPECT_EQ(bytes(*b->mask()), painted);

    // Changes only one of the two masks. If the layers shared their bytes, or the one copy, the
    // other would change as well.
    a->mask()->invert();
    settle();
    EXPECT_EQ(bytes(*b->mask()), painted);
    EXPECT_NE(bytes(*a->mask()), painted);

    // A mask of another size is not pasted.
    auto other = QBLayer::velmoraLayer();
    other->configureWithSize({4, 4});
    const auto otherMask = other->mask();
    // The copied mask is 8 by 6 and the layer 4 by 4: the layer keeps its own mask object, neither
    // resampled nor replaced.
    Coordinator::pasteLayerMaskIntoLayer(other);
    EXPECT_EQ(other->mask(), otherMask);

    // Undo takes the pastes back (the invert first).
    undo.undo();
    undo.undo();
    EXPECT_EQ(a->mask(), emptyA);
}

// ---------------------------------------------------------------------------
// Luminosity mask

class QBLuminosityMaskTest : public QBLayerCoordinatorCopyPasteTest {
protected:
    std::shared_ptr<QBLayerController> stack;
    std::vector<QBLayerRef> layers;
    // Grows with every hook call and is not cleared between operations, so it lists the layers in
    // the order they were rendered.
    std::vector<std::size_t> rendered;
    bool failRender = false;
    // Replaced on every hook call, so it shows the flags seen by the layer rendered last.
    std::vector<bool> flagsDuringRender;

    // Four layers: 0 on the original source, 1 and 2 brightening and
    // darkening what is below, 3 switched off; a crop in force.
    void SetUp() override {
        QBLayerCoordinatorCopyPasteTest::SetUp();
        stack = QBLayerController::create();
        stack->setImage(gradientPicture(48, 32));
        settle();
        auto l0 = stack->layers().front();
        auto l1 = stack->addLayerAboveLayer(l0);
        auto l2 = stack->addLayerAboveLayer(l1);
        auto l3 = stack->addLayerAboveLayer(l2);
        l1->parameterWithIdentifier(kExposure)->setValue(40);
        // Strong enough in the other direction for a render with this layer to differ from one
        // without it, which the middle-layer test checks first.
        l2->parameterWithIdentifier(kExposure)->setValue(-80);
        l3->setEnabled(false);
        auto crop = QBCropDescription::descriptionForImageSize({48, 32});
        crop->setCropRect({2, 2, 30, 20});
        stack->setCropDescription(crop, false);
        quiet();
        layers = stack->layers();
        ASSERT_EQ(layers.size(), 4u);
        ASSERT_TRUE(l0->useOriginalSource());
        ASSERT_FALSE(l1->useOriginalSource());
        // Goes in last, so that renders caused by the setup are not recorded.
        installHook();
    }
    // Records which layers render and the flags they render with; throws when asked to fail.
    void installHook() {
        stack->setFullsizeLayerHook([this](std::size_t i) {
            rendered.push_back(i);
            flagsDuringRender.clear();
            for (const QBLayerRef& l : layers) flagsDuringRender.push_back(l->enabled());
            // Fails a render the way a lack of memory would, after the layer has been recorded.
            if (failRender) throw std::bad_alloc();
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so all renders must be over before it is removed and the
        // fixture goes away.
        finish();
        stack->setFullsizeLayerHook(nullptr);
        QBLayerCoordinatorCopyPasteTest::TearDown();
    }
    // Runs the operation to its end; answers what `done` got (-1: not called).
    int generate(const QBLayerRef& layer, bool* atOnce = nullptr) {
        // Starts at -1, which a bool cannot produce, so "not called" stays apart from false (0)
        // and true (1). The callback writes to this local, so finish() must run before the
        // function returns.
        int answer = -1;
        Coordinator::generateLuminanceMaskForLayer(layer, stack, [&](bool filled) { answer = filled; });
        // Looked at before finish() lets queued work run: an answer by now can only have come from
        // within the call itself.
        if (atOnce) *atOnce = answer != -1;
        finish();
        return answer;
    }
    // The uncropped full-size render of the layers up to `top`, unrecorded.
    std::shared_ptr<QBImage> renderUpTo(std::size_t top) {
        // Without the hook this render is not recorded and cannot be made to fail, so it does not
        // disturb what the test counts.
        stack->setFullsizeLayerHook(nullptr);
        std::vector<bool> flags;
        for (std::size_t i = top + 1; i < layers.size(); ++i) {
            flags.push_back(layers[i]->enabled());
            layers[i]->setEnabled(false);
        }
        auto image = stack->getFullsizeOutputImage(true, nullptr);
        // The saved flags start with the first layer above `top`, hence the shift: for top = 1,
        // layer 2 reads flags[0] and layer 3 reads flags[1]. For top = 3 both loops have nothing
        // to do.
        for (std::size_t i = top + 1; i < layers.size(); ++i) layers[i]->setEnabled(flags[i - top - 1]);
        settle();
        installHook();
        return image;
    }
};

TEST_F(QBLuminosityMaskTest, AMiddleLayersMaskIgnoresTheLayersAboveAndGivesTheirFlagsBack) {
    const auto expected = luminosity(renderUpTo(1));
    ASSERT_NE(expected, luminosity(renderUpTo(3))) << "layer 2 must show in the whole render";

    const auto before = bytes(*layers[1]->mask());
    bool atOnce = true;
    EXPECT_EQ(generate(layers[1], &atOnce), 1);
    // The mask needs a render of the layers below, which goes on after the call returns; the
    // caller learns the result through the callback only.
    EXPECT_FALSE(atOnce);
    EXPECT_EQ(bytes(*layers[1]->mask()), expected);
    EXPECT_EQ(rendered, (std::vector<std::size_t>{0, 1}));
    // Layer 2 is switched off just for the render, which is how the layers above are kept out.
    EXPECT_EQ(flagsDuringRender, (std::vector<bool>{true, true, false, false}));
    std::vector<bool> after;
    for (const QBLayerRef& l : layers) after.push_back(l->enabled());
    // The flags come back as they were, not simply all on: layer 3 was off before and stays off.
    EXPECT_EQ(after, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(sheets.begun, 1);
    // Begun and ended must match, or the sheet would stay on the window.
    EXPECT_EQ(sheets.ended, 1);
    EXPECT_EQ(sheets.titles, std::vector<std::string>{"Processing..."});
    EXPECT_FALSE(QBProgress::isProgressActive(&shell.window));
    EXPECT_TRUE(interaction.errors.empty());

    // One undo step gives the mask before back.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    settle();
    EXPECT_EQ(bytes(*layers[1]->mask()), before);
}

TEST_F(QBLuminosityMaskTest, OnTheOriginalSourceTheMaskIsMadeAtOnceWithoutASheet) {
    bool atOnce = false;
    EXPECT_EQ(generate(layers[0], &atOnce), 1);
    EXPECT_TRUE(atOnce);
    // The reference is the whole 48 by 32 image and not the cropped 30 by 20 one, since a mask
    // covers the uncropped picture.
    EXPECT_EQ(bytes(*layers[0]->mask()), luminosity(stack->image()));
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(sheets.begun, 0);
}

TEST_F(QBLuminosityMaskTest, AFailedRenderLeavesTheMaskAndPresentsTheError) {
    const std::vector<std::uint8_t> before(48 * 32, 77);
    // A mask filled with one known value shows any partial write after the failure.
    layers[2]->mask()->setUndoData(before, {0, 0, 48, 32});
    settle();
    failRender = true;

    // The callback is still called, with false, so a caller waiting for it is not left hanging.
    EXPECT_EQ(generate(layers[2]), 0);
    EXPECT_EQ(bytes(*layers[2]->mask()), before);
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_NE(interaction.errors[0].find("memory"), std::string::npos) << interaction.errors[0];
    std::vector<bool> after;
    for (const QBLayerRef& l : layers) after.push_back(l->enabled());
    // The exception must not skip giving back the flags: layer 3 was switched off for the render
    // or before, and the list has to match the setup again.
    EXPECT_EQ(after, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(sheets.begun, 1);
    EXPECT_EQ(sheets.ended, 1);

    // The next try works.
    failRender = false;
    // The failure must leave nothing behind, such as a sheet still counted as active, that would
    // block the same operation on the same layer.
    EXPECT_EQ(generate(layers[2]), 1);
    EXPECT_NE(bytes(*layers[2]->mask()), before);
}

}  // namespace
