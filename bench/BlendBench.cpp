// Layer compositing on a 24-megapixel picture (6000 x 4000 float A, R, G, B):
// the blend of a mode and the mix by opacity in one pass, with no mask, a mask
// read by the nearest rule (identity crop) and a mask read through a turned
// crop (bilinear). Base, layer and output are three separate buffers.
//
// Counter:
//   x_copy   our time / a plain copy of the picture (rows spread over all
//            cores, one memcpy a row block). Every timed composite is paired
//            with a copy timed just before it, so a load that changes during
//            the run (other programs on the machine) weighs on both alike.
//
// BM_Blend24MP_Variant runs the fused loops of one instruction set (0
// baseline, 1 AVX2, 2 AVX-512) with cached (0) or streaming (1) stores;
// compositeLayer itself picks the widest set and streams at this size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "imaging/blend/CompositeKernels.h"
#include "imaging/blend/LayerComposite.h"
#include "imaging/blend/MaskSampler.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/dispatch/ParallelFor.h"

namespace {

constexpr std::size_t kW = 6000, kH = 4000, kN = kW * kH, kBytes = kN * 16;

struct Pictures {
    umbrix::ImageBuffer base = umbrix::ImageBuffer::allocate(kBytes);
    umbrix::ImageBuffer layer = umbrix::ImageBuffer::allocate(kBytes);
    umbrix::ImageBuffer out = umbrix::ImageBuffer::allocate(kBytes);
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(kN);
    Pictures() {
        umbrix::parallelForRows(0, int(kH), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (std::size_t x = 0; x < kW; ++x) {
                    const std::size_t i = std::size_t(y) * kW + x;
                    float* b = base.floats() + 4 * i;
                    float* l = layer.floats() + 4 * i;
                    const float g = float(x) / kW, v = float(y) / kH;
                    b[0] = l[0] = 1.0f;
                    b[1] = b[2] = b[3] = 0.5f * (g + v);
                    l[1] = g, l[2] = v, l[3] = float((x + std::size_t(y)) % 512) / 400.0f;  // reaches above 1
                    out.floats()[4 * i] = 0;
                    mask[i] = std::uint8_t((x * 7 + std::size_t(y) * 3) >> 4);
                }
        });
    }
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

template <class Fn>
double timed(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double plainCopy(Pictures& p) {
    return timed([&] {
        umbrix::parallelForRows(0, int(kH), [&](int y0, int y1) {
            const std::size_t row = kW * 16;
            std::memcpy(p.out.bytes() + std::size_t(y0) * row, p.layer.bytes() + std::size_t(y0) * row,
                        std::size_t(y1 - y0) * row);
        }, 2);
    });
}

void BM_Blend24MP_PlainCopy(benchmark::State& state) {
    Pictures& p = pictures();
    double total = 0;
    for (auto _ : state) {
        const double s = plainCopy(p);
        benchmark::DoNotOptimize(p.out.data());
        state.SetIterationTime(s);
        total += s;
    }
}

// kColourBase: no mask, and the pictures swapped so the base is in colour
// (the base is grey otherwise, as under a layer of this editor).
enum MaskKind { kNoMask = 0, kNearest = 1, kRotated = 2, kColourBase = 3 };

void BM_Blend24MP(benchmark::State& state) {
    Pictures& p = pictures();
    const auto mode = std::int32_t(state.range(0));
    const auto kind = MaskKind(state.range(1));
    using umbrix::blend::MaskSampler;
    const MaskSampler::RunGeometry run{0, 0, int(kW), int(kH), int(kW), int(kH), int(kW), int(kH)};
    MaskSampler sampler;
    if (kind == kNearest) sampler = MaskSampler::nearest(p.mask.data(), int(kW), int(kH), run);
    if (kind == kRotated) {
        const MaskSampler::Rotation rotation{umbrix::Rect(300, 200, 5400, 3600), 0.05, double(kH)};
        sampler = MaskSampler::rotated(p.mask.data(), int(kW), int(kH), run, rotation);
    }
    float weights[256];
    umbrix::blend::fillMaskWeights(weights, 0.8f);
    double total = 0, copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copies += plainCopy(p);
        state.ResumeTiming();
        const bool swapped = kind == kColourBase;
        const double s = timed([&] {
            umbrix::blend::compositeLayer(mode, swapped ? p.layer.floats() : p.base.floats(),
                                          swapped ? p.base.floats() : p.layer.floats(), p.out.floats(), kW, kH,
                                          0.8f, sampler.valid() ? &sampler : nullptr, weights);
        });
        benchmark::DoNotOptimize(p.out.data());
        state.SetIterationTime(s);
        total += s;
    }
    if (copies > 0) state.counters["x_copy"] = total / copies;
    static const char* const kKinds[] = {", no mask", ", nearest mask", ", turned mask", ", no mask, colour base"};
    state.SetLabel(std::string(PX_BlendName(mode)) + kKinds[kind]);
}

// The fused loops of one instruction set with one kind of store, no mask
// (compositeLayer picks the widest set and streams on pictures this size).
void BM_Blend24MP_Variant(benchmark::State& state) {
    using namespace umbrix::blend::detail;
    Pictures& p = pictures();
    const auto mode = std::int32_t(state.range(0));
    const auto isa = CompositeIsa(state.range(1));
    const auto stores = state.range(2) ? CompositeStores::kStreaming : CompositeStores::kCached;
    static const char* const kIsaNames[] = {"baseline", "AVX2", "AVX-512"};
    if (!compositeIsaSupported(isa)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    double total = 0, copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copies += plainCopy(p);
        state.ResumeTiming();
        const double s = timed([&] {
            compositeLayerWith(isa, stores, mode, p.base.floats(), p.layer.floats(), p.out.floats(), kW, kH, 0.8f,
                               nullptr, nullptr);
        });
        benchmark::DoNotOptimize(p.out.data());
        state.SetIterationTime(s);
        total += s;
    }
    if (copies > 0) state.counters["x_copy"] = total / copies;
    state.SetLabel(std::string(PX_BlendName(mode)) + ", " + kIsaNames[state.range(1)] +
                   (stores == CompositeStores::kStreaming ? ", streaming stores" : ", cached stores"));
}

}  // namespace

BENCHMARK(BM_Blend24MP_PlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Blend24MP)
    ->ArgsProduct({{kPXBlendNormal, kPXBlendMultiply, kPXBlendSoftLight, kPXBlendLuminosity},
                   {kNoMask, kNearest, kRotated}})
    ->Args({kPXBlendSoftLight, kColourBase})
    ->Args({kPXBlendLuminosity, kColourBase})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Blend24MP_Variant)
    ->ArgsProduct({{kPXBlendNormal, kPXBlendMultiply, kPXBlendSoftLight, kPXBlendLuminosity}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
