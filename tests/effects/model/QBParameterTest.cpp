/*
 * Checks the value rules of plain parameters and of the subclasses for separators, amounts and
 * custom cells. Plain parameters hold one number and ignore equal writes, whereas custom cells
 * hold an optional list and announce each update, changed or not. For both kinds, being modified
 * means differing from the defaults, not having been written to. A counter observing "value" shows
 * which writes are announced, and an undo manager in scope shows which can be taken back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/model/QBAmountParameter.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/model/QBStringHash.h"
#include "effects/textures/QBTexture.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

// Counts finished changes of one parameter. The callback captures this, so a counter has to stay
// where it was built and must not be copied or moved. The count is declared before the token and
// is therefore initialised before observing starts.
struct ValueCounter {
    int count = 0;
    umbrix::ObserverToken token;
    explicit ValueCounter(const QBParameter& p)
        : token(p.observe("value", [this](std::string_view, umbrix::PropertyNotifier::Phase ph) {
              if (ph == umbrix::PropertyNotifier::Phase::Did) ++count;
          })) {}
};

}  // namespace

TEST(QBParameter, UndoableValueUndoRedoAndEqualValues) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context(&undo);
    // The numbers are minimum, maximum and default; the value starts at the default.
    auto p = QBParameter::parameterWithName("Exposure", -100, 100, 0, "QBExposureEffect_Exposure");
    ValueCounter counter(*p);

    p->setUndoableValue(0);  // equal: nothing announced, nothing registered
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(undo.canUndo());

    p->setUndoableValue(40);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(p->isModified());
    undo.undo();
    EXPECT_EQ(p->value(), 0);
    EXPECT_EQ(counter.count, 2);
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(p->value(), 40);

    p->setValue(40);  // equal again
    // The three announcements are the write of 40, its undo and its redo. The equal write adds
    // none.
    EXPECT_EQ(counter.count, 3);
    p->setValue(0);  // moved back: not modified
    EXPECT_FALSE(p->isModified());
}

// NaN compares unequal to every number, so it is neither the old value nor the default: the write
// is announced and the parameter reads as modified.
TEST(QBParameter, SetValueWithNaNCountsAsChange) {
    auto p = QBParameter::parameterWithName("A", 0, 1, 0, "X_A");
    ValueCounter counter(*p);
    p->setValue(std::nanf(""));
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(p->isModified());
}

TEST(QBParameter, CanBeAddedToPresetTable) {
    struct Case {
        const char* identifier;
        // The first and third identifiers both contain "FinalEffect" but get different answers, so
        // that fragment alone must not decide.
        bool expected;
    } cases[] = {{"QBFinalEffect_amount", false},
                 {"ColorFilterPreset1", false},
                 {"FinalEffectCustomParameter", true},
                 {"", true},
                 {"QBGlowEffect_Amount", true}};
    for (const auto& c : cases) {
        auto p = QBParameter::parameterWithName(std::nullopt, 0, 1, 0, std::string(c.identifier));
        EXPECT_EQ(p->canBeAddedToPreset(), c.expected) << c.identifier;
    }
}

TEST(QBParameter, HashWrapsNegativeSums) {
    // The sum below takes maximum 0, minimum -100, default -50 and value -50, which makes -200
    // before scaling. The expected number goes through a signed integer first because converting
    // that to unsigned wraps by definition, while converting a negative float to unsigned is
    // undefined.
    auto p = QBParameter::parameterWithName("Tint", -100, 0, -50, "X_Tint");
    // (0 + -100 + -50 + -50) * 1e7 = -2e9, taken modulo 2^64.
    const uint64_t expected = qbStringHash(std::string_view("Tint")) + static_cast<uint64_t>(int64_t(-2000000000));
    EXPECT_EQ(p->hash(), expected);
}

TEST(QBParameter, EqualityIgnoresValues) {
    auto a = QBParameter::parameterWithName("A", 0, 10, 1, "X_A");
    // Differs from the first in its default as well as, after the next line, in its value, and
    // still counts as equal. A maximum of 11 instead of 10 is enough to make two parameters
    // unequal.
    auto b = QBParameter::parameterWithName("A", 0, 10, 5, "X_A");
    b->setValue(7);
    EXPECT_TRUE(a->isEqual(*b));
    auto c = QBParameter::parameterWithName("A", 0, 11, 1, "X_A");
    EXPECT_FALSE(a->isEqual(*c));
}

TEST(QBParameter, CopiesCarryTheirSubclassFields) {
    auto sep = QBSepparatorParameter::parameterWithName("Luminance", true);
    // copy() returns the base type, so the cast fails if a subclass did not make a copy of its own
    // kind.
    auto sepCopy = std::dynamic_pointer_cast<QBSepparatorParameter>(sep->copy());
    ASSERT_TRUE(sepCopy);
    EXPECT_TRUE(sepCopy->representsTab());

    auto amount = QBAmountParameter::parameterWithName("A", 0, 100, 0, "X_A");
    amount->setFinalValue(30);
    auto amountCopy = std::dynamic_pointer_cast<QBAmountParameter>(amount->copy());
    ASSERT_TRUE(amountCopy);
    EXPECT_EQ(amountCopy->finalValue(), 30);
    EXPECT_TRUE(amountCopy->gradientColors().empty());
}

TEST(QBCustomCellParameter, ModifiedFlagFollowsStoredValues) {
    QBValueList centre{Object::number(Number(0.5)), Object::number(Number(0.5))};
    auto cell = QBCustomCellParameter::parameterWithCellClass("QBVignetteControlCell", centre);
    EXPECT_FALSE(cell->isModified());
    cell->updateValues(QBValueList{Object::number(Number(0.25)), Object::number(Number(0.5))}, false);
    EXPECT_TRUE(cell->isModified());
    // The list is a separate copy, so the flag can clear only if the values are compared by
    // content and not by identity.
    cell->updateValues(qbvalues::copyList(centre), false);  // equal copy of the defaults
    EXPECT_FALSE(cell->isModified());

    // The layer-properties cell has no values; storing an absent list marks it modified.
    auto props = QBCustomCellParameter::parameterWithCellClass("QBLayerPropertiesCellView", std::nullopt,
                                                               std::string("FinalEffectCustomParameter"));
    EXPECT_TRUE(props->defaultValues().empty());
    // An absent list is not the same as an empty one: the defaults are empty here, yet storing
    // nothing at all counts as a difference.
    props->updateValues(std::nullopt, false);
    EXPECT_TRUE(props->isModified());

    // The texture cell: "no texture" is one value whichever empty texture
    // holds it (a cell read from a document holds its own), although two
    // empty textures are not equal as textures.
    auto texture = QBCustomCellParameter::parameterWithCellClass("QBTextureCell",
                                                                 QBValueList{Object(QBTexture::emptyTexture())});
    texture->updateValues(QBValueList{Object(QBTexture::textureWithID("Dust", "/nowhere/Dust.jpg"))}, false);
    EXPECT_TRUE(texture->isModified());
    // Resetting puts the default "no texture" value back, so the flag clears without a further
    // update.
    texture->resetNoUndo();
    EXPECT_FALSE(texture->isModified());
    texture->updateValues(QBValueList{Object(QBTexture::emptyTexture())}, false);
    EXPECT_FALSE(texture->isModified());
    EXPECT_FALSE(QBTexture::emptyTexture()->isEqual(*QBTexture::emptyTexture()));
}

TEST(QBCustomCellParameter, EveryUpdateAnnouncesAndUndoes) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context(&undo);
    QBValueList centre{Object::number(Number(0.5)), Object::number(Number(0.5))};
    auto cell = QBCustomCellParameter::parameterWithCellClass("QBVignetteControlCell", centre);
    ValueCounter counter(*cell);
    cell->updateValues(centre, false);
    EXPECT_EQ(counter.count, 1);  // no test for unchanged values
    // This update is undoable. One undo must bring back the list stored before it, so the first
    // number returns from 0.1 to 0.5.
    cell->updateValues(QBValueList{Object::number(Number(0.1)), Object::number(Number(0.9))}, true);
    undo.undo();
    auto v = cell->values();
    // The list is optional, so its presence is checked before it is dereferenced.
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0].numberValue().doubleValue(), 0.5);
}

TEST(QBCustomCellParameter, VirtualParameterIgnoresUpdates) {
    QBValueList presets{Object::number(Number(1)), Object::number(Number(2))};
    auto strip = QBCustomCellParameter::parameterWithCellClass("QBColorFilterPresetsCell", presets,
                                                               std::string("ColorFilterPreset1"));
    strip->setVirtualParameter(true);
    ValueCounter counter(*strip);
    // A virtual parameter drops the update before storing or announcing it, even when undo is
    // asked for. The two presets therefore survive an update with an empty list.
    strip->updateValues(QBValueList{}, true);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(strip->values()->size(), 2u);
}
