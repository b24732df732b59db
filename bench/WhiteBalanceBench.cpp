// Raw development and the white-point measurement.
//
//   BM_RawDevelop/<threads>   a 24 MP (6000 x 4000) raw picture developed
//                             into a second buffer, as the effect does for a
//                             full-size render, inside an arena of <threads>
//                             (0: all cores). Counters:
//       threads          threads of the arena
//       MPix/s           developed megapixels a second
//       ratio_copy       our time / a row-parallel copy of the same buffer in
//                        the same arena (the memory traffic alone)
//   BM_WhitePoint             the measurement on a 500 x 333 thumbnail: the
//                             temperature alternates so that every call
//                             measures; the developed picture is 1 pixel.
//       ms_per_measure   milliseconds a measurement
//       ratio_copy       our time / a copy of the thumbnail's buffer
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "BenchSupport.h"
#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"

namespace {

CamData cameraRecord() {
    CamData c;
    std::memset(&c, 0, sizeof c);
    const double m[3][3] = {{1.80, -0.62, -0.18}, {-0.22, 1.51, -0.29}, {0.03, -0.55, 1.52}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.rgb_cam[i][j] = m[i][j];
    for (int i = 0; i < 3; ++i) c.cam_rgb[i][i] = 0.6 + 0.1 * i;
    c.pre_mul[0] = 2.1f;
    c.pre_mul[1] = 1.0f;
    c.pre_mul[2] = 1.6f;
    c.rgbMax = 65520;
    c.colors = 3;
    c.default_temperature = 5200.0f;
    c.default_green = 1.0f;
    return c;
}

std::shared_ptr<QBImage> makeRaw(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    img->setCamData(cameraRecord());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = 1.0f;
        const float base = d(rng);
        for (int c = 1; c < 4; ++c) p[4 * i + c] = base * (0.6f + 0.4f * d(rng));
    }
    return img;
}

using umbrix::bench::seconds;

void parallelCopy(float* dst, const float* src, std::size_t width, std::size_t height) {
    const std::size_t stride = width * 4;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 8), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y)
            std::memcpy(dst + y * stride, src + y * stride, stride * sizeof(float));
    });
}

void BM_RawDevelop(benchmark::State& state) {
    constexpr std::size_t kW = 6000, kH = 4000;
    const int threads = state.range(0) > 0 ? int(state.range(0)) : tbb::this_task_arena::max_concurrency();
    tbb::task_arena arena(threads);
    auto in = makeRaw(kW, kH);
    auto out = QBImage::createWithSize(kW, kH);
    auto thumb = makeRaw(500, 333);
    QBEVWBFilter filter;
    filter.setHistogramImage(thumb);
    arena.execute([&] { filter.filterRawImage(in, out, 4800.0f, 1.0f, 1.0f); });  // curve and white point
    double ours = 0, copy = 0;
    for (auto _ : state) {
        const double t = seconds([&] { arena.execute([&] { filter.filterRawImage(in, out, 4800.0f, 1.0f, 1.0f); }); });
        state.SetIterationTime(t);
        ours += t;
        copy += seconds([&] { arena.execute([&] { parallelCopy(out->data(), in->data(), kW, kH); }); });
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["threads"] = threads;
    state.counters["MPix/s"] = double(kW) * kH * 1e-6 * double(state.iterations()) / ours;
    state.counters["ratio_copy"] = ours / copy;
}
BENCHMARK(BM_RawDevelop)->Arg(1)->Arg(8)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WhitePoint(benchmark::State& state) {
    constexpr std::size_t kW = 500, kH = 333;
    auto thumb = makeRaw(kW, kH);
    auto pixel = makeRaw(1, 1);
    auto scratch = QBImage::createWithSize(kW, kH);
    QBEVWBFilter filter;
    filter.setHistogramImage(thumb);
    float temperature = 5000.0f;
    filter.filterRawImage(pixel, pixel, temperature, 1.0f, 1.0f);
    double ours = 0, copy = 0;
    for (auto _ : state) {
        temperature = temperature == 5000.0f ? 5100.0f : 5000.0f;  // marks the white point for measuring
        const double t = seconds([&] { filter.filterRawImage(pixel, pixel, temperature, 1.0f, 1.0f); });
        state.SetIterationTime(t);
        ours += t;
        copy += seconds([&] { std::memcpy(scratch->data(), thumb->data(), thumb->dataSize()); });
        benchmark::DoNotOptimize(filter.whitePoint());
        benchmark::DoNotOptimize(scratch->data());
    }
    state.counters["threads"] = tbb::this_task_arena::max_concurrency();
    state.counters["ms_per_measure"] = ours * 1e3 / double(state.iterations());
    state.counters["ratio_copy"] = ours / copy;
}
BENCHMARK(BM_WhitePoint)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
