// Lens blur and vignette on full-size pictures.
//
//   BM_LensBlur/<MP>   Amount 100, Radius 0 (the widest blur) on 6 or 24 MP,
//                      the running-sum form timed; counters:
//       ratio_direct   the direct tap-by-tap form's time / the running-sum form's
//       ratio_copy     the running-sum form's time / a plain copy of the picture
//   BM_Vignette24MP    Amount -60 at the default size and feather on 24 MP;
//       ratio_copy     our time / a plain copy of the picture
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "effects/lensblur/LensBlurKernel.h"
#include "effects/vignette/QBVignetteEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

using namespace umbrix::lensblur;
using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

using umbrix::bench::seconds;

// Uniform noise in [0, 1) fills all four floats of a pixel, the first included. The fixed seed
// makes equal sizes give equal pictures, so runs stay comparable.
std::shared_ptr<QBImage> picture(int w, int h) {
    auto img = QBImage::createWithSize(w, h);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    float* p = img->data();
    for (std::size_t i = 0; i < std::size_t(w) * h * 4; ++i) p[i] = d(rng);
    return img;
}

// An argument of 6 gives 3000 x 2000 pixels; any other value falls through to 6000 x 4000.
void BM_LensBlur(benchmark::State& state) {
    const int w = state.range(0) == 6 ? 3000 : 6000;
    const int h = state.range(0) == 6 ? 2000 : 4000;
    auto src = picture(w, h);
    auto out = QBImage::createWithSize(w, h);
    auto scratch = QBImage::createWithSize(w, h);
    const auto s = lensBlurSettings(100, 0, 0, 100, 0.5, 0.5);
    const LensBlurGeometry g(s, w, h, {double(w), double(h)}, {0, 0, double(w), double(h)});
    // Both forms read the same source and share output and scratch, so their times differ only by
    // the form chosen.
    auto run = [&](LensBlurForm form) {
        lensBlur(ImageARGBF(out->data(), w, h), ConstImageARGBF(src->data(), w, h),
                 ImageARGBF(scratch->data(), w, h), g, s.op, form);
    };
    // Run once, before the loop, so it never enters the reported iteration time.
    const double direct = seconds([&] { run(LensBlurForm::Direct); });
    double fast = 0, copy = 0;
    for (auto _ : state) {
        const double t = seconds([&] { run(LensBlurForm::Fast); });
        state.SetIterationTime(t);
        fast += t;
        // The copy lands in scratch, leaving the source intact for the next pass; 16 bytes a pixel
        // is four floats.
        copy += seconds([&] { std::memcpy(scratch->data(), src->data(), std::size_t(w) * h * 16); });
        benchmark::DoNotOptimize(out->data());
    }
    const double n = double(state.iterations());
    // One direct run is set against the mean fast run: 3 s direct and 1.5 s summed over 3
    // iterations give 3 / 0.5 = 6. The next ratio needs no division by n, since both sums cover
    // the same iterations.
    state.counters["ratio_direct"] = direct / (fast / n);
    state.counters["ratio_copy"] = fast / copy;
}
// Manual time reports only what SetIterationTime receives, which keeps the copy out of the result.
BENCHMARK(BM_LensBlur)->Arg(6)->Arg(24)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Vignette24MP(benchmark::State& state) {
    const int w = 6000, h = 4000;
    auto src = picture(w, h);
    auto img = QBImage::createWithSize(w, h);
    QBVignetteEffect e;
    e.parameters()[QBVignetteEffect::kAmount]->setValue(-60);
    QBPreprocessor pre;
    pre.setImage(img, nullptr, {double(w), double(h)}, {0, 0, double(w), double(h)}, CamDataDefault());
    double ours = 0, copy = 0;
    for (auto _ : state) {
        // The effect writes over its input, so without this untimed refill each pass would process
        // the previous pass's result.
        std::memcpy(img->data(), src->data(), std::size_t(w) * h * 16);
        const double t = seconds([&] { e.processImage(img, img, nullptr, &pre); });
        state.SetIterationTime(t);
        ours += t;
        // Same destination as the effect's output, so both timings write the same memory.
        copy += seconds([&] { std::memcpy(img->data(), src->data(), std::size_t(w) * h * 16); });
        benchmark::DoNotOptimize(img->data());
    }
    state.counters["ratio_copy"] = ours / copy;
}
BENCHMARK(BM_Vignette24MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
