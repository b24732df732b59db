// Colour temperature effect and its group: modes, slider mappings, preset
// conversions and processing, with synthetic camera records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "effects/model/QBEffectRegistry.h"
#include "effects/whitebalance/QBWhiteBalanceEffect.h"
#include "effects/whitebalance/QBWhiteBalanceGroup.h"
#include "imaging/ColorTemperature.h"
#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

namespace {

// Builds a record that differs from CamDataDefault and so counts as raw. Everything is zeroed
// first, so fields not set below hold the same bytes in each record and two calls with equal
// arguments give equal records. The two parameters are what the effect turns into its slider
// defaults.
CamData rawRecord(float temperature = 5200.0f, float green = 1.1f) {
    CamData c;
    std::memset(&c, 0, sizeof c);
    // Each row adds up to 1, for example 1.7 - 0.5 - 0.2, so equal camera values stay equal after
    // the matrix and grey remains grey.
    const double m[3][3] = {{1.7, -0.5, -0.2}, {-0.2, 1.5, -0.3}, {0.0, -0.4, 1.4}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.rgb_cam[i][j] = m[i][j];
    // cam_rgb: any invertible matrix serves the balance.
    for (int i = 0; i < 3; ++i) c.cam_rgb[i][i] = 0.7 + 0.1 * i;
    c.pre_mul[0] = 2.0f;
    c.pre_mul[1] = 1.0f;
    c.pre_mul[2] = 1.5f;
    c.rgbMax = 65520;
    c.colors = 3;
    c.default_temperature = temperature;
    c.default_green = green;
    return c;
}

// The result of effects() is dropped: the call is made for what it does inside the group, before
// effectOf follows the effect pointer.
std::shared_ptr<QBWhiteBalanceGroup> makeGroup() {
    auto g = std::make_shared<QBWhiteBalanceGroup>();
    g->effects();
    return g;
}

// The pointer is followed without a check, and the reference does not keep the group alive, so a
// test has to hold the group for as long as it uses the effect.
QBWhiteBalanceEffect& effectOf(QBWhiteBalanceGroup& g) { return *g.whiteBalanceEffect(); }

// The three colours repeat every 7, 5 and 3 pixels, so neighbouring pixels get different mixes,
// and they stay below 1, at most 6/7, 4/5 and 2/3. The camera record is attached to the picture
// because loadContext reads it back from there.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h, const CamData& cam) {
    auto img = QBImage::createWithSize(w, h);
    img->setCamData(cam);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = 1.0f;
        p[4 * i + 1] = float(i % 7) / 7.0f;
        p[4 * i + 2] = float(i % 5) / 5.0f;
        p[4 * i + 3] = float(i % 3) / 3.0f;
    }
    return img;
}

// Original size and crop both equal the picture, and the record is the picture's own, so the
// context and the image cannot disagree about being raw.
void loadContext(QBPreprocessor& pre, const std::shared_ptr<QBImage>& img) {
    const double w = double(img->imageWidth()), h = double(img->imageHeight());
    pre.setImage(img, nullptr, umbrix::Size{w, h}, umbrix::Rect(0, 0, w, h), img->camData());
}

// The sizes are compared first, so memcmp is not run on buffers of different length. The
// comparison is by bits and stricter than ==: it tells -0 from +0.
bool sameBytes(const QBImage& a, const QBImage& b) {
    return a.dataSize() == b.dataSize() && std::memcmp(a.data(), b.data(), a.dataSize()) == 0;
}

}  // namespace

// ---- Model -------------------------------------------------------------------

TEST(QBWhiteBalance, GroupAndParameters) {
    auto g = makeGroup();
    EXPECT_EQ(g->identifier(), "QBWhiteBalanceGroup");
    EXPECT_EQ(g->name(), "Color Temperature");
    ASSERT_EQ(g->effects().size(), 1u);
    EXPECT_EQ(g->effects()[0]->archiveClassName(), "QBWhiteBalanceEffect");
    const auto& ps = g->parameters();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(*ps[0]->identifier(), "QBWhiteBalanceEffect_Temperature");
    EXPECT_EQ(*ps[0]->name(), "Temperature");
    EXPECT_EQ(*ps[1]->identifier(), "QBWhiteBalanceEffect_Tint");
    EXPECT_EQ(*ps[1]->name(), "Tint");
    for (const auto& p : ps) {
        EXPECT_EQ(p->minValue(), -100.0f);
        EXPECT_EQ(p->maxValue(), 100.0f);
        EXPECT_EQ(p->defaultValue(), 0.0f);
        EXPECT_EQ(p->value(), 0.0f);
    }
    EXPECT_EQ(ps[0]->gradientColors().size(), 2u);
    // Registered by class name for the chain and the archive reader.
    EXPECT_TRUE(QBEffectRegistry::shared().makeGroup("QBWhiteBalanceGroup"));
    EXPECT_TRUE(QBEffectRegistry::shared().makeEffect("QBWhiteBalanceEffect"));
}

TEST(QBWhiteBalance, BypassOnlyForTheDefaultRecord) {
    auto g = makeGroup();
    CamData zero;
    std::memset(&zero, 0, sizeof zero);
    // Differs from the default record in a single field, which is enough to make it count as raw.
    // An all-zero record is not the default either.
    CamData nearlyDefault = CamDataDefault();
    nearlyDefault.rgbMax = 65534;
    EXPECT_TRUE(g->bypassOnDefaultParametersForCamData(CamDataDefault()));
    EXPECT_TRUE(effectOf(*g).bypassOnDefaultParametersForCamData(CamDataDefault()));
    for (const CamData& raw : {rawRecord(), zero, nearlyDefault}) {
        EXPECT_FALSE(g->bypassOnDefaultParametersForCamData(raw));
        EXPECT_FALSE(effectOf(*g).bypassOnDefaultParametersForCamData(raw));
        // A raw image always needs the group, even at its defaults and disabled.
        EXPECT_TRUE(g->needsProcessingForData(raw));
    }
    // An ordinary picture with both sliders at their defaults needs no work, so the group can be
    // left out for it.
    EXPECT_FALSE(g->needsProcessingForData(CamDataDefault()));
}

TEST(QBWhiteBalance, SliderMappings) {
    struct Case {
        float slider, green, kelvin;
    };
    // Both mappings are two straight pieces that meet at slider 0. Tint -50 gives 1 + 0.5 x 1.5 =
    // 1.75 and +50 gives 1 - 0.5 x 0.8 = 0.6. Temperature -50 gives 6500 - 0.5 x 4500 = 4250 and
    // +50 gives 6500 + 0.5 x 13500 = 13250.
    const Case cases[] = {{-100, 2.5f, 2000}, {-50, 1.75f, 4250}, {0, 1.0f, 6500}, {50, 0.6f, 13250}, {100, 0.2f, 20000}};
    for (const Case& c : cases) {
        EXPECT_NEAR(QBWhiteBalanceEffect::greenRatioForTint(c.slider), c.green, 1e-6f) << c.slider;
        EXPECT_FLOAT_EQ(QBWhiteBalanceEffect::kelvinForTemperature(c.slider), c.kelvin) << c.slider;
    }
    // The camera green ratio maps back onto the Tint slider.
    EXPECT_FLOAT_EQ(QBWhiteBalanceEffect::tintForGreenRatio(0.2f), 100.0f);
    EXPECT_FLOAT_EQ(QBWhiteBalanceEffect::tintForGreenRatio(1.0f), 0.0f);
    EXPECT_NEAR(QBWhiteBalanceEffect::tintForGreenRatio(2.5f), -100.0f, 1e-4f);
    // Ratios above 1 use the steeper piece: (1 - 1.1) / 1.5 x 100 is about -6.67. This is the tint
    // default that the raw record's green of 1.1 produces in the tests below.
    EXPECT_NEAR(QBWhiteBalanceEffect::tintForGreenRatio(1.1f), -6.6666667f, 1e-4f);
}

// ---- Modes -------------------------------------------------------------------

TEST(QBWhiteBalance, RawRecordSwitchesToKelvinWithoutUndo) {
    // The manager is declared before the context that points to it, so the context is taken down
    // first. Grouping by event is turned off because no event loop runs here to close a group.
    umbrix::UndoManager undo;
    undo.setGroupsByEvent(false);
    umbrix::ScopedUndoContext ctx(&undo);
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    e.prepareForCamData(rawRecord(5200.0f, 1.1f));
    auto t = e.temperatureParameter();
    auto tint = e.tintParameter();
    EXPECT_EQ(t->minValue(), 2000.0f);
    EXPECT_EQ(t->maxValue(), 20000.0f);
    EXPECT_EQ(t->defaultValue(), 5200.0f);
    EXPECT_EQ(t->value(), 5200.0f);
    EXPECT_TRUE(e.isKelvinMode());
    EXPECT_NEAR(tint->defaultValue(), -6.67f, 0.01f);
    EXPECT_EQ(tint->value(), tint->defaultValue());
    EXPECT_EQ(tint->minValue(), -100.0f);
    // Value and default move together when the mode switches, so neither slider looks edited
    // although both numbers changed.
    EXPECT_FALSE(t->isModified());
    EXPECT_FALSE(tint->isModified());
    // Setting up for a picture is not a user's action. If it were recorded, the first undo would
    // put the sliders back to a range that does not fit the picture.
    EXPECT_FALSE(undo.canUndo());
}

TEST(QBWhiteBalance, SameRawRecordTwiceKeepsUserEdits) {
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    e.prepareForCamData(rawRecord());
    e.temperatureParameter()->setValue(7300.0f);
    e.tintParameter()->setValue(25.0f);
    // A picture's record can arrive more than once, so preparing has to recognise a balance it has
    // already set up and leave the edited values alone.
    e.prepareForCamData(rawRecord());
    EXPECT_EQ(e.temperatureParameter()->value(), 7300.0f);
    EXPECT_EQ(e.tintParameter()->value(), 25.0f);
    // Another camera temperature replaces the edits.
    e.prepareForCamData(rawRecord(4800.0f, 0.9f));
    EXPECT_EQ(e.temperatureParameter()->value(), 4800.0f);
    EXPECT_FLOAT_EQ(e.tintParameter()->value(), 12.5f);  // (0.9 - 0.2) x -125 + 100
}

TEST(QBWhiteBalance, LaterNormalRecordResetsTheRanges) {
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    e.prepareForCamData(rawRecord());
    e.tintParameter()->setValue(30.0f);
    // Going from raw to ordinary drops the tint edit as well: 30 was chosen about a camera default
    // of about -6.67, which no longer applies.
    e.prepareForCamData(CamDataDefault());
    auto t = e.temperatureParameter();
    EXPECT_EQ(t->minValue(), -100.0f);
    EXPECT_EQ(t->maxValue(), 100.0f);
    EXPECT_EQ(t->defaultValue(), 0.0f);
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_EQ(e.tintParameter()->defaultValue(), 0.0f);
    EXPECT_EQ(e.tintParameter()->value(), 0.0f);
    EXPECT_FALSE(e.isKelvinMode());
    // An ordinary record on an effect already set up for ordinary pictures
    // keeps both edits: a stored layer is handed its picture's record again
    // when it is read back, and must not lose its tint then.
    e.tintParameter()->setValue(40.0f);
    e.temperatureParameter()->setValue(20.0f);
    e.prepareForCamData(CamDataDefault());
    EXPECT_EQ(e.tintParameter()->value(), 40.0f);
    EXPECT_EQ(e.temperatureParameter()->value(), 20.0f);
    // So does a fresh effect read from an archive with a moved tint.
    auto stored = makeGroup();
    // A new effect already has the ordinary ranges, so an ordinary record changes no mode and
    // gives no reason to reset the tint.
    QBWhiteBalanceEffect& fresh = effectOf(*stored);
    fresh.tintParameter()->setValue(-15.0f);
    fresh.prepareForCamData(CamDataDefault());
    EXPECT_EQ(fresh.tintParameter()->value(), -15.0f);
}

TEST(QBWhiteBalance, RawRecordWithoutUsableBalanceCountsAsDaylight) {
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    // A green of 0 is not merely kept within range: the slider formula would give 125, limited to
    // 100. Together with the zero temperature it is read as no balance at all, so tint becomes 0
    // and temperature 6500.
    e.prepareForCamData(rawRecord(0.0f, 0.0f));
    EXPECT_EQ(e.temperatureParameter()->value(), 6500.0f);
    EXPECT_EQ(e.tintParameter()->value(), 0.0f);
    auto other = makeGroup();
    QBWhiteBalanceEffect& o = effectOf(*other);
    // The two values are judged separately. A temperature that is not a number becomes 6500, while
    // a green of 7 is a real number whose tint of (1 - 7) / 1.5 x 100 = -400 is limited to -100.
    o.prepareForCamData(rawRecord(std::numeric_limits<float>::quiet_NaN(), 7.0f));
    EXPECT_EQ(o.temperatureParameter()->value(), 6500.0f);
    EXPECT_EQ(o.tintParameter()->value(), -100.0f);  // kept on the slider
    o.prepareForCamData(rawRecord(90000.0f, 1.0f));
    EXPECT_EQ(o.temperatureParameter()->value(), 20000.0f);
}

// ---- Preset conversions ----------------------------------------------------------

TEST(QBWhiteBalance, KelvinPresetsBothWays) {
    // Stored from a normal image at +50: 13250 K.
    auto normal = makeGroup();
    // Presets hold temperature in kelvin so that one preset fits both kinds of picture. A slider
    // in -100..100 therefore has to be converted when stored and converted back when applied to an
    // ordinary picture.
    normal->parameters()[0]->setValue(50.0f);
    auto stored = normal->presetParameterWithParameter(normal->parameters()[0]);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored, normal->parameters()[0]);  // a copy in kelvin
    EXPECT_EQ(stored->value(), 13250.0f);
    EXPECT_EQ(stored->defaultValue(), 6500.0f);
    EXPECT_EQ(stored->minValue(), 2000.0f);
    EXPECT_EQ(stored->maxValue(), 20000.0f);
    EXPECT_EQ(*stored->identifier(), "QBWhiteBalanceEffect_Temperature");
    // The conversion works on its own copy; the group's slider keeps its value and range.
    EXPECT_EQ(normal->parameters()[0]->value(), 50.0f);

    // Applied to a raw image: the kelvin value itself.
    auto raw = makeGroup();
    // The record puts the slider in kelvin first, so the stored 13250 can be taken over as it is.
    // Without this call the group would still have the -100..100 slider.
    effectOf(*raw).prepareForCamData(rawRecord());
    raw->applyPresetParameter(stored, raw->parameters()[0], false);
    EXPECT_EQ(raw->parameters()[0]->value(), 13250.0f);
    // Stored from the raw image: the parameter itself.
    EXPECT_EQ(raw->presetParameterWithParameter(raw->parameters()[0]), raw->parameters()[0]);

    // Applied to a normal image: back to 50.
    auto other = makeGroup();
    other->applyPresetParameter(stored, other->parameters()[0], false);
    // Above the stored default the way back is (13250 - 6500) / (20000 - 6500) x 100 = 50.
    EXPECT_FLOAT_EQ(other->parameters()[0]->value(), 50.0f);
    // Below the default: (K - 2000) / (D - 2000) x 100 - 100.
    normal->parameters()[0]->setValue(-50.0f);
    auto cold = normal->presetParameterWithParameter(normal->parameters()[0]);
    EXPECT_EQ(cold->value(), 4250.0f);
    // Here D is the preset's own default of 6500: (4250 - 2000) / 4500 x 100 - 100 = -50.
    other->applyPresetParameter(cold, other->parameters()[0], false);
    EXPECT_FLOAT_EQ(other->parameters()[0]->value(), -50.0f);
}

TEST(QBWhiteBalance, PresetApplicationWithUndo) {
    umbrix::UndoManager undo;
    undo.setGroupsByEvent(false);
    umbrix::ScopedUndoContext ctx(&undo);
    auto g = makeGroup();
    auto kelvin = QBParameter::parameterWithName("Temperature", 2000, 20000, 6500,
                                                 std::string("QBWhiteBalanceEffect_Temperature"));
    kelvin->setValue(13250.0f);
    // The last argument asks for the change to be recorded, in contrast to the false passed in the
    // other preset tests.
    g->applyPresetParameter(kelvin, g->parameters()[0], true);
    EXPECT_FLOAT_EQ(g->parameters()[0]->value(), 50.0f);
    ASSERT_TRUE(undo.canUndo());
    // A single undo has to bring the slider back to 0, so the conversion and the new value form
    // one step.
    undo.undo();
    EXPECT_EQ(g->parameters()[0]->value(), 0.0f);
}

TEST(QBWhiteBalance, PositionsAreFoundByParameterEquality) {
    auto g = makeGroup();
    effectOf(*g).prepareForCamData(rawRecord());
    // A parameter with the ordinary range is not the kelvin slider: the base
    // answer (the value itself) is applied to whatever it was paired with.
    auto ordinary = QBParameter::parameterWithName("Temperature", -100, 100, 0,
                                                   std::string("QBWhiteBalanceEffect_Temperature"));
    // Name and identifier match the group's slider, but the range does not, so equality fails and
    // the same object comes back unconverted.
    EXPECT_EQ(g->presetParameterWithParameter(ordinary), ordinary);
    // The tint is found by equality and stored as a copy with its range.
    auto tintCopy = g->presetParameterWithParameter(g->parameters()[1]);
    EXPECT_NE(tintCopy, g->parameters()[1]);
    // The copy has to carry its default, because applying a tint maps distances from the stored
    // default onto distances from the target's default.
    EXPECT_EQ(tintCopy->defaultValue(), g->parameters()[1]->defaultValue());
    EXPECT_EQ(tintCopy->value(), g->parameters()[1]->value());
}

TEST(QBWhiteBalance, TintMapsPiecewiseAboutTheDefaults) {
    auto target = makeGroup();  // Tint -100..100 at 0
    struct Case {
        float vmin, vdef, vmax, value, expected;
    };
    // Each side of the default is scaled separately. With default -20, the value -60 is 40 of the
    // 80 steps down to -100, so it lands at -50, and 40 is 60 of the 120 steps up to 100, so it
    // lands at 50.
    const Case cases[] = {
        {-100, -20, 100, -20, 0},    {-100, -20, 100, -100, -100}, {-100, -20, 100, 100, 100},
        {-100, -20, 100, -60, -50},  {-100, -20, 100, 40, 50},     {0, 10, 20, 5, -50},
        {-100, -100, 100, -100, 0},  // default at the minimum: no division by zero
        {-100, 100, 100, 100, 0},    // default at the maximum
        {-100, 0, 100, 500, 100},    // value beyond its range is brought inside
    };
    for (const Case& c : cases) {
        // The arguments go minimum, maximum, default, while the case rows list the default in the
        // middle.
        auto p = QBParameter::parameterWithName("Tint", c.vmin, c.vmax, c.vdef, std::string("QBWhiteBalanceEffect_Tint"));
        p->setValue(c.value);
        target->applyPresetParameter(p, target->parameters()[1], false);
        EXPECT_NEAR(target->parameters()[1]->value(), c.expected, 1e-4f)
            << c.vmin << " " << c.vdef << " " << c.vmax << " " << c.value;
    }
    // Onto a raw slider with a camera default: the default lands on the default.
    auto raw = makeGroup();
    effectOf(*raw).prepareForCamData(rawRecord(5200.0f, 1.1f));
    auto p = QBParameter::parameterWithName("Tint", -100, 100, 0, std::string("QBWhiteBalanceEffect_Tint"));
    raw->applyPresetParameter(p, raw->parameters()[1], false);
    // The preset stands at its own default of 0, so the raw slider goes to its camera default of
    // about -6.67 and not to 0.
    EXPECT_FLOAT_EQ(raw->parameters()[1]->value(), raw->parameters()[1]->defaultValue());
}

TEST(QBWhiteBalance, StoredDefaultsThatWouldDivideByZeroAreGuarded) {
    auto g = makeGroup();
    struct Case {
        float def, value;
    };
    // A default of 2000 makes D - 2000 zero and one of 20000 makes 20000 - D zero. The other two
    // lie outside the range or are not numbers at all, so they cannot split it.
    for (const Case c : {Case{2000, 13250}, Case{20000, 13250}, Case{0, 3000}, Case{NAN, 13250}}) {
        auto p = QBParameter::parameterWithName("Temperature", 2000, 20000, 6500,
                                                std::string("QBWhiteBalanceEffect_Temperature"));
        p->setDefaultValue(c.def);
        p->setValue(c.value);
        g->applyPresetParameter(p, g->parameters()[0], false);
        // All cases share one group, so after the loop the slider still holds the last result,
        // from the default that is not a number. The check for 50 that follows depends on that
        // case being last.
        const float v = g->parameters()[0]->value();
        EXPECT_TRUE(std::isfinite(v)) << c.def;
        EXPECT_GE(v, -100.0f);
        EXPECT_LE(v, 100.0f);
    }
    // Read about 6500 K: 13250 K is +50.
    EXPECT_FLOAT_EQ(g->parameters()[0]->value(), 50.0f);
    // A kelvin value that is not a number changes nothing.
    auto p = QBParameter::parameterWithName("Temperature", 2000, 20000, 6500,
                                            std::string("QBWhiteBalanceEffect_Temperature"));
    p->setValue(NAN);
    // The slider has to keep the 50 it held before. Letting NaN through would leave a value that
    // no later range comparison could catch, as comparisons with NaN are false.
    g->applyPresetParameter(p, g->parameters()[0], false);
    EXPECT_FLOAT_EQ(g->parameters()[0]->value(), 50.0f);
    // Kelvin beyond the range is kept on the slider.
    p->setValue(90000.0f);
    g->applyPresetParameter(p, g->parameters()[0], false);
    EXPECT_EQ(g->parameters()[0]->value(), 100.0f);
}

// ---- Archiving -----------------------------------------------------------------

TEST(QBWhiteBalance, KelvinSliderSurvivesArchiving) {
    auto e = std::make_shared<QBWhiteBalanceEffect>();
    e->prepareForCamData(rawRecord());
    e->temperatureParameter()->setValue(7100.0f);
    auto data = umbrix::archive::KeyedArchiver::archivedData(*e);
    ASSERT_TRUE(data.ok());
    auto back = umbrix::archive::KeyedUnarchiver::unarchiveObjectOfClass<QBWhiteBalanceEffect>(*data);
    ASSERT_TRUE(back.ok());
    auto t = (*back)->temperatureParameter();
    // The range and the camera default are stored along with the value. With the value alone, 7100
    // would come back onto a slider that ends at 100.
    EXPECT_EQ(t->minValue(), 2000.0f);
    EXPECT_EQ(t->maxValue(), 20000.0f);
    EXPECT_EQ(t->defaultValue(), 5200.0f);
    EXPECT_EQ(t->value(), 7100.0f);
    // The same camera data after loading keeps the stored edit.
    (*back)->prepareForCamData(rawRecord());
    // The loaded effect is already in kelvin with a default of 5200, so this record matches its
    // state and does not reset it.
    EXPECT_EQ((*back)->temperatureParameter()->value(), 7100.0f);
}

// ---- Processing ------------------------------------------------------------------

TEST(QBWhiteBalance, NormalImageProcessing) {
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    auto in = picture(6, 4, CamDataDefault());
    QBPreprocessor pre;
    loadContext(pre, in);

    // Defaults into a separate output: a copy of the input.
    auto out = picture(6, 4, CamDataDefault());
    // Fills all four lanes of the 24 pixels with a value the input does not contain, so an effect
    // that wrote nothing to the output would fail the comparison.
    std::fill(out->data(), out->data() + 4 * 24, 42.0f);
    e.processImage(in, out, nullptr, &pre);
    EXPECT_TRUE(sameBytes(*out, *in));

    // -50: 4250 K at green 1.
    e.temperatureParameter()->setValue(-50.0f);
    // The copy merely supplies a buffer of the right size; the reference routine overwrites it
    // from the untouched input.
    auto expected = in->copy();
    PXFX_ColorTemperatureF(expected->data(), in->data(), 6, 4, 4250.0f, 1.0f);
    e.processImage(in, out, nullptr, &pre);
    EXPECT_TRUE(sameBytes(*out, *expected));

    // Group disabled: the defaults, which leave the picture alone.
    g->setEnabled(false);
    // The temperature slider still stands at -50 here, so an unchanged picture shows that a
    // disabled group uses the defaults and ignores the sliders. Input and output are the same
    // image this time.
    auto inPlace = in->copy();
    e.processImage(inPlace, inPlace, nullptr, &pre);
    EXPECT_TRUE(sameBytes(*inPlace, *in));
}

TEST(QBWhiteBalance, RawImageProcessing) {
    const CamData cam = rawRecord(5200.0f, 1.1f);
    auto g = makeGroup();
    QBWhiteBalanceEffect& e = effectOf(*g);
    e.prepareForCamData(cam);
    auto in = picture(12, 8, cam);
    auto thumb = picture(6, 4, cam);
    QBPreprocessor pre;
    loadContext(pre, in);

    e.temperatureParameter()->setValue(4200.0f);
    e.tintParameter()->setValue(20.0f);
    auto out = in->copy();
    // The half-size thumbnail is what gets measured, not the picture being developed, so the
    // reference below must be given the same thumbnail to reach the same bytes.
    e.processImage(out, out, thumb, &pre);

    QBEVWBFilter reference;
    // Has to come before filtering, since the filter takes its measurement from this image.
    reference.setHistogramImage(thumb);
    auto expected = in->copy();
    // Tint 20 means a green ratio of 1 - 0.2 x 0.8 = 0.84.
    reference.filterRawImage(expected, expected, 4200.0f, QBWhiteBalanceEffect::greenRatioForTint(20.0f), 1.0f);
    EXPECT_TRUE(sameBytes(*out, *expected));
    EXPECT_EQ(e.filter().whitePoint(), reference.whitePoint());

    // Disabled: still developed, at the camera's balance.
    g->setEnabled(false);
    // The sliders still hold 4200 and 20, yet the result has to follow the record's 5200 and the
    // default tint. The expected green goes through the slider mapping as well, because 1.1 turned
    // into a tint and back may differ in its last bits.
    auto off = in->copy();
    e.processImage(off, off, thumb, &pre);
    QBEVWBFilter atCamera;
    atCamera.setHistogramImage(thumb);
    auto expectedOff = in->copy();
    atCamera.filterRawImage(expectedOff, expectedOff, 5200.0f,
                            QBWhiteBalanceEffect::greenRatioForTint(e.tintParameter()->defaultValue()), 1.0f);
    EXPECT_TRUE(sameBytes(*off, *expectedOff));
    // Rules out that disabling simply returned the input: raw data has to be developed whatever
    // the switch says.
    EXPECT_FALSE(sameBytes(*off, *in));

    // Without a thumbnail the input is measured, and not held afterwards.
    g->setEnabled(true);
    auto solo = in->copy();
    e.processImage(solo, solo, nullptr, &pre);
    EXPECT_EQ(e.filter().histogramImage(), nullptr);
    // The preprocessor holds another picture, so this variable should be the sole owner. A filter
    // that kept the measured input would raise the count to 2 and hold the memory after the call.
    EXPECT_EQ(solo.use_count(), 1);
}

TEST(QBWhiteBalance, CopiesHaveTheirOwnFilter) {
    auto g = makeGroup();
    effectOf(*g).prepareForCamData(rawRecord());
    auto copy = g->copy();
    ASSERT_TRUE(copy);
    auto* wb = dynamic_cast<QBWhiteBalanceGroup*>(copy.get());
    ASSERT_TRUE(wb);
    // The filter carries state, its histogram image and white point, so a shared one would let
    // rendering one copy change the result of the other.
    EXPECT_NE(&wb->whiteBalanceEffect()->filter(), &effectOf(*g).filter());
    // The copy has not been given a camera record itself, so the kelvin range and the value 5200
    // must have come across with the parameters.
    EXPECT_TRUE(wb->whiteBalanceEffect()->isKelvinMode());
    EXPECT_EQ(wb->whiteBalanceEffect()->temperatureParameter()->value(), 5200.0f);
}
