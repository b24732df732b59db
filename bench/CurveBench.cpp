// Curve tables: building the two exposure tables (forward and inverse tables
// of both exposure curves, 2 x 2 x 65535 floats) and sampling a tone curve
// into the 65536-entry table the curve effect uses. Each run reports its time
// as a multiple of a plain copy of the same amount of table data measured in
// the same run ("x_copy") and its share of the time budget ("of_budget": the
// exposure tables should build in 50 ms, a tone-curve table in 2 ms).
#include "imaging/CExposure.h"
#include "imaging/QBToneCurve.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kExposureBudgetSeconds = 0.050;
constexpr double kToneCurveBudgetSeconds = 0.002;
constexpr int64_t kToneCurveElements = 65535;

double g_exposure_copy_seconds = 0.0;
double g_tone_copy_seconds = 0.0;

template <typename Body>
double timed(benchmark::State& state, Body body) {
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        benchmark::ClobberMemory();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    return total / double(state.iterations());
}

double copySeconds(benchmark::State& state, size_t floats) {
    std::vector<float> src(floats, 0.5f), dst(floats);
    return timed(state, [&] {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
    });
}

void exposureTablesCopy(benchmark::State& state) { g_exposure_copy_seconds = copySeconds(state, 4 * 65535); }

void exposureTablesBuild(benchmark::State& state) {
    const double seconds = timed(state, [] {
        // Lightness first, then Darkness, as at start-up.
        auto lightness = std::make_unique<CExposure<CTableCurveLightness>>();
        auto darkness = std::make_unique<CExposure<CTableCurveDarkness>>();
        benchmark::DoNotOptimize(lightness->inverse());
        benchmark::DoNotOptimize(darkness->inverse());
    });
    if (g_exposure_copy_seconds > 0) state.counters["x_copy"] = seconds / g_exposure_copy_seconds;
    state.counters["of_budget"] = seconds / kExposureBudgetSeconds;
}

void toneTableCopy(benchmark::State& state) { g_tone_copy_seconds = copySeconds(state, kToneCurveElements + 1); }

void toneCurveTable(benchmark::State& state) {
    std::shared_ptr<QBToneCurve> curve;
    switch (state.range(0)) {
        case 0:  // the effect's default curve
            curve = QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5);
            break;
        case 1:  // a typical S curve with a bent interpolation
            curve = QBToneCurve::curveWithPoints({{0, 0.02}, {0.25, 0.18}, {0.5, 0.5}, {0.75, 0.85}, {1, 0.97}}, 0.35);
            break;
        default: {  // many points
            std::vector<umbrix::Point> points;
            for (int k = 0; k <= 16; ++k) points.push_back({k / 16.0, k / 16.0 + (k % 2 ? 0.03 : -0.03)});
            curve = QBToneCurve::curveWithPoints(points, 0.8);
            break;
        }
    }
    const double seconds = timed(state, [&] {
        auto table = curve->tableWithNumberOfElements(kToneCurveElements);
        benchmark::DoNotOptimize(table->elements());
    });
    if (g_tone_copy_seconds > 0) state.counters["x_copy"] = seconds / g_tone_copy_seconds;
    state.counters["of_budget"] = seconds / kToneCurveBudgetSeconds;
}

const int registered = [] {
    benchmark::RegisterBenchmark("CurveBench/ExposureTablesCopy", exposureTablesCopy)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CurveBench/ExposureTablesBuild", exposureTablesBuild)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CurveBench/ToneTableCopy65536", toneTableCopy)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CurveBench/ToneCurveTable65536", toneCurveTable)
        ->ArgName("curve")
        ->Arg(0)
        ->Arg(1)
        ->Arg(2)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
