#include "effects/glow/QBGlowEffect.h"

#include "effects/model/QBKernelImage.h"
#include "effects/model/QBPooledScratch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "platform/foundation/Localization.h"

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

using ArgbScratch = QBPooledScratch;

float valueOf(QBEffect& effect, const std::string& identifier, float fallback) {
    const QBParameterRef p = effect.parameterWithIdentifier(identifier);
    return p ? p->value() : fallback;
}

// Floats per step of the row loop. A chunk goes through the formula in
// plain loops over local buffers (which vectorise); then the colour lanes
// are written out and the alpha lane is taken from the blur.
constexpr std::size_t kChunkFloats = 256;

// One row of `floats` values (4 a pixel): per lane, the blurred value times
// the gain screened over the value in double precision, clamped to 0..1, and
// mixed in by `mix`. `in` and `out` may be the same row.
void screenAndMixRow(const float* in, const float* blurred, float* out, std::size_t floats, double gain,
                     double mix) {
    alignas(64) double screened[kChunkFloats] = {};
    alignas(64) float mixed[kChunkFloats] = {};
    for (std::size_t j0 = 0; j0 < floats; j0 += kChunkFloats) {
        const std::size_t n = floats - j0 < kChunkFloats ? floats - j0 : kChunkFloats;
        const float* c = in + j0;
        const float* b = blurred + j0;
        if (n == kChunkFloats) {
            for (std::size_t j = 0; j < kChunkFloats; ++j)
                screened[j] = 1.0 - (1.0 - double(b[j]) * gain) * (1.0 - double(c[j]));
        } else {
            for (std::size_t j = 0; j < n; ++j) screened[j] = 1.0 - (1.0 - double(b[j]) * gain) * (1.0 - double(c[j]));
        }
        for (std::size_t j = 0; j < kChunkFloats; ++j) {
            double v = screened[j];
            v = v < 0.0 ? 0.0 : v;
            v = v > 1.0 ? 1.0 : v;
            screened[j] = v;
        }
        if (n == kChunkFloats) {
            for (std::size_t j = 0; j < kChunkFloats; ++j) {
                const double v = c[j];
                mixed[j] = static_cast<float>(v + (screened[j] - v) * mix);
            }
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                const double v = c[j];
                mixed[j] = static_cast<float>(v + (screened[j] - v) * mix);
            }
        }
        float* o = out + j0;
        for (std::size_t j = 0; j < n; j += 4) {
            o[j] = b[j];
            o[j + 1] = mixed[j + 1];
            o[j + 2] = mixed[j + 2];
            o[j + 3] = mixed[j + 3];
        }
    }
}

}  // namespace

QBParameterList QBGlowEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Amount", "Amount"), 0, 100, 0, amountIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Smooth", "Smooth"), -100, 100, 0, smoothIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Threshold", "Threshold"), -100, 100, 0, thresholdIdentifier())};
}

void QBGlowEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    if (parameter.identifier() && *parameter.identifier() == amountIdentifier()) {
        *notifyParent = true;
        return;
    }
    const QBParameterRef amount = parameterWithIdentifier(amountIdentifier());
    *notifyParent = amount && amount->value() != amount->defaultValue();
}

QBGlowEffect::Factors QBGlowEffect::factorsFor(float amount, float smooth, float threshold) {
    Factors f;
    f.mix = amount * 0.01f <= 0.5f ? 2.0f * amount * 0.01f : 1.0f;

    const float ts = (smooth + 100.0f) * 0.005f;
    f.smooth = ts <= 0.5f ? 0.1f + 1.79999995f * ts : 1.0f + 2.0f * (ts - 0.5f);

    const float tt = (threshold + 100.0f) * 0.005f;
    f.threshold = tt <= 0.5f ? 0.6f + 0.199999928f * tt : 0.7f + 2.5999999f * (tt - 0.5f);
    return f;
}

uint32_t QBGlowEffect::blurRadius(float inputWidth, float smooth, float ratio) {
    const float r = std::trunc(inputWidth * (smooth * 0.3f * 30.0f * ratio) * 0.0009765625f);
    if (!(r >= 1.0f)) return 1;  // also NaN
    if (r >= float(kMaxRadius)) return kMaxRadius;
    return static_cast<uint32_t>(r);
}

void QBGlowEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const std::size_t w = input->imageWidth();
    const std::size_t h = input->imageHeight();
    if (w == 0 || h == 0) return;
    if (output->imageWidth() != w || output->imageHeight() != h) return;
    if (!QBIsKernelImage(*input) || !QBIsKernelImage(*output)) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }
    const auto width = static_cast<int32_t>(w);
    const auto height = static_cast<int32_t>(h);

    const Factors f = factorsFor(valueOf(*this, amountIdentifier(), 0), valueOf(*this, smoothIdentifier(), 0),
                                 valueOf(*this, thresholdIdentifier(), 0));
    const uint32_t radius = blurRadius(static_cast<float>(w), f.smooth, QBPictureRatio(preprocessor));

    // Three box passes at the same radius: input -> first -> second -> first.
    ArgbScratch first(preprocessor, w, h);
    {
        ArgbScratch second(preprocessor, w, h);
        const ImageARGBF a(first.data(), width, height);
        const ImageARGBF b(second.data(), width, height);
        PXFX_FastBlurARGBFFFF(a, ConstImageARGBF(input->data(), width, height), radius);
        PXFX_FastBlurARGBFFFF(b, a, radius);
        PXFX_FastBlurARGBFFFF(a, b, radius);
    }

    // Screen the brightened blur over the picture and mix by the amount. Each
    // pixel reads only its own input and blurred values, so the output may be
    // the input itself; its alpha is the blurred alpha.
    const double gain = f.threshold;
    const double mix = f.mix;
    const float* blurred = first.data();
    const float* src = input->data();
    float* dst = output->data();
    const std::size_t rowLength = w * 4;
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const std::size_t offset = std::size_t(y) * rowLength;
        screenAndMixRow(src + offset, blurred + offset, dst + offset, rowLength, gain, mix);
    });
}

QB_REGISTER_EFFECT(QBGlowEffect)
