// Float image gamma modes and export conversions on a 24 MP image (6000 x
// 4000, four floats a pixel, 384 MB). Each run reports its time as a multiple
// of a plain copy of the same buffer measured in the same run ("x_copy").
#include "imaging/QBImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Times in-place mode conversions and bitmap export on one large random image. All benchmarks
// share a pair of images: one is the untouched source, the other is overwritten by the work. Each
// benchmark hands a reset step and a measured step to a common timer, then turns the mean into
// counters. The plain copy has to run first, since it sets the time the others are divided by.
constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;

struct Images {
    std::shared_ptr<QBImage> pristine;  // raw image, values in 0..1
    std::shared_ptr<QBImage> work;
};

Images& images() {
    static Images im = [] {
        Images r;
        r.pristine = QBImage::createWithSize(kWidth, kHeight);
        CamData c = CamDataDefault();
        c.rgbMax = 65520;  // raw
        r.pristine->setCamData(c);
        float* p = r.pristine->data();
        // A xorshift generator with a fixed start gives the same picture in every run. The start
        // must not be zero, because zero would stay zero.
        std::uint32_t s = 2463534242u;
        for (std::size_t i = 0; i < kWidth * kHeight * 4; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The upper 24 bits fit a float exactly, so the result runs from 0 to 16777215 /
            // 16777216 and never reaches 1.
            p[i] = float(s >> 8) / float(1u << 24);
        }
        r.work = r.pristine->copy();
        return r;
    }();
    return im;
}

// Zero until the plain copy has run; report then leaves out x_copy.
double g_copy_seconds = 0.0;

// Times `body` per iteration after an untimed `reset`.
template <typename Reset, typename Body>
double timed(benchmark::State& state, Reset reset, Body body) {
    double total = 0.0;
    for (auto _ : state) {
        reset();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        // Makes the compiler treat the written memory as used, so the body's stores are neither
        // dropped nor moved past the second clock reading.
        benchmark::ClobberMemory();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    return total / double(state.iterations());
}

void report(benchmark::State& state, double seconds) {
    if (g_copy_seconds > 0) state.counters["x_copy"] = seconds / g_copy_seconds;
    // 24 million pixels in 0.012 s give 2000.
    state.counters["Mpix/s"] = double(kWidth) * kHeight / seconds / 1e6;
}

// The conversions change work in place, so pixels and mode are put back before every iteration.
// Callers pass the mode opposite to the one they convert to.
void restore(std::int32_t mode) {
    Images& im = images();
    std::memcpy(im.work->data(), im.pristine->data(), im.pristine->dataSize());
    im.work->setMode(mode);
}

void plainCopy(benchmark::State& state) {
    Images& im = images();
    g_copy_seconds = timed(
        state, [] {}, [&] { std::memcpy(im.work->data(), im.pristine->data(), im.pristine->dataSize()); });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(im.pristine->dataSize()));
}

void previewMode(benchmark::State& state) {
    Images& im = images();
    report(state, timed(state, [] { restore(QBImage::kModeExport); }, [&] { im.work->convertToPreviewMode(); }));
}

void exportMode(benchmark::State& state) {
    Images& im = images();
    report(state, timed(state, [] { restore(QBImage::kModePreview); }, [&] { im.work->convertToExportMode(); }));
}

void exportBitmap(benchmark::State& state) {
    Images& im = images();
    // There is no restore here: the export takes work with the pixels and mode it has at that
    // point.
    im.work->setExportDepth(state.range(0));
    std::shared_ptr<umbrix::PlatformBitmap> bm;
    // Dropping the last bitmap in the untimed reset keeps its release out of the measured
    // interval.
    report(state, timed(state, [&] { bm.reset(); }, [&] { bm = im.work->newCGImageForExport(); }));
    state.counters["bits"] = double(state.range(0));
}

// The initialiser registers the benchmarks before main runs; the value itself carries no meaning.
// The plain copy comes first because of the ratio.
const int registered = [] {
    benchmark::RegisterBenchmark("QBImageBench/PlainCopy24MP", plainCopy)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QBImageBench/ConvertToPreviewMode24MP", previewMode)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QBImageBench/ConvertToExportMode24MP", exportMode)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QBImageBench/NewCGImageForExport24MP", exportBitmap)
        ->Arg(8)
        ->Arg(16)
        ->ArgName("depth")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace
