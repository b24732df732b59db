/*
 * Composites a layer over the picture below it and checks the resulting lanes. processImage takes
 * the layer's pixels and, from the preprocessor context, the base picture, mask and crop; it
 * blends with the chosen mode and then moves from base to blend by opacity and mask weight.
 * Several tests use base 0 and layer 1 so that the output is the weight itself. The helpers supply
 * two kinds of mask and a Layer fixture that wires a group to a parent, an undo manager and a
 * context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBGroupDelegate.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/UndoContext.h"

namespace {

// Counts one callback, the report that an effect in the group changed. The empty overrides only
// satisfy the interface, so other notifications leave the count alone.
struct Recorder : QBGroupDelegate {
    int changes = 0;
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override {}
    void childDidToggleModifying(QBChild&) override {}
    void groupDidToggleEnabled(QBGroup&, bool) override {}
    void groupDidChangeEffectAtIndex(QBGroup&, std::size_t) override { ++changes; }
    void groupEffectDidChangeModifyingState(QBGroup&, QBEffect&) override {}
};

// A mask with separate buffers for the preview (pending gradient) and the
// full-size output.
class FakeMask : public QBMaskSource {
public:
    // One byte per pixel, row by row. The parentheses matter: braces would be taken as a list of
    // two bytes instead of a count and a fill value.
    FakeMask(int w, int h, std::uint8_t preview, std::uint8_t committed)
        : _w(w), _h(h), _preview(std::size_t(w) * h, preview), _committed(std::size_t(w) * h, committed) {}
    umbrix::Size size() const override { return {double(_w), double(_h)}; }
    const std::uint8_t* data() const override { return _preview.data(); }
    const std::uint8_t* nonGradientData() const override { return _committed.data(); }
    // Lets a test paint the full-size bytes after construction; the preview bytes stay uniform.
    std::vector<std::uint8_t>& committed() { return _committed; }

private:
    int _w, _h;
    std::vector<std::uint8_t> _preview, _committed;
};

// A mask held as one value: its bytes must never be asked for.
class ValueMask : public QBMaskSource {
public:
    ValueMask(int w, int h, std::uint8_t value) : _w(w), _h(h), _value(value) {}
    umbrix::Size size() const override { return {double(_w), double(_h)}; }
    const std::uint8_t* data() const override {
        // ADD_FAILURE records the failure without leaving the function, so something still has to
        // be returned.
        ADD_FAILURE() << "the bytes of a mask held as one value were read";
        return nullptr;
    }
    // Goes through data() so that a read by either accessor is caught.
    const std::uint8_t* nonGradientData() const override { return data(); }
    // Gives the renderer the value to use instead of the bytes. FakeMask does not override this,
    // so it is treated as a mask with bytes.
    std::optional<std::uint8_t> uniformValue() const override { return _value; }

private:
    int _w, _h;
    std::uint8_t _value;
};

// Pixels are stored alpha first, so the argument order a, r, g, b is also the lane order.
std::shared_ptr<QBImage> uniform(int w, int h, float a, float r, float g, float b) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        float* p = img->data() + 4 * i;
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
    return img;
}

// Skips y full rows and x pixels of four floats each, which assumes that rows are packed without
// padding.
const float* px(const QBImage& img, int x, int y) { return img.data() + (std::size_t(y) * img.imageWidth() + x) * 4; }

// A layer whose last group is the layer-properties group, with a context
// loaded for a w x h picture (the whole image, no crop).
struct Layer {
    // Declaration order counts here. undoContext takes the address of undo and the group is given
    // the address of recorder, so both targets are built before their users and destroyed after
    // them. As those pointers lead into the Layer itself, it has to stay where it was built.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    Recorder recorder;
    std::shared_ptr<QBFinalGroup> group = std::make_shared<QBFinalGroup>();
    std::shared_ptr<QBFinalEffect> effect;
    QBPreprocessor context;

    Layer() {
        group->setParent(&recorder);
        effect = group->finalEffect();
    }
    // The crop rectangle covers the whole picture, so with a mask of the same size each pixel
    // reads the mask byte at its own position.
    void load(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& base) {
        const double w = double(input->imageWidth()), h = double(input->imageHeight());
        context.setImage(input, base, umbrix::Size{w, h}, umbrix::Rect(0, 0, w, h), CamDataDefault());
    }
    // The parameter is a percentage from 0 to 100; effectiveOpacity() gives the same setting as 0
    // to 1.
    void setOpacity(float v) { effect->parameterWithIdentifier(QBFinalEffect::opacityIdentifier())->setValue(v); }
};

}  // namespace

TEST(QBFinalEffect, ParametersAndRegistration) {
    QBFinalEffect effect;
    const QBParameterList& params = effect.parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0]->identifier().value_or(""), "QBFinalEffect_amount");
    EXPECT_EQ(params[0]->name().value_or(""), "Opacity");
    EXPECT_EQ(params[0]->minValue(), 0);
    EXPECT_EQ(params[0]->maxValue(), 100);
    EXPECT_EQ(params[0]->defaultValue(), 100);
    EXPECT_EQ(params[0]->value(), 100);
    // The layer opacity never enters presets; the panel cell may.
    EXPECT_FALSE(params[0]->canBeAddedToPreset());
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(params[1]);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->identifier().value_or(""), "FinalEffectCustomParameter");
    EXPECT_EQ(cell->cellClass().value_or(""), "QBLayerPropertiesCellView");
    // The value list is absent, not merely empty, while the defaults are an empty list.
    EXPECT_FALSE(cell->values().has_value());
    EXPECT_TRUE(cell->defaultValues().empty());
    EXPECT_TRUE(cell->canBeAddedToPreset());
    EXPECT_FALSE(effect.bypassOnDefaultParametersForCamData(CamDataDefault()));
    EXPECT_EQ(effect.blendMode(), 0);

    auto made = QBEffectRegistry::shared().makeEffect("QBFinalEffect");
    EXPECT_TRUE(std::dynamic_pointer_cast<QBFinalEffect>(made));
    auto group = std::dynamic_pointer_cast<QBFinalGroup>(QBEffectRegistry::shared().makeGroup("QBFinalGroup"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), "Layer Properties");
    EXPECT_EQ(group->identifier(), "QBFinalGroup");
    ASSERT_EQ(group->effects().size(), 1u);
    EXPECT_TRUE(group->finalEffect());
    EXPECT_FALSE(group->bypassOnDefaultParametersForCamData(CamDataDefault()));
    // At its defaults the group still runs: it composites every render.
    EXPECT_TRUE(group->needsProcessingForData(CamDataDefault()));
}

TEST(QBFinalEffect, BlendModeAlwaysReportsAndIsNotArchived) {
    Layer layer;
    layer.effect->setBlendMode(4);
    layer.effect->setBlendMode(4);  // no comparison with the previous mode
    // Checked before the opacity is touched, so the count covers the two mode calls alone.
    EXPECT_EQ(layer.recorder.changes, 2);
    EXPECT_EQ(layer.effect->blendMode(), 4);
    // 40 differs from the default of 100, so the archive is seen to carry the opacity while the
    // mode falls back to 0.
    layer.setOpacity(40);

    auto data = umbrix::archive::KeyedArchiver::archivedData(*layer.effect);
    ASSERT_TRUE(data.ok());
    auto back = umbrix::archive::KeyedUnarchiver::unarchiveObjectOfClass<QBFinalEffect>(*data);
    ASSERT_TRUE(back.ok() && *back);
    EXPECT_EQ((*back)->parameterWithIdentifier(QBFinalEffect::opacityIdentifier())->value(), 40);
    EXPECT_EQ((*back)->blendMode(), 0);
    // Copies do not carry it either: the layer pushes it into both copies.
    EXPECT_EQ(std::static_pointer_cast<QBFinalEffect>(layer.effect->copy())->blendMode(), 0);
}

TEST(QBFinalEffect, OpacityMixesTheBlendOverTheBase) {
    Layer layer;
    auto base = uniform(3, 2, 1.0f, 0.2f, 0.6f, 0.9f);
    auto input = uniform(3, 2, 1.0f, 0.5f, 0.5f, 1.5f);
    layer.load(input, base);
    layer.effect->setBlendMode(kPXBlendMultiply);

    // Opacity 0: the base.
    layer.setOpacity(0);
    // Written to a separate image so that the input is still whole for the next render, which
    // overwrites it.
    auto out = QBImage::createWithSize(3, 2);
    layer.effect->processImage(input, out, nullptr, &layer.context);
    EXPECT_EQ(0, std::memcmp(out->data(), base->data(), out->dataSize()));

    // Opacity 50, in place: halfway from the base to the product (0.1, 0.3, 1.35).
    layer.setOpacity(50);
    layer.effect->processImage(input, input, nullptr, &layer.context);
    // Each lane is base + 0.5 * (product - base): 0.2 + 0.5 * (0.1 - 0.2) = 0.15, and 0.6 + 0.5 *
    // (0.3 - 0.6) = 0.45.
    EXPECT_FLOAT_EQ(px(*input, 2, 1)[1], 0.15f);
    EXPECT_FLOAT_EQ(px(*input, 2, 1)[2], 0.45f);
    // Clamping comes after the mix. If the product 1.35 were cut to 1 first, the result would be
    // 0.95 instead of 1.
    EXPECT_FLOAT_EQ(px(*input, 2, 1)[3], 1.0f);  // 1.125 clamped
    EXPECT_FLOAT_EQ(px(*input, 0, 0)[0], 1.0f);
}

TEST(QBFinalEffect, SwitchedOffGroupCompositesAtFullOpacityWithModeAndMask) {
    Layer layer;
    auto base = uniform(4, 2, 1.0f, 0.5f, 0.5f, 0.5f);
    auto input = uniform(4, 2, 1.0f, 0.5f, 0.25f, 1.0f);
    layer.load(input, base);
    // Preview bytes are 0 and full-size bytes 255, so reading the preview buffer here would leave
    // nothing but the base.
    auto mask = std::make_shared<FakeMask>(4, 2, 0, 255);
    // Left half of the mask empty: those pixels keep the base.
    for (int y = 0; y < 2; ++y) mask->committed()[std::size_t(y) * 4] = mask->committed()[std::size_t(y) * 4 + 1] = 0;
    layer.context.setMask(mask);
    layer.effect->setBlendMode(kPXBlendScreen);
    layer.setOpacity(20);
    // Switching the group off drops the opacity of 20 but not the layer: it composites as if at
    // 100, with its mode and mask still in force.
    layer.group->setEnabled(false);
    EXPECT_EQ(layer.effect->effectiveOpacity(), 1.0f);

    auto out = QBImage::createWithSize(4, 2);
    layer.effect->processImage(input, out, nullptr, &layer.context);
    // Screen of 0.5 over (0.5, 0.25, 1): (0.75, 0.625, 1), fully applied.
    EXPECT_FLOAT_EQ(px(*out, 3, 1)[1], 0.75f);
    // Screen is 1 - (1 - base) * (1 - layer), here 1 - 0.5 * 0.75 = 0.625.
    EXPECT_FLOAT_EQ(px(*out, 3, 1)[2], 0.625f);
    EXPECT_FLOAT_EQ(px(*out, 2, 0)[3], 1.0f);
    // Mask byte 0 leaves the base untouched, so columns 0 and 1 are held to exact equality.
    EXPECT_EQ(px(*out, 1, 1)[1], 0.5f);
    EXPECT_EQ(px(*out, 0, 0)[3], 0.5f);
    // The weights are indexed by mask byte; at full opacity byte 255 has to weigh exactly 1, or a
    // full mask would let some of the base through.
    EXPECT_EQ(layer.effect->maskWeights()[255], 1.0f);

    layer.group->setEnabled(true);
    EXPECT_FLOAT_EQ(layer.effect->effectiveOpacity(), 0.2f);
    layer.effect->processImage(input, out, nullptr, &layer.context);
    // With the group back on, the opacity of 20 returns: 0.5 + 0.2 * (0.75 - 0.5) = 0.55.
    EXPECT_FLOAT_EQ(px(*out, 3, 1)[1], 0.55f);
}

TEST(QBFinalEffect, PendingGradientIsReadOnlyWithAThumbnail) {
    Layer layer;
    auto base = uniform(3, 3, 1.0f, 0.0f, 0.0f, 0.0f);
    auto input = uniform(3, 3, 1.0f, 1.0f, 1.0f, 1.0f);
    layer.load(input, base);
    // Preview bytes (with the gradient) 51, committed bytes 255.
    layer.context.setMask(std::make_shared<FakeMask>(3, 3, 51, 255));
    auto thumbnail = QBImage::createWithSize(1, 1);
    auto out = QBImage::createWithSize(3, 3);

    // Base 0 and layer 1 turn the output into the mask weight. With a thumbnail the preview bytes
    // are read, 51 / 255 = 0.2; without one the full-size bytes are, giving 1. The two calls
    // differ only in whether a thumbnail is passed.
    layer.effect->processImage(input, out, thumbnail, &layer.context);
    EXPECT_FLOAT_EQ(px(*out, 1, 1)[2], 0.2f);
    layer.effect->processImage(input, out, nullptr, &layer.context);
    EXPECT_EQ(px(*out, 1, 1)[2], 1.0f);
}

TEST(QBFinalEffect, MaskIsSampledThroughTheCrop) {
    // An 8 x 6 original with mask bytes row x 32 + column x 4; base 0 and
    // layer 1 in Normal mode, so each output lane is the pixel's weight k/255.
    Layer layer;
    // The pattern gives each mask pixel its own value, since the column part stays below 32, and
    // it fits a byte: the largest is 5 * 32 + 7 * 4 = 188.
    auto mask = std::make_shared<FakeMask>(8, 6, 0, 0);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) mask->committed()[std::size_t(r) * 8 + c] = std::uint8_t(r * 32 + c * 4);
    layer.context.setMask(mask);

    // Identity crop description, crop rectangle (2, 1, 4, 3) at 2 x 3: nearest,
    // columns 2 and 4, rows 2, 3 and 4.
    auto input = uniform(2, 3, 1, 1, 1, 1), base = uniform(2, 3, 0, 0, 0, 0);
    layer.context.setImage(input, base, umbrix::Size{8, 6}, umbrix::Rect(2, 1, 4, 3), CamDataDefault());
    layer.context.setCropDescription(QBCropDescription::descriptionForImageSize({8, 6}));
    layer.effect->processImage(input, input, nullptr, &layer.context);
    // Two output columns over a width of 4 step by 2, giving columns 2 and 4. The rectangle's y
    // counts from the bottom edge, so its top row is 6 - (1 + 3) = 2 and the three output rows
    // read rows 2, 3 and 4.
    EXPECT_FLOAT_EQ(px(*input, 0, 0)[1], (2 * 32 + 2 * 4) / 255.0f);
    EXPECT_FLOAT_EQ(px(*input, 1, 2)[1], (4 * 32 + 4 * 4) / 255.0f);

    // Crop description (2, 1, 4, 3), not turned, whole run at 5 x 3:
    // pixel (1, 1) reads u = 2.75, v = 3 bilinearly.
    auto input2 = uniform(5, 3, 1, 1, 1, 1), base2 = uniform(5, 3, 0, 0, 0, 0);
    layer.context.setImage(input2, base2, umbrix::Size{8, 6}, umbrix::Rect(0, 0, 8, 6), CamDataDefault());
    auto crop = QBCropDescription::descriptionForImageSize({8, 6});
    // This crop spans columns 2 to 5 and rows 2 to 4, and the first and last output pixels land on
    // its first and last samples. The column step is therefore 3 / 4 = 0.75 and the row step 2 / 2
    // = 1, which puts pixel (1, 1) at u = 2 + 0.75 and v = 2 + 1.
    crop->setCropRect(umbrix::Rect(2, 1, 4, 3));
    layer.context.setCropDescription(crop);
    layer.effect->processImage(input2, input2, nullptr, &layer.context);
    // The bytes rise linearly in both directions, so the bilinear value follows the same formula:
    // 3 * 32 + 2.75 * 4 = 107. Pixel (0, 0) sits on row 2, column 2, which holds 72.
    EXPECT_FLOAT_EQ(px(*input2, 1, 1)[3], 107 / 255.0f);
    EXPECT_FLOAT_EQ(px(*input2, 0, 0)[3], 72 / 255.0f);
}

// A mask held as one value composites exactly as bytes all of that value, by
// the nearest and the turned rule, in the preview and at full size.
TEST(QBFinalEffect, AMaskHeldAsOneValueCompositesAsItsBytes) {
    // The 17 x 11 output is smaller than the 40 x 30 original, so mask positions have to be scaled
    // and do not fall one to one on pixels.
    constexpr int kOW = 40, kOH = 30, kW = 17, kH = 11;
    auto pictures = [&] {
        auto input = QBImage::createWithSize(kW, kH), base = QBImage::createWithSize(kW, kH);
        for (int i = 0; i < kW * kH; ++i) {
            float* p = input->data() + 4 * i;
            float* q = base->data() + 4 * i;
            p[0] = q[0] = 1;
            // Cycles of different lengths send many different pairs of layer and base values
            // through the blend, and each call of the lambda yields the same pictures again.
            p[1] = float(i % 7) / 7.0f, p[2] = float(i % 5) / 5.0f, p[3] = float(i % 3) / 3.0f;
            q[1] = float(i % 11) / 11.0f, q[2] = 0.25f, q[3] = float(i % 13) / 13.0f;
        }
        return std::make_pair(input, base);
    };
    auto turned = QBCropDescription::descriptionForImageSize({kOW, kOH});
    turned->setCropRect(umbrix::Rect(5, 4, 28, 19));
    turned->setRotation(0.3);
    auto straight = QBCropDescription::descriptionForImageSize({kOW, kOH});
    const std::shared_ptr<QBCropDescription> crops[] = {nullptr, straight, turned};
    // Both ends, their neighbours and a middle value: a shortcut meant for an empty or a full mask
    // must not change the result, nor catch 1 or 254 by mistake.
    for (const int value : {0, 1, 128, 254, 255}) {
        for (const auto& crop : crops) {
            for (const bool preview : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "value " << value << ", crop " << (crop == turned ? "turned" : crop ? "straight" : "none")
                                                  << (preview ? ", preview" : ", full size"));
                std::vector<float> outputs[2];
                // Pass 0 uses bytes and pass 1 the single value. Each pass builds its own Layer
                // and pictures, so nothing kept from one render can reach the other.
                for (int held = 0; held < 2; ++held) {
                    Layer layer;
                    auto [input, base] = pictures();
                    layer.context.setImage(input, base, umbrix::Size{kOW, kOH}, umbrix::Rect(3, 2, 30, 21),
                                           CamDataDefault());
                    layer.context.setCropDescription(crop);
                    if (held)
                        layer.context.setMask(std::make_shared<ValueMask>(kOW, kOH, std::uint8_t(value)));
                    else
                        layer.context.setMask(
                            std::make_shared<FakeMask>(kOW, kOH, std::uint8_t(value), std::uint8_t(value)));
                    // Screen at 70 keeps the blend and the opacity in play, so the mask weight is
                    // combined with a factor other than 1.
                    layer.effect->setBlendMode(kPXBlendScreen);
                    layer.setOpacity(70);
                    auto out = QBImage::createWithSize(kW, kH);
                    layer.effect->processImage(input, out, preview ? QBImage::createWithSize(1, 1) : nullptr,
                                               &layer.context);
                    outputs[held].assign(out->data(), out->data() + 4 * kW * kH);
                }
                // Compares the bytes of all 748 floats, so a difference in the last bit is enough
                // to fail.
                EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(float)), 0);
            }
        }
    }
}

TEST(QBFinalEffect, DamagedModeAndMissingBaseDoNoHarm) {
    Layer layer;
    auto base = uniform(2, 2, 1.0f, 0.1f, 0.1f, 0.1f);
    auto input = uniform(2, 2, 1.0f, 0.7f, 0.8f, 0.9f);
    layer.load(input, base);
    // A mode outside 0..20 composites as Normal.
    layer.effect->setBlendMode(99);
    auto out = QBImage::createWithSize(2, 2);
    layer.effect->processImage(input, out, nullptr, &layer.context);
    // Normal at the default opacity of 100 gives the layer's own 0.8, with nothing left of the
    // base's 0.1.
    EXPECT_FLOAT_EQ(px(*out, 1, 1)[2], 0.8f);

    // No picture below (or one of another size): the layer passes through.
    layer.effect->setBlendMode(kPXBlendMultiply);
    // Multiply is in force because Normal at full opacity returns the layer anyway and could not
    // tell a pass-through from a composite.
    layer.context.setImage(input, nullptr, umbrix::Size{2, 2}, umbrix::Rect(0, 0, 2, 2), CamDataDefault());
    auto out2 = QBImage::createWithSize(2, 2);
    layer.effect->processImage(input, out2, nullptr, &layer.context);
    EXPECT_EQ(0, std::memcmp(out2->data(), input->data(), input->dataSize()));
    // A base 3 pixels wide under a layer 2 wide cannot be paired by index, as the second row would
    // start at the wrong pixel; it is treated like a missing base.
    layer.context.setImage(input, uniform(3, 2, 1, 0, 0, 0), umbrix::Size{2, 2}, umbrix::Rect(0, 0, 2, 2),
                           CamDataDefault());
    layer.effect->processImage(input, out2, nullptr, &layer.context);
    EXPECT_EQ(0, std::memcmp(out2->data(), input->data(), input->dataSize()));
    // Without a context there is no base or mask to reach, and the layer is again copied through.
    layer.effect->processImage(input, out2, nullptr, nullptr);
    EXPECT_EQ(0, std::memcmp(out2->data(), input->data(), input->dataSize()));
}
