/*
 * Sharpens or softens local detail by splitting the picture into two gray levels and turning their
 * difference into one gain per pixel that multiplies R, G and B alike. processImage maps the two
 * sliders to an amount and a crop-corrected radius, then hands the pixels to detailsGray. There
 * the two levels come first, the edge mask is computed from level 0, and a parallel pass over the
 * rows combines levels, mask and input. Levels and mask last for one call.
 */
#include "effects/storedonly/QBDetailsEffect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/StoredOnlySupport.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/EdgeMasks.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/numeric/PX_Timer.h"
#include "imaging/split_image_to_details/split_image_to_details.h"

QB_REGISTER_EFFECT(QBDetailsEffect)

using namespace umbrix::storedonly;

namespace {

// Original width over crop width, in double precision; 1 when the context
// has no original size or crop, or the crop width is 0.
double cropRatio(const QBPreprocessor* preprocessor) {
    if (!preprocessor) return 1.0;
    const double original = preprocessor->originalSize().width;
    const double crop = preprocessor->cropRect().width();
    // Infinite, NaN and negative widths give 1 too, so a bad size cannot spoil the radius. An
    // original 4000 wide cropped to 2000 gives 2.
    if (!(std::isfinite(original) && original > 0.0 && std::isfinite(crop) && crop > 0.0)) return 1.0;
    return original / crop;
}

}  // namespace

QBParameterList QBDetailsEffect::defaultParameters() {
    return {slider(kClassName, "DetailsAmount", "Details", -100, 100, 0),
            slider(kClassName, "DetailsRadius", "Radius", -100, 100, 0)};
}

// The two slopes meet at t = 0.5, where the amount is 0.25 and the boost in detailsGray (4 x
// amount) is 1, its neutral value. A slider at 50 gives t = 0.75, amount 0.625 and boost 2.5.
float QBDetailsEffect::amountFor(float detailsAmount) {
    const float t = (detailsAmount + 100.0f) * 0.005f;
    return t <= 0.5f ? 0.5f * t : 0.25f + 1.5f * (t - 0.5f);
}

float QBDetailsEffect::radiusFor(float detailsRadius) { return 10.0f * 2.0f * (detailsRadius + 100.0f) * 0.005f + 1.0f; }

void QBDetailsEffect::detailsGray(const float* input, float* output, std::uint32_t width, std::uint32_t height,
                                  float radius, float amount, float edgeAmount) {
    std::fprintf(stderr, "%f\n", double(radius));
    if (!input || !output || width == 0 || height == 0) return;
    // Growing with the width keeps the smoothing at the same share of the picture at any size;
    // width 1524 and radius 11 give about 2.31.
    const float sigma = float(width) * radius / 1524.0f * 0.15f * 1.4f;

    PX_Timer timer;
    timer.startTimer();
    float* levels[2] = {nullptr, nullptr};
    const float sigmaS[2] = {1.0f, sigma};
    const float sigmaR[2] = {1.0f, 0.1f};
    split_color_image_to_gray_details_f(input, levels, sigmaS, sigmaR, 2, width, height, 1);
    timer.stopTimer();
    std::fprintf(stderr, "split_color_image_to_gray_details: %.3f ms\n", timer.timeElapsedInMilliseconds());
    // Frees both levels on the early return below as well as at the normal end.
    struct Release {
        float** l;
        ~Release() {
            free_detail_level(l[0]);
            free_detail_level(l[1]);
        }
    } release{levels};
    if (!levels[0] || !levels[1]) {  // no memory for the pyramid: the picture stays as it is
        if (output != input)
            for (std::size_t i = 0; i < std::size_t(width) * height * 4; ++i) output[i] = input[i];
        return;
    }

    const std::size_t pixels = std::size_t(width) * height;
    umbrix::kernels::ScratchBuffer<float> mask(pixels);
    PXFX_MakeEdgesMaskPlanarF(umbrix::kernels::ConstPlaneF(levels[0], int32_t(width), int32_t(height)),
                              umbrix::kernels::PlaneF(mask.data(), int32_t(width), int32_t(height)), edgeAmount);

    const float* y0 = levels[0];
    const float* y1 = levels[1];
    const float boost = 4.0f * amount;
    umbrix::kernels::forEachRow(int32_t(height), [&](int32_t y) {
        const std::size_t row = std::size_t(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = row + x;
            const float a0 = y0[i], a1 = y1[i], e = mask[i];
            // Boost 1 makes the bracket 0 and leaves a0; a smaller boost moves yn toward a1, a
            // larger one away from it. With a0 = 0.5, a1 = 0.4, boost 4 and e = 1, yn is 0.8.
            const float yn = a0 + ((a0 - a1) * boost + a1 - a0) * e;
            // The 0.001 keeps black from dividing by zero; it also holds the neutral gain just
            // below 1.
            const float g = (yn > 0.0f ? yn : 0.0f) / (a0 < 0.0f ? 0.001f : a0 + 0.001f);
            const float* p = input + 4 * i;
            float* o = output + 4 * i;
            const float A = p[0];
            for (int l = 1; l < 4; ++l) {
                const float v = p[l] * g;
                o[l] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            }
            o[0] = A;
        }
    });
}

void QBDetailsEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                   const std::shared_ptr<QBImage>&, QBPreprocessor* preprocessor) {
    // detailsGray walks both buffers as one run of 4 floats per pixel, with no row stride, so
    // images that fail this test leave the output untouched.
    if (!input || !output || !packedSameSize(*input, *output)) return;
    const QBParameterList& p = parameters();
    const float amount = amountFor(p[0]->value());
    const float radius = float(double(radiusFor(p[1]->value())) * cropRatio(preprocessor));
    PX_Timer timer;
    timer.startTimer();
    detailsGray(input->data(), output->data(), std::uint32_t(input->imageWidth()), std::uint32_t(input->imageHeight()),
                radius, amount, kEdgeAmount);
    timer.stopTimer();
    std::fprintf(stderr, "details all: %.3f ms\n", timer.timeElapsedInMilliseconds());
}
