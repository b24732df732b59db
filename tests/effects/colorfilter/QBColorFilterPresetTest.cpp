/*
 * Checks the swatch presets of a colour strip and their colour wrapper: what equality and hashing
 * count, when a change of selection is announced, and what survives a copy or an archive round
 * trip. The link from a preset to its effect belongs to the live object, so copies and unarchived
 * presets come back with a null effect while colour, parameter values and selection are kept. The
 * last test goes one level up and archives an effect that owns such a strip.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/colorfilter/QBArchivedColor.h"
#include "effects/colorfilter/QBChannelsEffect.h"
#include "effects/colorfilter/QBColorFilterGroup.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBEffectRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace {

// The values are listed Red before Blue, which is not key order, so a test can tell a copy that
// keeps the order from an archive that sorts it. Selection is switched on because a new preset
// starts unselected.
std::shared_ptr<QBColorFilterPreset> samplePreset(const std::shared_ptr<QBEffect>& effect) {
    auto p = QBColorFilterPreset::presetWithColor({0.25f, 0.5f, 0.75f, 1}, effect,
                                                  {{"QBChannelsEffect_Red", 73}, {"QBChannelsEffect_Blue", -20}});
    p->setSelected(true);
    return p;
}

}  // namespace

TEST(QBColorFilterPreset, CopyKeepsEverythingButTheEffect) {
    auto effect = std::make_shared<QBChannelsEffect>();
    auto p = samplePreset(effect);
    // Establishes that the original has an effect; without this the null expected from the copy
    // would prove nothing.
    ASSERT_EQ(p->effect(), effect);
    auto copy = std::dynamic_pointer_cast<QBColorFilterPreset>(p->copyValue());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->effect(), nullptr);
    EXPECT_EQ(copy->color(), p->color());
    EXPECT_EQ(copy->parametersWithValues(), p->parametersWithValues());
    EXPECT_TRUE(copy->selected());
    // Equal although only one side has an effect: equality and hash leave the effect out, and
    // equal presets must hash alike.
    EXPECT_TRUE(copy->isEqualToValue(*p));
    EXPECT_EQ(copy->valueHash(), p->valueHash());
    // Selection does count in equality, so flipping this one flag is enough to part the two.
    copy->setSelected(false);
    EXPECT_FALSE(copy->isEqualToValue(*p));
}

TEST(QBColorFilterPreset, AnnouncesSelectedOnlyWhenItChanges) {
    auto p = QBColorFilterPreset::presetWithColor({1, 0, 0, 1}, nullptr, {});
    std::vector<bool> seen;
    // Recording is limited to the Did phase, when selected() already returns the new value.
    auto token = p->observe("selected", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        if (phase == umbrix::PropertyNotifier::Phase::Did) seen.push_back(p->selected());
    });
    // The preset starts unselected, so the first, third and fifth calls change the value and are
    // reported, while the two repeats stay silent.
    for (bool s : {true, true, false, false, true}) p->setSelected(s);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(std::static_pointer_cast<QBColorFilterPreset>(p->copyValue())->observerCount(), 0u)
        << "a copy has no observers";
}

TEST(QBColorFilterPreset, ArchiveRoundTripHasNoEffect) {
    auto effect = std::make_shared<QBChannelsEffect>();
    auto p = samplePreset(effect);
    auto bytes = umbrix::archive::KeyedArchiver::archivedData(umbrix::archive::Object(p));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    auto q = back.value().as<QBColorFilterPreset>();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->effect(), nullptr);
    EXPECT_EQ(q->color(), p->color());
    EXPECT_TRUE(q->selected());
    // The archive's dictionary comes back sorted by key.
    ASSERT_EQ(q->parametersWithValues().size(), 2u);
    EXPECT_EQ(q->parametersWithValues()[0], (std::pair<std::string, double>{"QBChannelsEffect_Blue", -20}));
    EXPECT_EQ(q->parametersWithValues()[1], (std::pair<std::string, double>{"QBChannelsEffect_Red", 73}));
}

TEST(QBColorFilterPreset, ColourArchiveKeepsComponentsAndAlpha) {
    // Two colours are needed: an opaque one alone would not reveal an alpha that was dropped and
    // read back as 1.
    for (QBColor c : {QBColor{145 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1}, QBColor{0.1f, 0.2f, 0.3f, 0.5f}}) {
        auto bytes = umbrix::archive::KeyedArchiver::archivedData(
            umbrix::archive::Object(std::make_shared<QBArchivedColor>(c)));
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
        ASSERT_TRUE(back.ok()) << back.error().message;
        auto color = back.value().as<QBArchivedColor>();
        ASSERT_TRUE(color);
        EXPECT_EQ(color->color(), c);
    }
}

TEST(QBColorFilterPreset, StripIsNeitherArchivedNorRestored) {
    auto effect = std::make_shared<QBChannelsEffect>();
    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(effect->parameters()[0]);
    const auto before = strip->values();
    // An empty list does not clear the strip: its six swatches stay and it does not count as
    // modified.
    strip->updateValues(QBValueList{}, false);
    EXPECT_EQ(strip->values()->size(), 6u);
    EXPECT_FALSE(strip->isModified());
    // 42 marks the effect's own data, which has to come through the round trip while the strip is
    // built afresh.
    effect->parameterWithIdentifier("QBChannelsEffect_Green")->setValue(42);

    auto bytes = umbrix::archive::KeyedArchiver::archivedData(umbrix::archive::Object(effect));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    auto restored = back.value().as<QBChannelsEffect>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->parameterWithIdentifier("QBChannelsEffect_Green")->value(), 42);
    auto restoredStrip = std::dynamic_pointer_cast<QBCustomCellParameter>(restored->parameters()[0]);
    ASSERT_TRUE(restoredStrip);
    ASSERT_EQ(restoredStrip->values()->size(), 6u);
    // The fresh strip's swatches point at the restored effect.
    EXPECT_EQ((*restoredStrip->values())[0].as<QBColorFilterPreset>()->effect(), restored);
}
