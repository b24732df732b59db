// Tone curve and split toning on a 24 MP picture (6000 x 4000), rendered in
// place as the chain does, each against a plain copy of the same picture
// timed in the same run.
//
//   BM_ToneCurve        a four-point curve with power 0.5 (the table is
//                       built once, as after the first render of a change)
//   BM_SplitToning/<p>  both tints set; p = 100 without highlight
//                       protection, p = 40 with it
//   BM_ToneCurveForm/<k>    the tone-curve rows with one given vector form
//   BM_SplitToningForm/<k>  the split-toning rows (protection 40) likewise;
//                           the label names the form, forms this processor
//                           lacks are skipped
//   counters:
//       ratio_copy      our time / a copy of the picture into another buffer,
//                       rows spread over all cores as the effects spread theirs
//       MPix/s          our throughput
#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/curve/ToneCurveKernel.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/splittoning/SplitToningKernel.h"
#include "imaging/QBImage.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::shared_ptr<QBImage> makePicture() {
    auto img = QBImage::createWithSize(kWidth, kHeight);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    float* p = img->data();
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
        p[i * 4] = 1.0f;
        for (int c = 1; c < 4; ++c) p[i * 4 + c] = d(rng);
    }
    return img;
}

using umbrix::bench::seconds;

void parallelCopy(const QBImage& from, QBImage& to) {
    const std::size_t row = from.bytesPerRow();
    const auto* src = reinterpret_cast<const unsigned char*>(from.data());
    auto* dst = reinterpret_cast<unsigned char*>(to.data());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, from.imageHeight()),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          std::memcpy(dst + r.begin() * row, src + r.begin() * row, (r.end() - r.begin()) * row);
                      });
}

// Times render(img) in place against the copy.
template <typename Render>
void runRender(benchmark::State& state, Render&& render) {
    auto img = makePicture();
    auto other = QBImage::createWithSize(kWidth, kHeight);
    render(img);  // builds what the effect keeps between renders
    parallelCopy(*img, *other);
    double ours = 0, copy = 0;
    for (auto _ : state) {
        const double t = seconds([&] { render(img); });
        state.SetIterationTime(t);
        ours += t;
        copy += seconds([&] { parallelCopy(*img, *other); });
        benchmark::DoNotOptimize(img->data());
        benchmark::DoNotOptimize(other->data());
    }
    state.counters["ratio_copy"] = ours / copy;
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}

template <typename Effect>
void run(benchmark::State& state, Effect& effect) {
    runRender(state, [&](const std::shared_ptr<QBImage>& img) { effect.processImage(img, img, nullptr, nullptr); });
}

// Every row of the picture through rowFn(row pointer, width).
template <typename RowFn>
void forEachRow(QBImage& img, RowFn&& rowFn) {
    float* data = img.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y) rowFn(data + y * 4 * kWidth, std::size_t(kWidth));
    });
}

void BM_ToneCurve(benchmark::State& state) {
    QBCurveEffect effect;
    effect.setToneCurve(*QBToneCurve::curveWithPoints({{0, 0}, {0.3, 0.22}, {0.7, 0.8}, {1, 1}}, 0.5), false);
    run(state, effect);
}
BENCHMARK(BM_ToneCurve)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SplitToning(benchmark::State& state) {
    QBSplitToningEffect effect;
    auto set = [&](const char* suffix, float v) {
        effect.parameterWithIdentifier(QBSplitToningEffect::identifier(suffix))->setValue(v);
    };
    set("HighlightsHue", 35);
    set("HighlightsSaturation", 60);
    set("ShadowsHue", 220);
    set("ShadowsSaturation", 50);
    set("HighlightsProt", float(state.range(0)));
    run(state, effect);
}
BENCHMARK(BM_SplitToning)->Arg(100)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToneCurveForm(benchmark::State& state) {
    using namespace umbrix::tonecurve;
    const Isa isa = static_cast<Isa>(state.range(0));
    state.SetLabel(isaName(isa));
    if (!isaAvailable(isa)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    auto table = QBToneCurve::curveWithPoints({{0, 0}, {0.3, 0.22}, {0.7, 0.8}, {1, 1}}, 0.5)
                     ->tableWithNumberOfElements(QBCurveEffect::kTableElements);
    const float nMinus1 = float(table->numElements() - 1);
    runRender(state, [&](const std::shared_ptr<QBImage>& img) {
        forEachRow(*img, [&](float* row, std::size_t width) { applyRow(isa, table->elements(), nMinus1, row, row, width); });
    });
}
BENCHMARK(BM_ToneCurveForm)
    ->Arg(int(umbrix::tonecurve::Isa::Plain))
    ->Arg(int(umbrix::tonecurve::Isa::Avx2))
    ->Arg(int(umbrix::tonecurve::Isa::Avx512))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SplitToningForm(benchmark::State& state) {
    using namespace umbrix::splittoning;
    const Isa isa = static_cast<Isa>(state.range(0));
    state.SetLabel(isaName(isa));
    if (!isaAvailable(isa)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const auto f = QBSplitToningEffect::factorsFor(35, 60, 40, 0, 220, 50, 100);
    runRender(state, [&](const std::shared_ptr<QBImage>& img) {
        forEachRow(*img, [&](float* row, std::size_t width) { toneRow(isa, row, row, width, f); });
    });
}
BENCHMARK(BM_SplitToningForm)
    ->Arg(int(umbrix::splittoning::Isa::Chunked))
    ->Arg(int(umbrix::splittoning::Isa::Sse2))
    ->Arg(int(umbrix::splittoning::Isa::Avx2))
    ->Arg(int(umbrix::splittoning::Isa::Avx512))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
