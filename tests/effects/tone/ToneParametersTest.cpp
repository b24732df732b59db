/*
 * Builds tone effects and their group through the shared registry and checks their setup without
 * rendering a pixel. A table of expected rows drives the first test: each effect is made by class
 * name, then its parameter list is walked by index beside the row, so order counts as much as
 * content. The second test derives the expected chain from the registry itself, compares it with
 * the group's effects, and then moves one slider to see the group report work to do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/tone/QBBasicTuneGroup.h"
#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "effects/tone/QBHighlightsEffect.h"
#include "effects/tone/QBMidtonesEffect.h"
#include "effects/tone/QBShadowsEffect.h"
#include "effects/tone/QBWhitesBlacksEffect.h"

namespace {

// Selects which checks a parameter gets: a slider has a value range, while the other two are
// separators told apart by their runtime type.
enum class Kind { Slider, Divider, Pictogram };

// One entry of an effect's parameter list. Fields that the kind doesn't use are left as empty
// strings in the table and are not compared.
struct Expected {
    Kind kind;
    std::string identifier;  // slider only
    // Compared with name() for every kind. A divider has nullopt, meaning no name at all, which is
    // not equal to an empty title.
    std::optional<std::string> title;
    std::string pictogram;  // pictogram only
};

// The parameters must be listed in the order the effect exposes them, since entry i is compared
// with parameter i.
struct EffectCase {
    const char* className;
    int alternate;
    std::vector<Expected> parameters;
};

const std::vector<EffectCase>& cases() {
    static const std::vector<EffectCase> table{
        {"QBExposureEffect",
         2,
         {{Kind::Pictogram, "", "Exposure", "exposure_icon"}, {Kind::Slider, "QBExposureEffect_Exposure", "Standard", ""}}},
        {"QBContrastEffect",
         0,
         {{Kind::Divider, "", std::nullopt, ""},
          {Kind::Pictogram, "", "Contrast", "contrast_icon"},
          {Kind::Slider, "QBContrastEffect_contrast", "Standard", ""}}},
        {"QBHighlightsEffect",
         2,
         {{Kind::Divider, "", std::nullopt, ""}, {Kind::Slider, "QBHighlightsEffect_highlights", "Highlights", ""}}},
        {"QBMidtonesEffect", 2, {{Kind::Slider, "QBMidtonesEffect_midtones", "Midtones", ""}}},
        {"QBShadowsEffect", 1, {{Kind::Slider, "QBShadowsEffect_shadows", "Shadows", ""}}},
        {"QBWhitesBlacksEffect",
         0,
         {{Kind::Divider, "", std::nullopt, ""},
          {Kind::Slider, "QBWhitesBlacksEffect_Whites", "Whites", ""},
          {Kind::Slider, "QBWhitesBlacksEffect_Blacks", "Blacks", ""}}},
    };
    return table;
}

TEST(ToneParameters, EachEffectHasItsParameterTableAndAlternateCode) {
    for (const EffectCase& c : cases()) {
        SCOPED_TRACE(c.className);
        const QBEffectRef effect = QBEffectRegistry::shared().makeEffect(c.className);
        // An unknown class name has to end the test here, because every later check goes through
        // this pointer.
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->archiveClassName(), c.className);
        EXPECT_EQ(effect->alternateEffect(), c.alternate);
        EXPECT_TRUE(effect->bypassOnDefaultParametersForCamData(CamDataDefault()));
        const QBParameterList& list = effect->parameters();
        // Equal sizes are required before the loop, which uses one index for both lists; a longer
        // effect list would read past the end of the table row.
        ASSERT_EQ(list.size(), c.parameters.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.parameters[i];
            // Both casts are made up front because the cases below need failed casts as well as
            // successful ones.
            const auto pic = std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(list[i]);
            const auto sep = std::dynamic_pointer_cast<QBSepparatorParameter>(list[i]);
            switch (e.kind) {
            case Kind::Slider:
                EXPECT_FALSE(sep);
                // The identifier is dereferenced on the next check, so a slider without one must
                // stop the test first.
                ASSERT_TRUE(list[i]->identifier());
                EXPECT_EQ(*list[i]->identifier(), e.identifier);
                EXPECT_EQ(list[i]->minValue(), -100.0f);
                EXPECT_EQ(list[i]->maxValue(), 100.0f);
                EXPECT_EQ(list[i]->defaultValue(), 0.0f);
                // A freshly made slider must already sit at its default, not merely report it.
                EXPECT_EQ(list[i]->value(), 0.0f);
                break;
            case Kind::Divider:
                ASSERT_TRUE(sep);
                // Passing the separator cast is not enough: this rejects a pictogram in a
                // divider's place, even if it also counts as a separator.
                EXPECT_FALSE(pic);
                EXPECT_FALSE(sep->representsTab());
                break;
            case Kind::Pictogram:
                ASSERT_TRUE(pic);
                EXPECT_EQ(pic->pictogramImageName(), e.pictogram);
                EXPECT_FALSE(pic->representsTab());
                break;
            }
            EXPECT_EQ(list[i]->name(), e.title);
        }
    }
}

TEST(ToneGroup, NameAndEffectsInChainOrder) {
    const QBGroupRef group = QBEffectRegistry::shared().makeGroup("QBBasicTuneGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->identifier(), "QBBasicTuneGroup");
    EXPECT_EQ(group->name(), "Tone");

    const std::vector<std::string> order{"QBExposureEffect",   "QBDynBrightnessEffect", "QBContrastEffect",
                                         "QBSoftContrastEffect", "QBHighlightsEffect", "QBMidtonesEffect",
                                         "QBShadowsEffect",    "QBWhitesBlacksEffect"};
    EXPECT_EQ(QBBasicTuneGroup::effectClassNames(), order);

    // Every registered class of the order, and nothing else, in that order.
    std::vector<std::string> expected;
    // Names in the order that the registry can't make are dropped here, so the comparison below
    // holds whether or not they are registered.
    for (const std::string& name : order)
        if (QBEffectRegistry::shared().makeEffect(name)) expected.push_back(name);
    std::vector<std::string> actual;
    for (const QBEffectRef& e : group->effects()) {
        actual.push_back(e->archiveClassName());
        // The link back to the group is compared as a raw address, so an effect pointing to
        // another group of the same class would fail.
        EXPECT_EQ(e->group(), group.get());
    }
    EXPECT_EQ(actual, expected);
    // The expected list shrinks together with the registry, so a lost registration could pass the
    // comparison above. Requiring these names outright closes that gap.
    for (const char* ours : {"QBExposureEffect", "QBContrastEffect", "QBHighlightsEffect", "QBMidtonesEffect",
                             "QBShadowsEffect", "QBWhitesBlacksEffect"})
        EXPECT_NE(std::find(actual.begin(), actual.end(), ours), actual.end()) << ours;

    // A fresh group is not in need of processing; one moved slider makes it so.
    EXPECT_FALSE(group->needsProcessingForData(CamDataDefault()));
    // The identifier belongs to the exposure effect, so this relies on that effect being first in
    // the chain. The value 40 differs from the default of 0.
    group->effects().front()->parameterWithIdentifier("QBExposureEffect_Exposure")->setValue(40);
    EXPECT_TRUE(group->needsProcessingForData(CamDataDefault()));
}

}  // namespace
