/*
 * Adds film grain to an A,R,G,B float picture by shifting its luma and reusing its chroma.
 * processImage turns the sliders and the working scale into factors, fills a noise plane, blurs it
 * into a second plane and hands both picture and blurred noise to addGrainToRow. Each stage must
 * finish before the next, since the blur reads neighbouring rows of noise. The seed lives in the
 * Amount parameter, not in the effect. Noise does not depend on how rows are split among tasks,
 * because each task jumps its own generator to its first pixel.
 */
#include "effects/grain/QBGrainEffect.h"

#include "effects/model/QBKernelImage.h"
#include "effects/model/QBPooledScratch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/grain/GrainNoise.h"
#include "effects/grain/GrainRandom.h"
#include "effects/grain/QBSeededParameter.h"
#include "effects/model/QBEffectRegistration.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/kernels/ArgbTranspose.h"
#include "imaging/kernels/VectorSupport.h"
#include "platform/foundation/Localization.h"

using umbrix::kernels::ConstPlaneF;
using umbrix::kernels::PlaneF;

namespace {

using PixelScratch = QBPooledScratch;

// The fallback stands in only when the lookup finds no parameter; processImage passes the same
// numbers as the defaults (0, 50, 50).
float valueOf(QBEffect& effect, const std::string& identifier, float fallback) {
    const QBParameterRef p = effect.parameterWithIdentifier(identifier);
    return p ? p->value() : fallback;
}

// NaN fails both comparisons and passes through unchanged.
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Pixels per step of the row loops: lanes are split into small planes, worked
// on with plain loops over whole chunks (which vectorise) and put back.
constexpr std::size_t kChunk = 64;

#if defined(__x86_64__)
// addGrainToRow eight pixels a step, the same operations in the same order.
// Returns the pixels done.
[[gnu::target("avx2")]] std::size_t addGrainToRowAvx2(const float* in, float* out, const float* noise,
                                                      std::size_t width, float k) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2.0f), kk = _mm256_set1_ps(k);
    // Noise in the planes' lane order (pixels 0, 2, 4, 6, 1, 3, 5, 7).
    const __m256i planeOrder = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    std::size_t x = 0;
    // Stops before a step would run past the row, so up to seven pixels are left: at width 100 it
    // returns 96 and addGrainToRow does the last 4.
    for (; x + 8 <= width; x += 8) {
        __m256 A = _mm256_loadu_ps(in + 4 * x), R = _mm256_loadu_ps(in + 4 * x + 8);
        __m256 G = _mm256_loadu_ps(in + 4 * x + 16), B = _mm256_loadu_ps(in + 4 * x + 24);
        umbrix::kernels::transposeArgb8(A, R, G, B);
        // The colours stay in lane order from transposeArgb8 to storeArgb8, so only the noise
        // needs reordering. The constant 0.5 is the same in each lane and needs none.
        const __m256 N = noise ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(noise + x), planeOrder) : half;
        const __m256 Y = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), R), _mm256_mul_ps(_mm256_set1_ps(0.587f), G)),
            _mm256_mul_ps(_mm256_set1_ps(0.114f), B));
        const __m256 Cb = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-0.1687f), R), _mm256_mul_ps(_mm256_set1_ps(0.3313f), G)),
            _mm256_mul_ps(half, B));
        const __m256 Cr = _mm256_sub_ps(
            _mm256_sub_ps(_mm256_mul_ps(half, R), _mm256_mul_ps(_mm256_set1_ps(0.4187f), G)),
            _mm256_mul_ps(_mm256_set1_ps(0.0813f), B));
        const __m256 g = _mm256_add_ps(Y, _mm256_mul_ps(two, _mm256_sub_ps(N, half)));
        const __m256 h = _mm256_add_ps(g, _mm256_mul_ps(_mm256_sub_ps(Y, g), Y));
        const __m256 m = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_set1_ps(0.35354882f), _mm256_sub_ps(one, Y)));
        const __m256 b = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_sub_ps(h, Y), m));
        // clamp01 (v < 0 ? 0 : v > 1 ? 1 : v) is max/min in this operand order.
        const __m256 Y2 = _mm256_min_ps(
            one, _mm256_max_ps(zero, _mm256_add_ps(Y, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(b, Y), two), kk))));
        __m256 oA = one;
        __m256 oR = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_add_ps(Y2, _mm256_mul_ps(_mm256_set1_ps(1.402f), Cr))));
        __m256 oG = _mm256_min_ps(
            one, _mm256_max_ps(zero, _mm256_sub_ps(_mm256_sub_ps(Y2, _mm256_mul_ps(_mm256_set1_ps(0.34414f), Cb)),
                                                   _mm256_mul_ps(_mm256_set1_ps(0.71414f), Cr))));
        __m256 oB = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_add_ps(Y2, _mm256_mul_ps(_mm256_set1_ps(1.772f), Cb))));
        umbrix::kernels::storeArgb8(out + 4 * x, oA, oR, oG, oB);
    }
    return x;
}
#endif

// One row of the luma/chroma pass. `noise` is the blurred noise row, or null
// for n = 0.5. `in` and `out` may be the same row.
void addGrainToRow(const float* in, float* out, const float* noise, std::size_t width, float k) {
    // Zeroed because the arithmetic loop below runs over whole chunks and would otherwise read
    // unset lanes when fewer than kChunk pixels remain.
    alignas(64) float R[kChunk] = {}, G[kChunk] = {}, B[kChunk] = {}, N[kChunk] = {};
    std::size_t done = 0;
#if defined(__x86_64__)
    if (umbrix::kernels::vectorSupport().avx2) done = addGrainToRowAvx2(in, out, noise, width, k);
#endif
    in += 4 * done;
    out += 4 * done;
    // A null pointer must stay null here: it is the signal for n = 0.5, and an offset added to it
    // would make the loop below read through it.
    if (noise) noise += done;
    width -= done;
    for (std::size_t x0 = 0; x0 < width; x0 += kChunk) {
        const std::size_t n = width - x0 < kChunk ? width - x0 : kChunk;
        const float* px = in + x0 * 4;
        for (std::size_t i = 0; i < n; ++i) {
            R[i] = px[i * 4 + 1];
            G[i] = px[i * 4 + 2];
            B[i] = px[i * 4 + 3];
            N[i] = noise ? noise[x0 + i] : 0.5f;
        }
        // Runs over the full chunk, with a fixed count, even when n is smaller; the surplus lanes
        // are worked out but never stored.
        for (std::size_t i = 0; i < kChunk; ++i) {
            const float r = R[i], g0 = G[i], b0 = B[i];
            const float Y = 0.299f * r + 0.587f * g0 + 0.114f * b0;
            const float Cb = -0.1687f * r - 0.3313f * g0 + 0.5f * b0;
            const float Cr = 0.5f * r - 0.4187f * g0 - 0.0813f * b0;
            // Example with Y = 0.5, N = 0.75 and k = 1: g = 1, h = 0.75, m = 0.677, b = 0.669 and
            // Y2 = 0.838. N = 0.5 gives g = h = b = Y, so the luma stays put, and at Y = 1 h
            // equals Y whatever the noise.
            const float g = Y + 2.0f * (N[i] - 0.5f);
            const float h = g + (Y - g) * Y;
            const float m = Y + 0.35354882f * (1.0f - Y);
            const float b = Y + (h - Y) * m;
            const float Y2 = clamp01(Y + (b - Y) * 2.0f * k);
            R[i] = clamp01(Y2 + 1.402f * Cr);
            G[i] = clamp01(Y2 - 0.34414f * Cb - 0.71414f * Cr);
            B[i] = clamp01(Y2 + 1.772f * Cb);
        }
        float* po = out + x0 * 4;
        for (std::size_t i = 0; i < n; ++i) {
            po[i * 4 + 0] = 1.0f;
            po[i * 4 + 1] = R[i];
            po[i * 4 + 2] = G[i];
            po[i * 4 + 3] = B[i];
        }
    }
}

// Rows per task of the noise plane; each task jumps its own generator ahead
// to its first pixel.
constexpr int32_t kNoiseBlockRows = 16;


}  // namespace

// Amount must be the QBSeededParameter here, since seed() and setSeed() look for the seed under
// its identifier.
QBParameterList QBGrainEffect::defaultParameters() {
    return {QBSeededParameter::parameterWithName(umbrix::Localization::string("Amount", "Amount"), 0, 100, 0, amountIdentifier(), kDefaultSeed),
            QBParameter::parameterWithName(umbrix::Localization::string("Softness", "Softness"), 0, 100, 50, softnessIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Contrast", "Contrast"), 0, 100, 50, contrastIdentifier())};
}

void QBGrainEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    if (parameter.identifier() && *parameter.identifier() == amountIdentifier()) {
        *notifyParent = true;
        return;
    }
    // Softness and Contrast matter only once Amount has left its default; a missing Amount
    // parameter also reports no change.
    const QBParameterRef amount = parameterWithIdentifier(amountIdentifier());
    *notifyParent = amount && amount->value() != amount->defaultValue();
}

// The cast yields null for a missing Amount or one that is a plain QBParameter, and the fixed
// default seed then applies.
uint32_t QBGrainEffect::seed() {
    const auto carrier = std::dynamic_pointer_cast<QBSeededParameter>(parameterWithIdentifier(amountIdentifier()));
    return carrier ? carrier->seed() : kDefaultSeed;
}

// Without a seeded Amount parameter the call has no effect, and seed() goes on returning
// kDefaultSeed.
void QBGrainEffect::setSeed(uint32_t seed) {
    if (auto carrier = std::dynamic_pointer_cast<QBSeededParameter>(parameterWithIdentifier(amountIdentifier())))
        carrier->setSeed(seed);
}

QBGrainEffect::Factors QBGrainEffect::factorsFor(float amount, float softness, float contrast, float scale) {
    Factors f;
    f.amount = amount == 0.0f ? 0.0f : amount * 0.01f;

    const float t = softness * 0.01f;
    // Two straight pieces that meet at 0.5 for the middle of the slider: Softness 25 gives 0.45,
    // Softness 75 gives 0.675.
    f.softness = t <= 0.5f ? 0.4f + 0.19999999f * t : 0.5f + 0.70000005f * (t - 0.5f);

    const float u = contrast * 0.01f;
    // The pieces meet at 1, and the upper one is steeper: Contrast 25 gives 0.65, Contrast 75
    // gives 2.
    f.contrast = u <= 0.5f ? 0.3f + 1.4f * u : 1.0f + 4.0f * (u - 0.5f);

    const float a = f.amount;
    // With all three sliders at 50 and scale 1, a = 0.5, so k = 0.25, sigma = 2.75 and q = 16. At
    // scale 0.5 they become 0.125, 1.875 and 8. The 1 added to sigma keeps some blur even for tiny
    // amounts.
    f.k = a * a * scale;
    f.sigma = f.softness * 7.0f * scale * a + 1.0f;
    if (f.sigma > kMaxSigma) f.sigma = kMaxSigma;
    f.q = f.contrast * 16.0f * scale;
    return f;
}

float QBGrainEffect::workingScale(float inputWidth, const QBPreprocessor* preprocessor) {
    if (!preprocessor) return 1.0f;
    const double crop = preprocessor->cropRect().width();
    if (!(std::isfinite(crop) && crop > 0)) return 1.0f;
    // An input 1000 wide for a crop 4000 wide gives 0.25. The quotient can exceed the float range
    // when the crop is tiny, hence the second finite check.
    const auto s = static_cast<float>(double(inputWidth) / crop);
    return std::isfinite(s) ? s : 1.0f;
}

void QBGrainEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                 const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const std::size_t w = input->imageWidth();
    const std::size_t h = input->imageHeight();
    if (w == 0 || h == 0) return;
    // The loops below use the input's size for both images, so a mismatch would index the output
    // wrongly; it is left untouched instead.
    if (output->imageWidth() != w || output->imageHeight() != h) return;
    // Images that fail this test go to the base class, since the loops below index raw floats as
    // four per pixel with no gap between rows.
    if (!QBIsKernelImage(*input) || !QBIsKernelImage(*output)) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }
    const auto width = static_cast<int32_t>(w);
    const auto height = static_cast<int32_t>(h);
    const std::size_t rowLength = w * 4;
    const float* src = input->data();
    float* dst = output->data();

    const float scale = workingScale(static_cast<float>(w), preprocessor);
    const Factors f = factorsFor(valueOf(*this, amountIdentifier(), 0), valueOf(*this, softnessIdentifier(), 50),
                                 valueOf(*this, contrastIdentifier(), 50), scale);
    const float k = f.k;

    // With k = 0 the noise drops out of the luma whatever its value, so the
    // planes are skipped and the picture only goes through the luma/chroma
    // round trip (n = 0.5 gives exactly that).
    std::optional<PixelScratch> scratch;
    // Stays null when k is 0, which makes addGrainToRow use 0.5. Otherwise it points into scratch,
    // which is declared outside the block so that it outlives the last pass.
    const float* blurred = nullptr;
    if (k != 0.0f) {
        scratch.emplace(preprocessor, w, h);
        float* noise = scratch->data();
        // Both planes share one buffer, one float per pixel each, so it must hold at least 2 x w x
        // h floats.
        float* soft = noise + w * h;

        // Noise plane: three uniform draws a pixel, in row order, weighted by
        // the pixel's brightness.
        const float amplitude = std::sqrt(f.amount) * f.q;
        // Built once, then copied by each task, so tasks share no changing generator state.
        const umbrix::GrainRandom origin(seed());
        umbrix::kernels::forEachRowBlock(height, kNoiseBlockRows, [&](int32_t y0, int32_t y1) {
            umbrix::GrainRandom random = origin;
            // Three draws for each pixel above the block: for y0 = 16 and w = 100 that skips 4800.
            // The product is formed in 64 bits so large pictures do not wrap. noiseRow moves the
            // generator on by 3 w draws, so later rows of the block need no jump.
            random.advance(uint64_t(3) * uint64_t(y0) * uint64_t(w));
            for (int32_t y = y0; y < y1; ++y)
                umbrix::grain::noiseRow(src + std::size_t(y) * rowLength, noise + std::size_t(y) * w, w, amplitude,
                                        random);
        });

        PXFX_GaussianBlurF(PlaneF(soft, width, height), ConstPlaneF(noise, width, height), f.sigma);
        blurred = soft;
    }

    // Add the grain to the luma. Each pixel reads only its own input, so the
    // output may be the input itself.
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        addGrainToRow(src + std::size_t(y) * rowLength, dst + std::size_t(y) * rowLength,
                      blurred ? blurred + std::size_t(y) * w : nullptr, w, k);
    });
}

QB_REGISTER_EFFECT(QBGrainEffect)
