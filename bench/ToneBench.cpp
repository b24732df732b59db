// The tone effects on a 24 MP picture against a plain copy of its buffer, in
// the same run.
//
//   BM_Tone/<effect>/0   full-size render (no thumbnail: a shadows, midtones
//                        or highlights map is built and blurred at full size)
//   BM_Tone/<effect>/1   preview-like render: the map comes from a 500-pixel
//                        thumbnail (the point effects ignore it)
//   counter ratio_copy   our time / memcpy of the 384 MB buffer
//
// Effects: 0 exposure, 1 contrast, 2 whites/blacks, 3 shadows, 4 midtones,
// 5 highlights. Sliders are set away from their defaults (the costly branch
// where there is one: shadows lift, midtones and highlights brighten).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "effects/tone/QBHighlightsEffect.h"
#include "effects/tone/QBMidtonesEffect.h"
#include "effects/tone/QBShadowsEffect.h"
#include "effects/tone/QBWhitesBlacksEffect.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct EffectSetup {
    const char* className;
    std::string identifier;
    float value;
};

const std::vector<EffectSetup>& setups() {
    static const std::vector<EffectSetup> list{
        {"QBExposureEffect", QBExposureEffect::exposureIdentifier(), 40},
        {"QBContrastEffect", QBContrastEffect::contrastIdentifier(), 40},
        {"QBWhitesBlacksEffect", QBWhitesBlacksEffect::whitesIdentifier(), 40},
        {"QBShadowsEffect", QBShadowsEffect::shadowsIdentifier(), 60},
        {"QBMidtonesEffect", QBMidtonesEffect::midtonesIdentifier(), 50},
        {"QBHighlightsEffect", QBHighlightsEffect::highlightsIdentifier(), 50},
    };
    return list;
}

std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            const float base = 0.1f + 0.8f * float(x) / float(w) * float(h - y) / float(h);
            px[0] = 1.0f;
            px[1] = base + noise(rng);
            px[2] = base * 0.9f + noise(rng);
            px[3] = base * 0.8f + noise(rng);
        }
    return img;
}

using umbrix::bench::seconds;

void BM_Tone(benchmark::State& state) {
    const EffectSetup& setup = setups()[std::size_t(state.range(0))];
    const bool withThumbnail = state.range(1) != 0;
    state.SetLabel(std::string(setup.className) + (withThumbnail ? " thumbnail map" : " full-size"));
    prepareExposureTables();

    static const std::shared_ptr<QBImage> picture = makePicture(kWidth, kHeight);
    static const std::shared_ptr<QBImage> thumbnail = makePicture(500, 333);
    const QBEffectRef effect = QBEffectRegistry::shared().makeEffect(setup.className);
    effect->parameterWithIdentifier(setup.identifier)->setValue(setup.value);

    // The chain's set-up: the working image in the context, scratch from its pool.
    auto work = picture->copy();
    auto copyTarget = picture->copy();
    QBPreprocessor pre;
    pre.setImage(work, nullptr, umbrix::Size{double(kWidth), double(kHeight)},
                 umbrix::Rect(0, 0, double(kWidth), double(kHeight)), CamDataDefault());
    pre.freeDummyImage(pre.makeDummyImage());  // one pooled image, as a warm chain has

    const std::size_t bytes = std::size_t(kWidth) * kHeight * 16;
    double ours = 0, copy = 0;
    for (auto _ : state) {
        std::memcpy(work->data(), picture->data(), bytes);  // fresh input, not timed
        const double t = seconds([&] { effect->processImage(work, work, withThumbnail ? thumbnail : nullptr, &pre); });
        state.SetIterationTime(t);
        ours += t;
        copy += seconds([&] { std::memcpy(copyTarget->data(), picture->data(), bytes); });
        benchmark::DoNotOptimize(work->data());
        benchmark::DoNotOptimize(copyTarget->data());
    }
    state.counters["ratio_copy"] = ours / copy;
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}
BENCHMARK(BM_Tone)
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->ArgsProduct({{3, 4, 5}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
