#include "effects/tone/QBShadowsEffect.h"

#include <cstddef>
#include <vector>

#include "effects/model/QBEffectRegistration.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneKernels.h"
#include "effects/tone/ToneMap.h"
#include "effects/tone/ToneMath.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"

using namespace umbrix::tone;

QBParameterList QBShadowsEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Shadows", "Shadows"), -100, 100, 0,
                                           shadowsIdentifier())};
}

namespace {

// The mean luma as meanLuma takes it; when `plane` is given, every pixel's
// luma is written there as well (width x height floats), in the same pass.
float meanLumaInto(const float* argb, int32_t width, int32_t height, float* plane) {
    if (!argb || width <= 0 || height <= 0) return 0.0f;
    const std::size_t w = std::size_t(width);
    std::vector<double> rowSums(static_cast<std::size_t>(height));
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const float* in = argb + std::size_t(y) * w * 4;
        float* out = plane ? plane + std::size_t(y) * w : nullptr;
        double sum = 0.0;
        for (std::size_t x = 0; x < w; ++x) {
            const float l = luma(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
            if (out) out[x] = l;
            sum += l;
        }
        rowSums[std::size_t(y)] = sum;
    });
    double total = 0.0;
    for (double s : rowSums) total += s;
    return static_cast<float>(total / (double(width) * double(height)));
}

}  // namespace

float QBShadowsEffect::meanLuma(const float* argb, int32_t width, int32_t height) {
    return meanLumaInto(argb, width, height, nullptr);
}

void QBShadowsEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                   const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!canProcess(input, output)) return;
    const float s = shadowsStrength(sliderValue(*this, shadowsIdentifier()));
    const float k = shadowsGain(s);
    const auto width = static_cast<int32_t>(input->imageWidth());
    const auto height = static_cast<int32_t>(input->imageHeight());
    const std::size_t n = std::size_t(width) * 4;
    const float* src = input->data();
    float* dst = output->data();
    const RowIsa isa = bestRowIsa();
    if (s == 0.0f) {
        // Strength 0 deepens with exponent 1 whatever the map holds (its
        // gain k is 0): the map is not needed (a row of 0.5 stands in).
        const std::vector<float> neutral(std::size_t(width), 0.5f);
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            const std::size_t offset = std::size_t(y) * n;
            shadowsRow(isa, src + offset, dst + offset, std::size_t(width), neutral.data(), nullptr, s, k);
        });
        return;
    }

    ToneMap map(preprocessor, input, thumbnail);
    const std::size_t mw = std::size_t(map.width());
    const float* source = map.source().data();
    float* values = map.values();
    // One pass over the source gives the mean and leaves every luma in the
    // plane; the map values then come from the plane, a quarter of the
    // source's size.
    const float mean = meanLumaInto(source, map.width(), map.height(), values);
    umbrix::kernels::forEachRow(map.height(), [&](int32_t y) {
        float* row = values + std::size_t(y) * mw;
        for (std::size_t x = 0; x < mw; ++x) row[x] = shadowsMapValue(mean, row[x]);
    });
    map.blur(shadowsRadius(map.width()));

    map.prepareLookup(preprocessor, width, height);
    // Columns read in order need no index table.
    const int32_t* columns = map.columnsAreIdentity() ? nullptr : map.columns();
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const std::size_t offset = std::size_t(y) * n;
        shadowsRow(isa, src + offset, dst + offset, std::size_t(width), map.mapRowFor(y), columns, s, k);
    });
}

QB_REGISTER_EFFECT(QBShadowsEffect)
