/*
 * Saves effects and groups with KeyedArchiver, loads the bytes with KeyedUnarchiver and checks
 * what survives. The helpers build parameters with chosen values and wrap the two archive steps,
 * so a test can store one shape of object and load it as another. The merge of stored parameters
 * with those the effect builds today is tested that way: a helper effect writes arbitrary
 * parameters under the real class's name. The remaining tests cover groups, virtual parameters,
 * and input that the reader or the writer must refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "TestEffects.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Data;
using umbrix::archive::KeyedArchiver;
using umbrix::archive::KeyedUnarchiver;
using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

// A failed write is recorded as a test failure without ending the test; the caller then carries on
// with empty Data.
Data archive(const umbrix::archive::Archivable& root) {
    auto data = KeyedArchiver::archivedData(root);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message);
    return data.ok() ? *data : Data();
}

// Null stands for any load error, so callers assert on the result before using it.
std::shared_ptr<TestCentreEffect> decodeCentre(const Data& bytes) {
    auto r = KeyedUnarchiver::unarchiveObjectOfClass<TestCentreEffect>(bytes);
    return r.ok() ? *r : nullptr;
}

QBParameterRef size(float min, float max, float def, float value) {
    auto p = QBParameter::parameterWithName("Size", min, max, def, std::string("TestCentreEffect_Size"));
    p->setValue(value);
    return p;
}

// The default is always the middle, 0.5 and 0.5, and the given list replaces it afterwards. The
// list may have the wrong type or count, which the merge table uses to store malformed centres.
QBParameterRef centre(QBCustomCellParameter::Values values) {
    auto p = QBCustomCellParameter::parameterWithCellClass(
        "QBVignetteControlCell", QBValueList{Object::number(Number(0.5)), Object::number(Number(0.5))});
    p->updateValues(values, false);
    return p;
}

QBValueList point(double x, double y) { return {Object::number(Number(x)), Object::number(Number(y))}; }

}  // namespace

TEST(QBEffectArchive, RoundTripKeepsValuesAndCentreBehindSeparators) {
    auto effect = std::make_shared<TestCentreEffect>();
    // 20 differs from the default of 50, so a load that dropped the stored value would show.
    effect->parameterWithIdentifier("TestCentreEffect_Size")->setValue(20);
    std::dynamic_pointer_cast<QBCustomCellParameter>(effect->parameters()[3])->updateValues(point(0.2, 0.7), false);
    auto back = decodeCentre(archive(*effect));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parameterWithIdentifier("TestCentreEffect_Size")->value(), 20);
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(back->parameters()[3]);
    ASSERT_TRUE(cell && cell->values());
    // Exact comparison is intended: the coordinates must stay doubles all the way, since 0.2
    // passed through a float would come back as about 0.200000003.
    EXPECT_EQ((*cell->values())[0].numberValue().doubleValue(), 0.2);
    EXPECT_EQ((*cell->values())[1].numberValue().doubleValue(), 0.7);
    EXPECT_TRUE(cell->isModified());
    // Names and cell classes come from today's code.
    EXPECT_EQ(cell->cellClass().value_or(""), "QBVignetteControlCell");
}

// One table for the load merge and for hostile stored parameters.
TEST(QBEffectArchive, MergeTable) {
    struct Case {
        const char* what;
        QBParameterList stored;
        float size, min, max, def;  // expected Size parameter after loading
        QBValueList centre;         // expected centre
    } cases[] = {
        {"missing parameter keeps its default", {}, 50, 0, 100, 50, point(0.5, 0.5)},
        {"unknown identifier is dropped",
         {QBParameter::parameterWithName("Gone", 0, 1, 0, std::string("TestCentreEffect_Gone"))},
         50, 0, 100, 50, point(0.5, 0.5)},
        {"duplicate identifier: the last wins", {size(0, 100, 50, 10), size(0, 100, 50, 30)}, 30, 0, 100, 50,
         point(0.5, 0.5)},
        {"stored range and default override today's", {size(10, 90, 40, 60)}, 60, 10, 90, 40, point(0.5, 0.5)},
        {"values outside today's range are clamped", {size(-500, 900, 1000, 700)}, 100, 0, 100, 100,
         point(0.5, 0.5)},
        {"an inverted range falls back to today's", {size(80, 20, 50, 60)}, 60, 0, 100, 50, point(0.5, 0.5)},
        {"centre behind a separator survives",
         {QBSepparatorParameter::parameterWithName(std::nullopt, false), centre(point(0.1, 0.9))}, 50, 0, 100, 50,
         point(0.1, 0.9)},
        {"a custom cell of the wrong type keeps its default",
         {centre(QBValueList{Object::string("not a number"), Object::number(Number(0.2))})}, 50, 0, 100, 50,
         point(0.5, 0.5)},
        {"a custom cell with the wrong count keeps its default", {centre(QBValueList{Object::number(Number(0.2))})},
         50, 0, 100, 50, point(0.5, 0.5)},
    };
    for (const auto& c : cases) {
        // The stored list is written as given, under TestCentreEffect's class name, so the reader
        // builds a real TestCentreEffect and has to merge the list into its own parameters.
        TestStoredShapeEffect stored(TestCentreEffect::kClassName, c.stored);
        auto back = decodeCentre(archive(stored));
        ASSERT_TRUE(back) << c.what;
        // In the clamping row, the stored range -500 to 900 becomes 0 to 100, and both the default
        // 1000 and the value 700 end at 100. In the inverted row, 80 to 20 is discarded along with
        // its default, yet the value 60 is kept because it fits today's range.
        auto s = back->parameterWithIdentifier("TestCentreEffect_Size");
        EXPECT_EQ(s->value(), c.size) << c.what;
        EXPECT_EQ(s->minValue(), c.min) << c.what;
        EXPECT_EQ(s->maxValue(), c.max) << c.what;
        EXPECT_EQ(s->defaultValue(), c.def) << c.what;
        // The centre is expected at index 3 even though the table stores it at index 1 or 0, so
        // the merge cannot go by position.
        auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(back->parameters()[3]);
        ASSERT_TRUE(cell && cell->values()) << c.what;
        EXPECT_TRUE(qbvalues::listsEqual(*cell->values(), c.centre)) << c.what;
    }
}

TEST(QBEffectArchive, StoredGroupKeepsStoredEffects) {
    auto group = std::make_shared<TestGroup>();
    group->setEnabled(false);
    // Replace today's effects by a single bypass-refusing effect, as an older file might hold.
    struct OldGroup : TestGroup {
        // Only the effect list is overridden, so the group is still archived as TestGroup. One
        // effect after loading proves the stored list was used, because a plain TestGroup has two.
        std::vector<QBEffectRef> defaultEffects() const override {
            return {std::make_shared<TestBypassRefusingEffect>()};
        }
    } old;
    auto r = KeyedUnarchiver::unarchiveObjectOfClass<QBGroup>(archive(old));
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto back = *r;
    EXPECT_EQ(back->archiveClassName(), "TestGroup");
    ASSERT_EQ(back->effects().size(), 1u);
    EXPECT_EQ(back->effects()[0]->archiveClassName(), "TestBypassRefusingEffect");
    // The parent must be the newly loaded group, not the one that was archived.
    EXPECT_EQ(back->effects()[0]->parent(), back.get());

    auto r2 = KeyedUnarchiver::unarchiveObjectOfClass<QBGroup>(archive(*group));
    ASSERT_TRUE(r2.ok());
    EXPECT_FALSE((*r2)->enabled());
    EXPECT_EQ((*r2)->effects().size(), 2u);
}

TEST(QBEffectArchive, VirtualParameterWritesNoKeysAndMatchesNothing) {
    auto strip = QBCustomCellParameter::parameterWithCellClass(
        "QBColorFilterPresetsCell", QBValueList{Object::number(Number(1))}, std::string("ColorFilterPreset1"));
    // The identifier and values are set before the flag, so their absence after loading comes from
    // the flag alone.
    strip->setVirtualParameter(true);
    auto r = KeyedUnarchiver::unarchiveObjectOfClass<QBCustomCellParameter>(archive(*strip));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE((*r)->identifier().has_value());
    EXPECT_FALSE((*r)->values().has_value());
}

TEST(QBEffectArchive, NonFiniteStoredFloatIsRefused) {
    // Write a recognisable value, then turn its bytes into NaN in the file.
    const float marker = 12345.678f;
    // The marker lies far above the maximum of 100 and has to reach the archive unclamped,
    // otherwise the byte search below finds nothing and its assertion fails.
    TestStoredShapeEffect stored(TestCentreEffect::kClassName, {size(0, 100, 50, marker)});
    Data bytes = archive(stored);
    // The binary plist writer stores a real that is exactly a float in 4 bytes,
    // other reals in 8 (both big-endian).
    auto replace = [&bytes](const uint8_t* find, const uint8_t* with, size_t n) {
        // Only the first match is overwritten, and with the same number of bytes, so the offsets
        // in the rest of the file stay valid.
        auto it = std::search(bytes.begin(), bytes.end(), find, find + n);
        if (it == bytes.end()) return false;
        std::copy(with, with + n, it);
        return true;
    };
    auto bigEndian = [](uint64_t bits, size_t n, uint8_t* out) {
        // The most significant byte comes first: for n = 4 the shifts are 24, 16, 8 and 0.
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (n - 1 - i)));
    };
    uint8_t f[4], fnan[4], d[8], dnan[8];
    bigEndian(std::bit_cast<uint32_t>(marker), 4, f);
    bigEndian(std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()), 4, fnan);
    // The double is widened from the float that was stored, so it carries the float's rounding;
    // the bits of 12345.678 written directly as a double would not match.
    bigEndian(std::bit_cast<uint64_t>(static_cast<double>(marker)), 8, d);
    bigEndian(std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()), 8, dnan);
    // The 4-byte form is tried only if the 8-byte form is not found, so one replacement is made at
    // most.
    ASSERT_TRUE(replace(d, dnan, 8) || replace(f, fnan, 4)) << "marker not found as a real";
    EXPECT_FALSE(KeyedUnarchiver::unarchive(bytes).ok());
}

TEST(QBEffectArchive, UnknownEffectClassIsRefused) {
    // With an empty parameter list, the class name is the only thing left for the writer to object
    // to.
    TestStoredShapeEffect stored("QBNoSuchEffect", {});
    EXPECT_FALSE(KeyedArchiver::archivedData(stored).ok()) << "the writer refuses unregistered classes";
}
