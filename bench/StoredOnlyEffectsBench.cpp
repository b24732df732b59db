// The effects that only stored documents hold, on a 24 MP picture beside a
// parallel copy of the same buffer, at 2 threads and at all threads
// (argument 0), in the same run, alternating, the fastest round of each:
//   ratio_copy  effect time / copy time   target <= 3 for split saturation,
//               vibrance, colour contrast and saturation; reported for details
//               and the procedural frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "BenchSupport.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

using umbrix::bench::seconds;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::shared_ptr<QBImage> photo() {
    static std::shared_ptr<QBImage> image = [] {
        auto img = QBImage::createWithSize(kWidth, kHeight);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
        float* p = img->data();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, p += 4) {
                const float u = float(x) / kWidth, v = float(y) / kHeight;
                p[0] = 1.0f;
                p[1] = 0.2f + 0.6f * u + noise(rng);
                p[2] = 0.3f + 0.5f * v + noise(rng);
                p[3] = 0.6f - 0.4f * u * v + noise(rng);
            }
        return img;
    }();
    return image;
}

void run(benchmark::State& state, const char* className, std::initializer_list<std::pair<const char*, float>> values) {
    const int threads = state.range(0) > 0 ? int(state.range(0)) : tbb::this_task_arena::max_concurrency();
    tbb::task_arena arena(threads);
    auto effect = QBEffectRegistry::shared().makeEffect(className);
    for (const auto& [suffix, v] : values)
        effect->parameterWithIdentifier(std::string(className) + "_" + suffix)->setValue(v);
    auto in = photo();
    auto out = QBImage::createWithSize(kWidth, kHeight);
    auto copy = QBImage::createWithSize(kWidth, kHeight);
    QBPreprocessor context;
    context.setImage(in, nullptr, umbrix::Size{double(kWidth), double(kHeight)},
                     umbrix::Rect(0, 0, kWidth, kHeight), CamData());
    const std::size_t rowFloats = std::size_t(kWidth) * 4;
    auto parallelCopy = [&] {
        tbb::parallel_for(0, kHeight, [&](int y) {
            std::memcpy(copy->data() + y * rowFloats, in->data() + y * rowFloats, rowFloats * sizeof(float));
        });
    };
    // Untimed round: page faults of the fresh buffers.
    arena.execute([&] {
        effect->processImage(in, out, nullptr, &context);
        parallelCopy();
    });
    // Effect and copy alternate; each keeps its fastest round. On a shared
    // machine a round is only ever slowed down (by other work, by the threads
    // landing on busy cores), so the fastest rounds are the steadiest pair.
    double ours = 1e300, base = 1e300;
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] { effect->processImage(in, out, nullptr, &context); });
            state.SetIterationTime(t);
            ours = std::min(ours, t);
            base = std::min(base, seconds(parallelCopy));
        });
        benchmark::DoNotOptimize(out->data());
        benchmark::DoNotOptimize(copy->data());
    }
    state.counters["effect_ms"] = ours * 1e3;
    state.counters["copy_ms"] = base * 1e3;
    state.counters["ratio_copy"] = ours / base;
}

void BM_SplitSaturation(benchmark::State& s) { run(s, "QBSplitSaturationEffect", {{"HSaturation", 80}, {"WSaturation", 30}}); }
void BM_Vibrance(benchmark::State& s) { run(s, "QBVibranceEffect", {{"SecondaryColors", 60}}); }
void BM_ColorContrast(benchmark::State& s) { run(s, "QBColorContrastEffect", {{"ColorContrast", 50}}); }
void BM_Saturation(benchmark::State& s) { run(s, "QBSaturationEffect", {{"Saturation", -40}}); }
void BM_Details(benchmark::State& s) {
    // Its three lines per call go nowhere while it runs.
    std::fflush(stderr);
    const int saved = ::dup(2), quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    run(s, "QBDetailsEffect", {{"DetailsAmount", 40}});
    std::fflush(stderr);
    if (saved >= 0) ::dup2(saved, 2);
    if (quiet >= 0) ::close(quiet);
    if (saved >= 0) ::close(saved);
}
void BM_ProceduralFrame(benchmark::State& s) { run(s, "QBPhotoFramesNewEffect", {{"Size", 60}, {"Corners", 40}}); }

}  // namespace

BENCHMARK(BM_SplitSaturation)->Arg(2)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vibrance)->Arg(2)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorContrast)->Arg(2)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saturation)->Arg(2)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Details)->Arg(2)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProceduralFrame)->Arg(2)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
