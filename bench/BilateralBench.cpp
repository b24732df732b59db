// Edge-preserving filters on a 24 MP gray plane (6000 x 4000) at the spatial
// width the structure effect uses on such images (about 59 px), on 1, 2 and
// all threads. Each run reports its time as a multiple of a plain copy of
// the plane measured in the same run ("x_copy") and its speed-up over the
// one-thread run of the same filter ("speedup").
#include "imaging/split_image_to_details/dt_bilateral.h"
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr float kSigmaS = 58.6f;  // 0.009765625 * 6000

// Gradient with large shapes, hard edges and fine noise, values in 0..1.
const std::vector<float>& source()
{
    static const std::vector<float> plane = [] {
        std::vector<float> p(std::size_t(kWidth) * kHeight);
        std::uint32_t s = 2463534242u;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                const float noise = (float(s >> 8) / float(1u << 24) - 0.5f) * 0.08f;
                const float gradient = 0.2f + 0.5f * float(x) / kWidth;
                const float disc = ((x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1200 * 1200) ? 0.25f : 0.0f;
                const float bars = ((x / 400) % 2) ? 0.1f : 0.0f;
                p[std::size_t(y) * kWidth + x] = std::fmin(1.0f, std::fmax(0.0f, gradient + disc + bars + noise));
            }
        return p;
    }();
    return plane;
}

std::vector<float>& destination()
{
    static std::vector<float> plane(std::size_t(kWidth) * kHeight);
    return plane;
}

double g_copy_seconds = 0.0;
std::map<std::string, double> g_one_thread_seconds;

template <typename Body>
double timed(benchmark::State& state, Body body)
{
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

void planeCopy(benchmark::State& state)
{
    const std::vector<float>& src = source();
    std::vector<float>& dst = destination();
    g_copy_seconds = timed(state, [&] { std::memcpy(dst.data(), src.data(), src.size() * sizeof(float)); });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size() * sizeof(float)));
}

template <typename Filter>
void filterRun(benchmark::State& state, const std::string& name, Filter filter)
{
    const int threads = int(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    const std::vector<float>& src = source();
    std::vector<float>& dst = destination();
    const double seconds = timed(state, [&] { filter(src.data(), dst.data()); });
    state.counters["threads"] = threads;
    if (g_copy_seconds > 0)
        state.counters["x_copy"] = seconds / g_copy_seconds;
    if (threads == 1)
        g_one_thread_seconds[name] = seconds;
    if (g_one_thread_seconds.count(name))
        state.counters["speedup"] = g_one_thread_seconds[name] / seconds;
    state.counters["Mpix/s"] = double(kWidth) * kHeight / seconds / 1e6;
}

void truncatedKernel(benchmark::State& state)
{
    filterRun(state, "truncated", [](const float* s, float* d) {
        truncated_kernel_bf_gray(s, d, kWidth, kHeight, kSigmaS, 0.06f);
    });
}

void bilateralGrid(benchmark::State& state)
{
    filterRun(state, "grid", [](const float* s, float* d) { dt_bilateral_gray(s, d, kWidth, kHeight, kSigmaS, 0.1f); });
}

const int registered = [] {
    const int all = std::max(1, tbb::info::default_concurrency());
    std::vector<int> counts{1, 2};
    if (all > 2)
        counts.push_back(all);
    benchmark::RegisterBenchmark("BilateralBench/PlaneCopy24MP", planeCopy)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    auto* t = benchmark::RegisterBenchmark("BilateralBench/TruncatedKernelBF24MP", truncatedKernel);
    auto* g = benchmark::RegisterBenchmark("BilateralBench/BilateralGrid24MP", bilateralGrid);
    for (auto* b : {t, g}) {
        for (int n : counts)
            b->Arg(n);
        b->ArgName("threads")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    return 0;
}();

}  // namespace

// ---------------------------------------------------------------------------
// The OpenCL bilateral filter on one 4 MP plane (2000 x 2000) against its C++
// twin bilateral_filter_gray_cpu (all threads), in the same run:
//   ratio_kernel  OpenCL kernel time (event profiling) / the C++ filter   target <= 1.5 on PoCL
//   ratio_call    the whole OpenCL call / the C++ filter
//   setup_ms      platform, context, program build, kernel and queue of one call
// With no OpenCL device the benchmark reports an error instead.
#include "imaging/opencl/BilateralFilterGray.h"

namespace {

void BM_BilateralFilterGrayCL(benchmark::State& state)
{
    constexpr std::uint32_t side = 2000;
    std::vector<float> plane(std::size_t(side) * side), out(plane.size()), reference(plane.size());
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
            plane[std::size_t(y) * side + x] =
                0.4f + 0.3f * std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f) + 0.02f * float(hash % 64) / 64.0f;
        }
    BilateralFilterTiming warm;
    if (bilateral_filter_gray_cl(plane.data(), out.data(), side, side, &warm).ran != BilateralFilterResult::Ran::OpenCL) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    double kernel = 0, call = 0, cpu = 0, setup = 0;
    for (auto _ : state) {
        BilateralFilterTiming t;
        bilateral_filter_gray_cl(plane.data(), out.data(), side, side, &t);
        kernel += t.kernel;
        call += t.total;
        setup += t.setup;
        const auto c0 = std::chrono::steady_clock::now();
        bilateral_filter_gray_cpu(plane.data(), reference.data(), side, side);
        cpu += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        state.SetIterationTime(t.total);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(reference.data());
    }
    state.counters["ratio_kernel"] = kernel / cpu;
    state.counters["ratio_call"] = call / cpu;
    state.counters["setup_ms"] = 1000.0 * setup / double(state.iterations());
}
BENCHMARK(BM_BilateralFilterGrayCL)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
