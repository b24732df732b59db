// The colour filter on a 24-megapixel float ARGB picture (6000 x 4000, 384 MB),
// with sliders moved so every pixel takes the hue-weighted conversion.
//
// Counters:
//   ns_px    nanoseconds per pixel
//   x_copy   our time / one plain memcpy of the same buffer into another,
//            measured first in the same run (target: at most 3)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "effects/chain/QBEffectChain.h"
#include "effects/colorfilter/QBChannelsEffect.h"
#include "effects/colorfilter/QBColorFilterGroup.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

constexpr std::size_t kW = 6000, kH = 4000, kN = kW * kH;

double gCopy = 0;

const std::shared_ptr<QBImage>& picture() {
    static const std::shared_ptr<QBImage> image = [] {
        auto img = QBImage::createWithSize(kW, kH);
        float* p = img->data();
        for (std::size_t y = 0; y < kH; ++y)
            for (std::size_t x = 0; x < kW; ++x) {
                float* px = p + (y * kW + x) * 4;
                px[0] = 1.0f;
                px[1] = static_cast<float>(x) / kW;
                px[2] = static_cast<float>(y) / kH;
                px[3] = static_cast<float>((x + 3 * y) % 509) / 508.0f;
            }
        return img;
    }();
    return image;
}

std::shared_ptr<QBImage> scratch() {
    auto img = QBImage::createWithSize(kW, kH);
    std::memset(img->data(), 0, img->dataSize());  // fault the pages in before timing
    return img;
}

template <class Fn>
double timed(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double total) {
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ns_px"] = each * 1e9 / static_cast<double>(kN);
    if (gCopy > 0) state.counters["x_copy"] = each / gCopy;
}

void BM_ColorFilter24MP_PlainCopy(benchmark::State& state) {
    const auto& in = picture();
    auto out = scratch();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { std::memcpy(out->data(), in->data(), in->dataSize()); });
        benchmark::DoNotOptimize(out->data());
        state.SetIterationTime(s);
        total += s;
    }
    gCopy = total / static_cast<double>(state.iterations());
    report(state, total);
}

QBChannelsEffect::Factors movedFactors() {
    const float lum[6] = {-40, 20, 35, -10, 80, -60};
    const float sat[6] = {0, 0, 0, 0, 0, 0};
    return QBChannelsEffect::factorsForValues(lum, sat);
}

// The conversion into another buffer, as the cached path runs it.
void BM_ColorFilter24MP_Conversion(benchmark::State& state) {
    const auto& in = picture();
    auto out = scratch();
    const auto f = movedFactors();
    prepareExposureTables();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { QBChannelsEffect::convertBuffer(in->data(), out->data(), kW, kH, f); });
        benchmark::DoNotOptimize(out->data());
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total);
}

// The effect in place with its group on and sliders moved, as the full-size
// path runs it (the picture is refreshed outside the timing).
void BM_ColorFilter24MP_EffectInPlace(benchmark::State& state) {
    QBEffectChain chain({std::make_shared<QBColorFilterGroup>()}, true);
    chain.parameterWithIdentifier("QBChannelsEffect_Red")->setValue(-40);
    chain.parameterWithIdentifier("QBChannelsEffect_Blue")->setValue(80);
    chain.parameterWithIdentifier("QBChannelsEffect_sGreen")->setValue(30);
    const QBEffectRef effect = chain.groups()[0]->effects()[0];
    auto work = scratch();
    QBPreprocessor context;
    double total = 0;
    for (auto _ : state) {
        std::memcpy(work->data(), picture()->data(), work->dataSize());
        const double s = timed([&] { effect->processImage(work, work, nullptr, &context); });
        benchmark::DoNotOptimize(work->data());
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total);
}

// The plain gray conversion the effect gives at its defaults.
void BM_ColorFilter24MP_DefaultsGray(benchmark::State& state) {
    QBEffectChain chain({std::make_shared<QBColorFilterGroup>()}, true);
    const QBEffectRef effect = chain.groups()[0]->effects()[0];
    const auto& in = picture();
    auto out = scratch();
    QBPreprocessor context;
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { effect->processImage(in, out, nullptr, &context); });
        benchmark::DoNotOptimize(out->data());
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total);
}

}  // namespace

BENCHMARK(BM_ColorFilter24MP_PlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ColorFilter24MP_Conversion)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ColorFilter24MP_EffectInPlace)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ColorFilter24MP_DefaultsGray)->Unit(benchmark::kMillisecond)->UseManualTime();
