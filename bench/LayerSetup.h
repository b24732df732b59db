/*
 * Builds the input and the settings for rendering benchmarks: makePicture computes a float picture
 * whose pixels depend on position alone, configure prepares a layer chain, and sliders lists the
 * value pairs for drag steps. configure works in a fixed order (camera data, parameters, curve,
 * texture, frame, blend mode) and stops at the first thing it can't find, with a text in error and
 * the earlier changes left in place. Parameters, groups and the texture are looked up by string at
 * run time, so a renamed one makes configure fail rather than the build.
 */
#pragma once
// The default layer with every group moved off its defaults, as the chain and
// preview benchmarks render it: sliders of every group, a tone curve, a
// texture, a photo frame and a blend mode.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/QBLayer.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::bench {

// The synthetic colour picture both benchmarks render.
// Hash of a pixel position to [0, 1): deterministic whatever the thread count.
inline float hashNoise(std::uint32_t x, std::uint32_t y) {
    // Unsigned arithmetic wraps by definition, so the products may overflow freely. Position (0,
    // 0) hashes to 0, which makePicture turns into a noise of -0.03.
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. The largest result is
    // 16777215/16777216, still below 1; converting all 32 bits could round up to 1.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// The share of a colour channel that full saturation removes at hue h, with h in turns and n = 5,
// 3, 1 for red, green, blue. Hue 0 gives k = 5, 3, 1 and drops of 0, 1, 1, which is pure red. h
// must not be negative, because fmod keeps the sign.
inline float hueDrop(float h, float n) {
    const float k = std::fmod(n + h * 6.0f, 6.0f);
    return std::fmax(0.0f, std::fmin(std::fmin(k, 4.0f - k), 1.0f));
}

// A colourful picture with something for every group: hue bands across, a
// saturation and brightness landscape of soft blobs (tones, vignette, glow),
// hard-edged tiles (lens blur, clarity), fine stripes and pixel noise
// (structure, grain) and a few clipped highlights.
inline std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* data = img->data();
    // Twenty tiles fit along the longer side, so a 6000 x 4000 picture gets tiles of 300 pixels.
    const float tile = float(std::max(w, h)) / 20.0f;
    // Each row writes only its own pixels and reads no neighbour, so the split into row ranges
    // can't change the picture.
    umbrix::parallelForRows(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = data + std::size_t(y) * std::size_t(w) * 4;
            const float fy = float(y) / float(h);
            for (int x = 0; x < w; ++x, p += 4) {
                const float fx = float(x) / float(w);
                float hue = fx * 1.5f + 0.12f * std::sin(fy * 12.566f);
                // Wraps into [0, 1) as hueDrop needs. At the left edge the sine term alone can
                // give -0.12, which becomes 0.88.
                hue -= std::floor(hue);
                // Stays between 0.3 and 0.95, so even a full hue drop leaves a channel at least 5
                // % of v.
                const float sat = 0.3f + 0.65f * (0.5f + 0.5f * std::cos(fy * 9.42f + fx * 2.0f));
                const float blobs = 0.5f + 0.25f * std::sin(fx * 7.0f + 1.0f) * std::cos(fy * 5.0f) +
                                    0.2f * std::sin((fx + fy) * 11.0f);
                const bool odd = (int(float(x) / tile) + int(float(y) / tile)) % 2 != 0;
                float v = 0.08f + 0.85f * blobs + (odd ? 0.08f : -0.08f);
                // The phase counts pixels and not fractions of the width, so a stripe period stays
                // about 7 pixels at every picture size.
                if (fy > 0.6f && fy < 0.75f) v += 0.06f * std::sin(float(x) * 0.9f);  // fine stripes
                v += (hashNoise(std::uint32_t(x), std::uint32_t(y)) - 0.5f) * 0.06f;
                // Replaces the value built so far, noise included, so this patch is flat and its
                // strongest channel sits at 1.2, above the nominal white of 1.
                if (fx > 0.45f && fx < 0.5f && fy < 0.3f) v = 1.2f;                    // clipped highlight
                // A dark tile with stripes and noise can fall just below zero: 0.1225 - 0.08 -
                // 0.06 - 0.03 is about -0.05.
                v = std::fmax(0.0f, v);
                p[0] = 1.0f;
                p[1] = v * (1.0f - sat * hueDrop(hue, 5.0f));
                p[2] = v * (1.0f - sat * hueDrop(hue, 3.0f));
                p[3] = v * (1.0f - sat * hueDrop(hue, 1.0f));
            }
        }
    });
    return img;
}

struct Setting {
    const char* identifier;
    float value;
};

// Built once on first use and handed out by reference. The curve, texture, frame and blend mode
// aren't parameters with a number, so configure sets them separately.
inline const std::vector<Setting>& everythingOn() {
    static const std::vector<Setting> settings{
        {"QBWhiteBalanceEffect_Temperature", 30},
        {"QBWhiteBalanceEffect_Tint", -15},
        {"QBExposureEffect_Exposure", 10},
        {"QBDynBrightnessEffect_DynBrightness", 25},
        {"QBContrastEffect_contrast", 20},
        {"QBSoftContrastEffect_SoftContrast", 30},
        {"QBHighlightsEffect_highlights", -30},
        {"QBMidtonesEffect_midtones", 10},
        {"QBShadowsEffect_shadows", 35},
        {"QBWhitesBlacksEffect_Whites", 10},
        {"QBWhitesBlacksEffect_Blacks", -10},
        {"QBStructureEffect_Clarity", 40},
        {"QBStructureEffect_LStructureAmountGlobal", 30},
        {"QBStructureEffect_MStructureAmountGlobal", 20},
        {"QBStructureEffect_StructureAmountMicro", 25},
        {"QBChannelsEffect_Red", 40},
        {"QBChannelsEffect_Yellow", 20},
        {"QBChannelsEffect_Blue", -30},
        {"QBChannelsEffect_sYellow", 30},
        {"QBSplitToningEffect_HighlightsHue", 35},
        {"QBSplitToningEffect_HighlightsSaturation", 60},
        {"QBSplitToningEffect_ShadowsHue", 220},
        {"QBSplitToningEffect_ShadowsSaturation", 50},
        {"QBSplitToningEffect_Balance", 10},
        {"QBGlowEffect_Amount", 40},
        {"QBGlowEffect_Smooth", 20},
        {"QBGlowEffect_Threshold", -10},
        {"QBZoomBlurEffect_Amount", 60},
        {"QBDirtAndScratchesEffect_Amount", 50},
        {"QBVignetteEffect_Amount", -40},
        {"QBVignetteEffect_Feather", 20},
        {"QBGrainEffect_Amount", 30},
        {"QBPhotoFramesEffect_FrameSize", 30},
        {"QBFinalEffect_amount", 80},
    };
    return settings;
}

inline constexpr const char* kCurveText = "0,0;0.3,0.22;0.7,0.8;1,1@0.5";
inline constexpr const char* kTextureID = "Film 1";
inline constexpr int kFrameNumber = 3;
inline constexpr std::int32_t kBlendMode = 1;  // Soft Light

// Returns the first effect in the named group that casts to T. Null means either no such group or
// no such effect in it, so callers need a single test. The result shares ownership with the group.
template <class T>
std::shared_ptr<T> effectOf(const QBLayer& chain, const char* groupClass) {
    if (QBGroupRef g = chain.groupWithIdentifier(groupClass))
        for (const QBEffectRef& e : g->effects())
            if (auto t = std::dynamic_pointer_cast<T>(e)) return t;
    return nullptr;
}

// Moves every group away from its defaults; answers false with a message.
inline bool configure(QBLayer& chain, const QBImage& input, std::string& error) {
    // As the layer stack does for its source: effects learn the picture's camera data.
    runSynchronouslyOnImageProcessingQueue([&] { chain.prepareForCamData(input.camData()); });

    for (const Setting& s : everythingOn()) {
        QBParameterRef p = chain.parameterWithIdentifier(s.identifier);
        if (!p) {
            error = std::string("no parameter ") + s.identifier;
            return false;
        }
        p->setValue(s.value);
    }
    const auto curve = QBCurveEffect::curveWithText(kCurveText, &error);
    auto curveEffect = effectOf<QBCurveEffect>(chain, "QBCurveGroup");
    if (!curve || !curveEffect) {
        // A message left by the curve parser wins over this general one. Pass error in empty,
        // since older text in it would be kept too.
        if (error.empty()) error = "no tone curve effect";
        return false;
    }
    curveEffect->setToneCurve(*curve, false);

    auto overlay = effectOf<QBDirtAndScratchesEffect>(chain, "QBDirtAndScratchesGroup");
    // Asked before loading, so that a wrong resources directory is reported with its path and not
    // as an unreadable texture.
    if (!overlay || !QBTexturesManager::defaultManager()->hasTextureWithID(kTextureID)) {
        error = std::string("no texture overlay or no texture '") + kTextureID + "' under " +
                QBTexturesManager::resourcesDirectory().string() + " (set UMBRIX_RESOURCES_DIR)";
        return false;
    }
    auto texture = QBTexture::textureWithID(std::string(kTextureID), std::nullopt);
    if (texture->isEmpty()) {
        error = std::string("texture '") + kTextureID + "' cannot be read";
        return false;
    }
    overlay->setTexture(texture, false);

    auto frames = effectOf<QBPhotoFramesEffect>(chain, "QBPhotoFramesGroup");
    auto frame = QBPhotoFramesEffect::builtInFrame(kFrameNumber);
    if (!frames || !frame) {
        error = "no photo frames";
        return false;
    }
    frames->setFrame(*frame, false);

    if (!chain.finalEffect()) {
        error = "no layer-properties group";
        return false;
    }
    chain.setBlendMode(kBlendMode);
    return true;
}

// One slider a group: identifier and the two values a drag moves between
// (both away from the bench settings, so every step changes something).
struct Slider {
    const char* group;
    const char* identifier;
    float a, b;
};

// Each pair lies 5 to either side of the value in everythingOn, for example 55 and 65 around a
// zoom blur of 60. Change both lists together, or a drag step may land on the configured value and
// change nothing.
inline const std::vector<Slider>& sliders() {
    static const std::vector<Slider> list{
        {"QBWhiteBalanceGroup", "QBWhiteBalanceEffect_Tint", -10, -20},
        {"QBBasicTuneGroup", "QBWhitesBlacksEffect_Blacks", -5, -15},
        {"QBStructureAndDetailsGroup", "QBStructureEffect_StructureAmountMicro", 20, 30},
        {"QBColorFilterGroup", "QBChannelsEffect_Blue", -25, -35},
        {"QBSplitToningGroup", "QBSplitToningEffect_Balance", 5, 15},
        {"QBGlowGroup", "QBGlowEffect_Threshold", -5, -15},
        {"QBZoomBlurGroup", "QBZoomBlurEffect_Amount", 55, 65},
        {"QBDirtAndScratchesGroup", "QBDirtAndScratchesEffect_Amount", 45, 55},
        {"QBVignetteGroup", "QBVignetteEffect_Feather", 15, 25},
        {"QBGrainGroup", "QBGrainEffect_Amount", 25, 35},
        {"QBPhotoFramesGroup", "QBPhotoFramesEffect_FrameSize", 25, 35},
        {"QBFinalGroup", "QBFinalEffect_amount", 75, 85},
    };
    return list;
}


}  // namespace umbrix::bench
