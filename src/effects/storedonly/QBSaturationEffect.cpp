/*
 * Scales the distance of all four lanes from the pixel's luma by one factor. processImage derives
 * that factor once from the slider, and each row then goes through processPixels to saturationRow,
 * which applies saturationChunk to split lanes.
 */
#include "effects/storedonly/QBSaturationEffect.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/ChunkedPixels.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBSaturationEffect)

using namespace umbrix::storedonly;

namespace {

// All four lanes moved away from (or toward) the luma by f, clamped to 0..1.
[[gnu::always_inline]] inline void saturationChunk(const float* in, float* out, std::size_t n, const float& f) {
    using namespace umbrix::storedonly::chunked;
    using umbrix::splittoning::clampUnit;
    alignas(64) float A[kChunk], R[kChunk], G[kChunk], B[kChunk];
    split(in, n, A, R, G, B);
    for (std::size_t j = 0; j < kChunk; ++j) {
        // The luma must be taken before the lanes are overwritten, since all four results use it.
        // An opaque pixel with y = 0.5 and f = 0.5 gets alpha 0.75; with f = 0 all lanes, alpha
        // too, become y.
        const float y = 0.0f * A[j] + 0.299f * R[j] + 0.587f * G[j] + 0.114f * B[j];
        A[j] = clampUnit((A[j] - y) * f + y);
        R[j] = clampUnit((R[j] - y) * f + y);
        G[j] = clampUnit((G[j] - y) * f + y);
        B[j] = clampUnit((B[j] - y) * f + y);
    }
    join(out, n, A, R, G, B);
}

UMBRIX_CHUNKED_ROW(saturationRow, saturationChunk, float)

}  // namespace

QBParameterList QBSaturationEffect::defaultParameters() {
    QBParameterRef p = slider(kClassName, "Saturation", "Saturation", -100, 100, 0);
    p->setGradientColors({color255(31, 31, 31), color255(58, 58, 58), color255(70, 56, 100), color255(40, 112, 145),
                          color255(11, 137, 69), color255(189, 46, 46)});
    return {p};
}

// Both halves give 1 at t = 0.5, so there is no jump at the neutral slider, but the slope drops
// from 2 to about 0.8: -50 gives 0.5 and +50 gives about 1.2.
float QBSaturationEffect::factorFor(float saturation) {
    const float t = (saturation + 100.0f) * 0.005f;
    return t <= 0.5f ? 2.0f * t : 1.0f + 0.79999995f * (t - 0.5f);
}

void QBSaturationEffect::processPixels(const float* input, float* output, std::size_t count, float f) {
    saturationRow(input, output, count, f);
}

void QBSaturationEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                      const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    const float f = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, f); });
}
