/*
 * Exercises the tone curve effect from its default cell through lookup and rendering to archives,
 * presets and text parsing. A curve set with setToneCurve lands in the effect's one cell parameter
 * and marks the lookup table stale; the next processImage call rebuilds the table and runs the
 * three colour lanes through it, leaving alpha in lane 0 alone. Whether the effect counts as
 * modified is decided by comparing points and power with the default curve, so several tests bring
 * in equal curves that are different objects. The last test covers the owning group and its place
 * in the default chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/chain/QBEffectChain.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/curve/QBCurveGroup.h"
#include "effects/curve/QBToneCurveValue.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

using umbrix::archive::Object;

namespace {

// Unit of the rendering tolerances; two steps are about 3.05e-5.
constexpr float kStep = 1.0f / 65535.0f;

// One pixel for each lane value, lanes R, G, B all equal to it, alpha varying.
std::shared_ptr<QBImage> lanesImage(const std::vector<float>& values) {
    auto img = QBImage::createWithSize(values.size(), 1);
    float* p = img->data();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Alpha alternates between 0.25 and 0.75. Both are exact in binary, so a test can demand
        // untouched alpha with plain equality.
        p[4 * i] = 0.25f + 0.5f * float(i % 2);
        p[4 * i + 1] = p[4 * i + 2] = p[4 * i + 3] = values[i];
    }
    return img;
}

// A ramp over 0..1 that also hits the ends and a few values between table entries.
std::vector<float> ramp() {
    std::vector<float> v;
    // The bound is inclusive so that 1.0 itself is in the list; with the four extras the ramp has
    // 4101 values.
    for (int i = 0; i <= 4096; ++i) v.push_back(float(i) / 4096.0f);
    for (float x : {kStep * 0.5f, 1.0f - kStep * 0.5f, 0.123456f, 0.987654f}) v.push_back(x);
    return v;
}

// Builds through the registry by class name, so a missing registration shows up here.
std::shared_ptr<QBCurveEffect> makeEffect() {
    auto e = std::dynamic_pointer_cast<QBCurveEffect>(QBEffectRegistry::shared().makeEffect("QBCurveEffect"));
    EXPECT_TRUE(e);
    e->parameters();
    return e;
}

// Renders in place: the result replaces the input, so a second render of the same values needs a
// new image. There is no thumbnail and no context, which the curve effect can do without.
void render(QBCurveEffect& e, const std::shared_ptr<QBImage>& img) { e.processImage(img, img, nullptr, nullptr); }

// Lane 0 is alpha; the default of 1 picks the first colour lane.
float lane(const QBImage& img, std::size_t i, int c = 1) { return img.data()[4 * i + c]; }

}  // namespace

TEST(QBCurveEffect, DefaultParameterIsAnUnnamedCurveCell) {
    auto e = makeEffect();
    ASSERT_EQ(e->parameters().size(), 1u);
    auto cell = e->curveParameter();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->identifier().value_or("?"), "");
    EXPECT_EQ(cell->cellClass().value_or(""), "QBToneCurveCell");
    EXPECT_FALSE(cell->virtualParameter());
    ASSERT_TRUE(cell->values());
    ASSERT_EQ(cell->values()->size(), 1u);
    auto curve = QBToneCurveValue::curveOfValue(cell->values()->front());
    ASSERT_TRUE(curve);
    // Compared by content with a newly built curve: the default is the straight line from (0, 0)
    // to (1, 1) with power 0.5.
    EXPECT_TRUE(curve->isEqual(*QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5)));
    EXPECT_FALSE(cell->isModified());
    EXPECT_FALSE(e->hasChangedValues());
}

TEST(QBCurveEffect, DefaultCurveKeepsEveryLaneWithinTwoSteps) {
    auto e = makeEffect();
    const auto values = ramp();
    auto img = lanesImage(values);
    render(*e, img);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The curve is read from a sampled table, so even the straight default may return slightly
        // different values; two steps is the allowance. Alpha bypasses the table and has to match
        // exactly.
        for (int c = 1; c < 4; ++c) ASSERT_NEAR(lane(*img, i, c), values[i], 2.0f * kStep) << "x = " << values[i];
        EXPECT_EQ(lane(*img, i, 0), 0.25f + 0.5f * float(i % 2));
    }
}

TEST(QBCurveEffect, LanesOutsideTheRangeKeepTheirOvershoot) {
    auto e = makeEffect();
    // A lane outside 0..1 is looked up at the nearer end, and the distance beyond that end is
    // added back. Here 1.2 gives 0.9 + 0.2 = 1.1, 3.0 gives 0.9 + 2.0 = 2.9 and -0.1 gives 0.1 -
    // 0.1 = 0.
    e->setToneCurve(*QBToneCurve::curveWithPoints({{0, 0.1}, {0.5, 0.6}, {1, 0.9}}, 0.5), false);
    auto img = lanesImage({1.2f, -0.1f, 1.0f, 0.0f, 3.0f});
    render(*e, img);
    EXPECT_NEAR(lane(*img, 0), 0.9f + 0.2f, 1e-5f);
    // The low end gets a wider tolerance than the high end: x = 0 reads table entry 1, one step
    // along the curve, while x = 1 reads the last entry.
    EXPECT_NEAR(lane(*img, 1), 0.1f - 0.1f, 1e-4f);
    EXPECT_NEAR(lane(*img, 2), 0.9f, 1e-5f);
    EXPECT_NEAR(lane(*img, 3), 0.1f, 1e-4f);
    EXPECT_NEAR(lane(*img, 4), 0.9f + 2.0f, 1e-5f);
}

TEST(QBCurveEffect, LookupFollowsTheTableAndPassesNaNThrough) {
    // A table whose entries are their own indices makes the weights visible:
    // entry i + 1 takes 1 - f, entry i takes f.
    std::vector<float> table(11);
    // Ten elements need eleven entries, since the lookup reads entry i + 1 as well as entry i.
    for (int i = 0; i <= 10; ++i) table[i] = float(i);
    // The position is x * 9, split into index i and fraction f. x = 0 gives i = 0 and f = 0, so
    // entry 1 in full; x = 1 gives i = 9 and f = 0, so entry 10, the last one.
    EXPECT_FLOAT_EQ(QBCurveEffect::lookup(table.data(), 10, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(QBCurveEffect::lookup(table.data(), 10, 1.0f), 10.0f);
    // Position 0.5 takes half of entry 1 and half of entry 0: 0.5 * 1 + 0.5 * 0 = 0.5.
    EXPECT_NEAR(QBCurveEffect::lookup(table.data(), 10, 0.5f / 9.0f), 0.5f, 1e-5f);
    // Neither NaN nor infinity can be turned into an index. NaN must come back as NaN, and
    // infinity takes the last entry plus an infinite overshoot, which is infinity.
    EXPECT_TRUE(std::isnan(QBCurveEffect::lookup(table.data(), 10, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FLOAT_EQ(QBCurveEffect::lookup(table.data(), 10, std::numeric_limits<float>::infinity()),
                    std::numeric_limits<float>::infinity());
}

TEST(QBCurveEffect, CurveMovedAndMovedBackIsNotModified) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext ctx(&undo);
    auto group = std::make_shared<QBCurveGroup>();
    auto e = std::dynamic_pointer_cast<QBCurveEffect>(group->effects().at(0));
    ASSERT_TRUE(e);
    // A group with an unmodified curve reports that it needs no processing, so this answer has to
    // follow the curve in both directions.
    EXPECT_FALSE(group->needsProcessingForData(CamDataDefault()));

    e->setToneCurve(*QBToneCurve::curveWithPoints({{0, 0}, {0.4, 0.6}, {1, 1}}, 0.5), true);
    EXPECT_TRUE(e->curveParameter()->isModified());
    EXPECT_TRUE(group->needsProcessingForData(CamDataDefault()));

    // Back to an equal (not the same) curve: points and power decide.
    e->setToneCurve(*QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5), true);
    // The modified state is worked out anew from the current curve; it is not latched by the first
    // edit.
    EXPECT_FALSE(e->curveParameter()->isModified());
    EXPECT_FALSE(e->hasChangedValues());
    EXPECT_FALSE(group->needsProcessingForData(CamDataDefault()));

    // Only the power differs: modified.
    e->setToneCurve(*QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.6), true);
    EXPECT_TRUE(e->curveParameter()->isModified());
}

TEST(QBCurveEffect, NewCurveIsUsedAtTheNextRender) {
    auto e = makeEffect();
    auto img = lanesImage({0.2f});
    render(*e, img);
    EXPECT_FALSE(e->curveNeedsToBeRebuilt());
    // Kept so that the second render can be shown to have produced another table instead of
    // reusing this one.
    auto first = e->toneCurveTable();
    EXPECT_NEAR(lane(*img, 0), 0.2f, 2 * kStep);

    // The reversed line maps x to 1 - x, so 0.2 has to come out as 0.8 once the new table is in
    // use.
    e->setToneCurve(*QBToneCurve::curveWithPoints({{0, 1}, {1, 0}}, 0.5), false);
    // Setting a curve only marks the table; the work waits for the next render, which clears the
    // mark.
    EXPECT_TRUE(e->curveNeedsToBeRebuilt());
    img = lanesImage({0.2f});
    render(*e, img);
    EXPECT_FALSE(e->curveNeedsToBeRebuilt());
    EXPECT_NE(e->toneCurveTable(), first);
    EXPECT_NEAR(lane(*img, 0), 0.8f, 2 * kStep);

    // Every change report marks the table stale, even an equal curve.
    e->updateParameterState();
    EXPECT_TRUE(e->curveNeedsToBeRebuilt());
}

TEST(QBCurveEffect, CurvesWithoutASplineRenderWithTheIdentityTable) {
    // A spline needs at least two points with distinct x; two points of equal x leave an interval
    // of width zero to divide by. Such curves must not put NaN or a flat colour into the picture,
    // so the lanes come out as they went in, within the usual two steps.
    const std::vector<std::vector<umbrix::Point>> bad{
        {{0.3, 0.7}},                        // one point
        {},                                  // none
        {{0.5, 0.2}, {0.5, 0.9}},            // two points of equal x
    };
    for (const auto& points : bad) {
        auto e = makeEffect();
        e->setToneCurve(QBToneCurve(points, 0.5), false);
        const auto values = ramp();
        auto img = lanesImage(values);
        render(*e, img);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(std::isfinite(lane(*img, i))) << points.size() << " points";
            ASSERT_NEAR(lane(*img, i), values[i], 2.0f * kStep) << points.size() << " points";
        }
    }
}

TEST(QBCurveEffect, ArchiveAndCopyKeepTheCurveButNotTheTable) {
    auto e = makeEffect();
    // Four points and a power of 0.4, so that neither the points nor the power could pass by
    // falling back to the default.
    const auto curve = QBToneCurve::curveWithPoints({{0, 0.05}, {0.3, 0.22}, {0.7, 0.8}, {1, 1}}, 0.4);
    e->setToneCurve(*curve, false);
    // Rendering first gives the effect a built table, the state in which it is then archived and
    // copied.
    render(*e, lanesImage({0.5f}));

    auto bytes = umbrix::archive::KeyedArchiver::archivedData(Object(std::static_pointer_cast<QBEffect>(e)));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    auto loaded = back.value().as<QBCurveEffect>();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->toneCurve()->isEqual(*curve));
    EXPECT_TRUE(loaded->curveParameter()->isModified());
    // The stored curve is a cell value again, so equality with the default works.
    EXPECT_TRUE(loaded->curveParameter()->values()->front().as<QBToneCurveValue>());

    auto copy = std::dynamic_pointer_cast<QBCurveEffect>(e->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->toneCurve()->isEqual(*curve));

    // A stored default curve reads back unmodified.
    auto fresh = makeEffect();
    auto freshBytes = umbrix::archive::KeyedArchiver::archivedData(Object(std::static_pointer_cast<QBEffect>(fresh)));
    ASSERT_TRUE(freshBytes.ok());
    auto freshBack = umbrix::archive::KeyedUnarchiver::unarchive(freshBytes.value());
    ASSERT_TRUE(freshBack.ok());
    auto freshLoaded = freshBack.value().as<QBCurveEffect>();
    ASSERT_TRUE(freshLoaded);
    EXPECT_FALSE(freshLoaded->curveParameter()->isModified());
    EXPECT_FALSE(freshLoaded->hasChangedValues());

    // Both renders agree.
    auto a = lanesImage(ramp()), b = lanesImage(ramp());
    render(*e, a);
    render(*loaded, b);
    // Exact equality is asked for: the loaded effect builds its table from the unarchived curve,
    // so points or power that came back rounded could show up as different lanes.
    for (std::size_t i = 0; i < ramp().size(); ++i) ASSERT_EQ(lane(*a, i), lane(*b, i));
}

TEST(QBCurveEffect, PresetCurveEqualToTheDefaultLeavesTheEffectUnmodified) {
    auto group = std::make_shared<QBCurveGroup>();
    auto e = std::dynamic_pointer_cast<QBCurveEffect>(group->effects().at(0));
    ASSERT_TRUE(e);
    // What a preset file gives back: a cell holding a plain decoded curve.
    auto stored = QBCustomCellParameter::parameterWithCellClass(
        "QBToneCurveCell", QBValueList{Object(QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5))});
    // The decoded curve is not wrapped in a QBToneCurveValue as a cell value is. Applying it has
    // to bring it to a form that compares equal with the default, otherwise choosing a neutral
    // preset would mark the effect as modified.
    group->applyPresetParameter(stored, e->curveParameter(), false);
    EXPECT_FALSE(e->curveParameter()->isModified());

    auto bent = QBCustomCellParameter::parameterWithCellClass(
        "QBToneCurveCell", QBValueList{Object(QBToneCurve::curveWithPoints({{0, 0.2}, {1, 1}}, 0.5))});
    group->applyPresetParameter(bent, e->curveParameter(), false);
    EXPECT_TRUE(e->curveParameter()->isModified());
    // A tolerance of 0 demands exactly the double 0.2.
    EXPECT_NEAR(e->toneCurve()->controlPoints().front().y, 0.2, 0);
}

TEST(QBCurveEffect, CurveFromText) {
    std::string error;
    // Points are x,y pairs parted by semicolons, with an optional @power at the end. The error
    // pointer may be left out, as the next call does.
    auto c = QBCurveEffect::curveWithText("0,0;0.3,0.22;0.7,0.8;1,1@0.5", &error);
    ASSERT_TRUE(c) << error;
    ASSERT_EQ(c->controlPoints().size(), 4u);
    EXPECT_DOUBLE_EQ(c->controlPoints()[1].x, 0.3);
    EXPECT_DOUBLE_EQ(c->controlPoints()[1].y, 0.22);
    EXPECT_DOUBLE_EQ(c->power(), 0.5);

    // Blanks around the numbers are allowed, and a missing @power means 0.5.
    auto d = QBCurveEffect::curveWithText(" 0 , 0.1 ; 1 , 0.9 ");
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->power(), 0.5);

    // Refused are fewer than two points, a pair without y, text in place of a number, an @ with
    // nothing after it, a power of 2, an x above 1, and nan or inf, which number parsers such as
    // strtod would accept.
    for (const char* bad : {"", "0,0", "0,0;1", "0,0;1,x", "0,0;1,1@", "0,0;1,1@2", "0,0;1.5,1", "0,0;1,1@nan",
                            "0,0;1,inf"}) {
        // Cleared on each pass so that a message left by the previous text cannot satisfy the
        // check below.
        error.clear();
        EXPECT_FALSE(QBCurveEffect::curveWithText(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(QBCurveGroup, NameEffectsAndPlaceInTheChain) {
    auto group = std::make_shared<QBCurveGroup>();
    EXPECT_EQ(group->name(), "Tone Curve");
    EXPECT_EQ(group->identifier(), "QBCurveGroup");
    ASSERT_EQ(group->effects().size(), 1u);
    EXPECT_EQ(group->effects()[0]->archiveClassName(), "QBCurveEffect");
    EXPECT_EQ(group->effects()[0]->parent(), group.get());

    auto chain = QBEffectChain::defaultChain();
    std::vector<std::string> ids;
    for (const auto& g : chain->groups()) ids.push_back(g->identifier());
    auto curve = std::find(ids.begin(), ids.end(), "QBCurveGroup");
    auto toning = std::find(ids.begin(), ids.end(), "QBSplitToningGroup");
    // Both groups must be found before the iterators are subtracted. A difference of 1 means the
    // curve stands directly before split toning.
    ASSERT_NE(curve, ids.end());
    ASSERT_NE(toning, ids.end());
    EXPECT_EQ(toning - curve, 1);
}
