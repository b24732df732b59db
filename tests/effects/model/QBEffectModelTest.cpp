/*
 * Drives small groups through parameter writes, modifying flags, enabling, copying and resetting,
 * and checks what arrives at a recording layer. A write goes from the parameter to its effect,
 * which may hold it back, and then to the group, which reports it to the layer with the effect's
 * index. The tests compare the layer's whole log, so an extra call fails them as surely as a lost
 * one. Where undo matters, a manager is installed before the model is touched.
 */
#include <gtest/gtest.h>

#include "TestEffects.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

namespace {

// The group is given the layer's plain address, so each test declares the layer first and it is
// destroyed last. The result of effects() is dropped; the call just makes sure the list has been
// asked for before a test writes to it.
std::shared_ptr<TestGroup> makeGroup(RecordingLayer& layer) {
    auto g = std::make_shared<TestGroup>();
    g->setParent(&layer);
    g->effects();
    return g;
}

}  // namespace

TEST(QBEffectModel, ValueWriteReachesLayerOnceWithIndex) {
    RecordingLayer layer;
    auto group = makeGroup(layer);
    auto centre = group->effects()[1]->parameterWithIdentifier("TestCentreEffect_Size");
    ASSERT_TRUE(centre);
    // 70 differs from the default of 50, so this is a real change. The effect is second in
    // TestGroup's list, hence index 1 in the log.
    centre->setValue(70);
    ASSERT_EQ(layer.calls.size(), 1u);
    EXPECT_EQ(layer.calls[0], "effect:1");
}

TEST(QBEffectModel, InertParameterReachesNothing) {
    RecordingLayer layer;
    auto group = makeGroup(layer);
    auto effect = group->effects()[0];
    auto smooth = effect->parameterWithIdentifier("TestAmountEffect_Smooth");
    smooth->setValue(40);  // Amount at its default: inert
    EXPECT_TRUE(layer.calls.empty());
    EXPECT_FALSE(smooth->enabled());
    // Amount leaves its default of 0, which is reported as effect 0. Smooth becomes enabled as a
    // result, without a new write of its own.
    effect->parameterWithIdentifier("TestAmountEffect_Amount")->setValue(10);
    EXPECT_EQ(layer.calls, std::vector<std::string>{"effect:0"});
    EXPECT_TRUE(smooth->enabled());
}

TEST(QBEffectModel, ModifyingReachesGroupDelegate) {
    RecordingLayer layer;
    auto group = makeGroup(layer);
    auto effect = group->effects()[0];
    // The layer gets the group's effect-level callback and not the plain "modifying" one, which
    // would be logged under another name.
    effect->parameters()[0]->setModifying(true);
    EXPECT_TRUE(effect->isModifying());
    EXPECT_EQ(layer.calls, std::vector<std::string>{"effectModifying"});
}

TEST(QBEffectModel, NeedsProcessingTruthTable) {
    const CamData cd = CamDataDefault();
    {
        auto g = std::make_shared<TestBypassGroup>();
        g->setEnabled(false);
        EXPECT_TRUE(g->needsProcessingForData(cd)) << "a bypass-refusing effect runs even when off";
    }
    {
        auto g = std::make_shared<TestGroup>();
        EXPECT_FALSE(g->needsProcessingForData(cd)) << "defaults";
        // The value stays at 20 for the rest of this block, so the last check can turn false only
        // because the group is switched off.
        g->effects()[0]->parameters()[0]->setValue(20);
        EXPECT_TRUE(g->needsProcessingForData(cd)) << "changed and on";
        g->setEnabled(false);
        EXPECT_FALSE(g->needsProcessingForData(cd)) << "changed and off";
    }
    {
        auto g = std::make_shared<TestEmptyGroup>();
        EXPECT_FALSE(g->needsProcessingForData(cd)) << "no effects";
    }
}

TEST(QBEffectModel, SetEnabledUndoRedo) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context(&undo);
    RecordingLayer layer;
    auto group = makeGroup(layer);
    // A plain setValue registers no undo, which the canUndo check below depends on. The log is
    // then cleared so that it shows the enabling alone.
    group->effects()[0]->parameters()[0]->setValue(10);
    layer.calls.clear();

    group->setEnabled(true);  // same value: nothing
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(layer.calls.empty());

    group->setEnabled(false);
    EXPECT_EQ(layer.calls, std::vector<std::string>{"enabled:0"});
    EXPECT_FALSE(group->effects()[0]->parameters()[0]->enabled()) << "sliders of a switched-off group are disabled";
    undo.undo();
    EXPECT_TRUE(group->enabled());
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_FALSE(group->enabled());
}

TEST(QBEffectModel, ExpandedIsAnnouncedWithoutUndo) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context(&undo);
    RecordingLayer layer;
    auto group = makeGroup(layer);
    std::vector<bool> seen;
    auto token = group->observe("expanded", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        // The callback runs for more than one phase. Reading expanded() in Did gives the value
        // after the change.
        if (phase == umbrix::PropertyNotifier::Phase::Did) seen.push_back(group->expanded());
    });
    group->setExpanded(false);
    group->setExpanded(false);  // unchanged: not announced
    group->setExpanded(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(layer.calls.empty());
}

TEST(QBEffectModel, CopiesAreDetachedAndExpanded) {
    RecordingLayer layer;
    auto group = makeGroup(layer);
    // Expanded, enabled and one value are moved off their defaults. The copy keeps the last two
    // but starts expanded again and without a parent.
    group->setExpanded(false);
    group->setEnabled(false);
    group->effects()[1]->parameters()[1]->setValue(80);
    auto copy = group->copy();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->expanded());
    EXPECT_FALSE(copy->enabled());
    EXPECT_EQ(copy->parent(), nullptr);
    ASSERT_EQ(copy->effects().size(), 2u);
    EXPECT_EQ(copy->effects()[1]->parameters()[1]->value(), 80);
    // Compares the pointers, so equal values are not enough: the copy must own separate parameter
    // objects.
    EXPECT_NE(copy->effects()[1]->parameters()[1], group->effects()[1]->parameters()[1]);
    // Edits of the copy do not travel to the original's layer.
    layer.calls.clear();
    copy->effects()[1]->parameters()[1]->setValue(10);
    EXPECT_TRUE(layer.calls.empty());
    EXPECT_EQ(group->effects()[1]->parameters()[1]->value(), 80);
}

TEST(QBEffectModel, GroupParametersAndHelpers) {
    auto group = std::make_shared<TestGroup>();
    EXPECT_EQ(group->identifier(), "TestGroup");
    // Two parameters from the amount effect and four from the centre effect, whose separators and
    // cell count as well.
    EXPECT_EQ(group->parameters().size(), 6u);
    EXPECT_FALSE(group->hasTabs());
    group->parameters()[0]->setValue(3);
    // Taken while Amount is 3, so the reset to 0 has to give a different hash.
    const uint64_t before = group->hash();
    EXPECT_TRUE(group->resetParametersToDefault());
    EXPECT_EQ(group->parameters()[0]->value(), 0);
    EXPECT_NE(group->hash(), before);
    EXPECT_EQ(group->effects()[0]->parameterWithIdentifier("nope"), nullptr);
}
