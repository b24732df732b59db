/*
 * Holds the slider and image checks used by the tone effects, and the whole course of a midtones
 * or highlights render. That render turns source luma into a weight map, blurs it, prepares the
 * lookup from output pixels to map cells and then changes the picture row by row. Each stage needs
 * the previous one finished, while the rows inside a stage are independent.
 */
#include "effects/tone/ToneEffectSupport.h"

#include "effects/model/QBEffect.h"
#include "effects/tone/ToneMap.h"
#include "imaging/QBImage.h"

namespace umbrix::tone {

float sliderValue(QBEffect& effect, const std::string& identifier) {
    const QBParameterRef p = effect.parameterWithIdentifier(identifier);
    return p ? p->value() : 0.0f;
}

bool canProcess(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output) {
    // These tests come first because the size comparison dereferences both pointers.
    if (!ToneMap::isPackedImage(input.get()) || !ToneMap::isPackedImage(output.get())) return false;
    return input->imageWidth() == output->imageWidth() && input->imageHeight() == output->imageHeight();
}

}  // namespace umbrix::tone

#include <cstddef>
#include <vector>

#include "effects/tone/ToneKernels.h"
#include "effects/tone/ToneMath.h"
#include "imaging/kernels/KernelParallel.h"

namespace umbrix::tone {

namespace {

// Taking the mapping as a template parameter lets the compiler inline it into the pixel loop. The
// source has four floats a pixel and the map one, hence the two different row offsets.
template <typename MapValue>
void fillRangeMap(ToneMap& map, MapValue mapValue) {
    const std::size_t w = std::size_t(map.width());
    const float* src = map.source().data();
    float* values = map.values();
    umbrix::kernels::forEachRow(map.height(), [&](int32_t y) {
        const float* in = src + std::size_t(y) * w * 4;
        float* out = values + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) out[x] = mapValue(luma(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]));
    });
}

}  // namespace

void processTonalRange(TonalRange range, float t0, const std::shared_ptr<QBImage>& input,
                       const std::shared_ptr<QBImage>& output, const std::shared_ptr<QBImage>& thumbnail,
                       QBPreprocessor* preprocessor) {
    if (!canProcess(input, output)) return;
    const RowIsa isa = bestRowIsa();
    const auto width = static_cast<int32_t>(input->imageWidth());
    const auto height = static_cast<int32_t>(input->imageHeight());
    const std::size_t n = std::size_t(width) * 4;
    const float* src = input->data();
    float* dst = output->data();
    // The exact comparison is intended: any other strength, however small, needs the real map.
    if (t0 == 0.0f) {
        // Strength 0 takes the darkening step with a = clamp(2 m t0) = 0
        // whatever the map holds: the map is not needed (a row of zeros
        // stands in for it).
        const std::vector<float> zeros(std::size_t(width), 0.0f);
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            const std::size_t offset = std::size_t(y) * n;
            // With null columns pixel x reads zeros[x], so the row needs width entries; all
            // picture rows can share it because it is only read.
            rangeRow(isa, src + offset, dst + offset, std::size_t(width), zeros.data(), nullptr, t0);
        });
        return;
    }
    ToneMap map(preprocessor, input, thumbnail);
    if (range == TonalRange::Midtones) {
        const std::size_t w = std::size_t(map.width());
        const float* source = map.source().data();
        float* values = map.values();
        umbrix::kernels::forEachRow(map.height(), [&](int32_t y) {
            midtonesMapRow(isa, source + std::size_t(y) * w * 4, values + std::size_t(y) * w, w);
        });
    } else {
        fillRangeMap(map, [](float l) { return highlightsMapValue(l); });
    }
    // The radius follows the map's width, not the picture's: a map 500 wide gets 60, one 250 wide
    // gets 30, so the blur covers the same share of the picture.
    map.blur(rangeRadius(map.width()));

    // Has to precede the calls to columns() and mapRowFor(), which give the answers for this
    // output size.
    map.prepareLookup(preprocessor, width, height);
    // Columns read in order need no index table.
    const int32_t* columns = map.columnsAreIdentity() ? nullptr : map.columns();
    // The map values are complete before the first output row is written, so input and output may
    // be the same image.
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const std::size_t offset = std::size_t(y) * n;
        rangeRow(isa, src + offset, dst + offset, std::size_t(width), map.mapRowFor(y), columns, t0);
    });
}

}  // namespace umbrix::tone
