// Blur kernels against their OpenCV peers on a 12 MP plane, in the same run.
//
//   BM_FastBlurPlanarF/<radius>   running-sum box blur; counters:
//       ratio_boxFilter  our time / cv::boxFilter (same plane, same window)
//       ratio_radius1    our time / our time at radius 1 (flat = about 1)
//   BM_GaussianBlurF_Sigma5       ratio_cvGaussian: our time / cv::GaussianBlur
//                                 with the same 11 x 11 support and width
//   BM_FastBlurARGBFFFF/<radius>  ratio_boxFilter against cv::boxFilter CV_32FC4
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/task_arena.h>

#include "BenchSupport.h"
#include "imaging/kernels/Blurs.h"

using namespace umbrix::kernels;

namespace {

// 4000 x 3000 gives 12,000,000 pixels, so a one-lane float plane takes 48 MB and a four-lane one
// 192 MB.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The generator starts from the same seed on each call, so runs with equal lane counts blur
// identical noise and their times can be compared. Lanes only multiply the element count; the
// values are drawn in sequence from 0 up to 1.
std::vector<float> makePlane(int lanes) {
    std::vector<float> v(std::size_t(kWidth) * kHeight * lanes);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (float& x : v) x = d(rng);
    return v;
}

using umbrix::bench::seconds;

// Our blur, the OpenCV filter and our radius-1 blur run in turn within each iteration, so a change
// in machine load weighs on all three sums. Only the first is handed to the framework as the
// iteration's time.
void BM_FastBlurPlanarF(benchmark::State& state) {
    const int r = int(state.range(0));
    const auto src = makePlane(1);
    std::vector<float> dst(src.size());
    // The Mat wraps the vector's memory without copying, so src must outlive s. The constructor
    // takes a non-const pointer, hence the cast; the filter only reads through it. OpenCV
    // allocates peer on the first call and reuses it while size and type stay the same.
    cv::Mat s(kHeight, kWidth, CV_32F, const_cast<float*>(src.data())), peer;
    double ours = 0, theirs = 0, base = 0;
    for (auto _ : state) {
        const double t = seconds([&] {
            PXFX_FastBlurPlanarF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), r);
        });
        state.SetIterationTime(t);
        ours += t;
        theirs += seconds([&] {
            // Radius r spans 2r + 1 pixels a side: 4 gives 9 x 9, 1024 gives 2049 x 2049. The
            // anchor (-1, -1) centres the window, true divides by its area, and the border mode
            // repeats the edge pixels.
            cv::boxFilter(s, peer, CV_32F, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true,
                          cv::BORDER_REPLICATE);
        });
        // This overwrites the result of radius r in dst, which is fine because only the times are
        // used.
        base += seconds([&] {
            PXFX_FastBlurPlanarF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), 1);
        });
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(peer.data);
    }
    // Both sums cover the same iterations, so their quotient needs no division by the count.
    state.counters["ratio_boxFilter"] = ours / theirs;
    state.counters["ratio_radius1"] = ours / base;
    // Megapixels over our summed seconds: 10 iterations taking 0.5 s in all give 12 * 10 / 0.5 =
    // 240.
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}
BENCHMARK(BM_FastBlurPlanarF)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// One thread: the cost per pixel without contention for cores or memory.
void BM_FastBlurPlanarF_OneThread(benchmark::State& state) {
    const int r = int(state.range(0));
    const auto src = makePlane(1);
    std::vector<float> dst(src.size());
    // An arena of one slot keeps TBB work started inside execute on a single thread. The clock is
    // read inside it, so entering the arena is not counted.
    tbb::task_arena arena(1);
    double ours = 0, base = 0;
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] {
                PXFX_FastBlurPlanarF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), r);
            });
            state.SetIterationTime(t);
            ours += t;
            base += seconds([&] {
                PXFX_FastBlurPlanarF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), 1);
            });
        });
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["ratio_radius1"] = ours / base;
}
BENCHMARK(BM_FastBlurPlanarF_OneThread)->Arg(1)->Arg(64)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FastBlurARGBFFFF(benchmark::State& state) {
    const int r = int(state.range(0));
    const auto src = makePlane(4);
    std::vector<float> dst(src.size());
    cv::Mat s(kHeight, kWidth, CV_32FC4, const_cast<float*>(src.data())), peer;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double t = seconds([&] {
            PXFX_FastBlurARGBFFFF(ImageARGBF(dst.data(), kWidth, kHeight), ConstImageARGBF(src.data(), kWidth, kHeight),
                                  uint32_t(r));
        });
        state.SetIterationTime(t);
        ours += t;
        theirs += seconds([&] {
            // CV_32F names only the depth; the output takes its four channels from the source.
            cv::boxFilter(s, peer, CV_32F, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true,
                          cv::BORDER_REPLICATE);
        });
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["ratio_boxFilter"] = ours / theirs;
}
BENCHMARK(BM_FastBlurARGBFFFF)->Arg(4)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GaussianBlurF_Sigma5(benchmark::State& state) {
    const auto src = makePlane(1);
    std::vector<float> dst(src.size());
    cv::Mat s(kHeight, kWidth, CV_32F, const_cast<float*>(src.data())), peer;
    // Our weights exp(-(e d / sigma)^2) are a Gaussian of deviation sigma / (e sqrt 2).
    const double cvSigma = 5.0 / (2.718281828459045 * std::sqrt(2.0));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double t = seconds([&] {
            PXFX_GaussianBlurF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), 5.0f);
        });
        state.SetIterationTime(t);
        ours += t;
        // Sigma 5 gives cvSigma = 5 / (2.718 * 1.414), about 1.30. The 11 taps reach 5 pixels to
        // each side, about 3.8 deviations.
        theirs += seconds([&] { cv::GaussianBlur(s, peer, cv::Size(11, 11), cvSigma, cvSigma, cv::BORDER_REPLICATE); });
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["ratio_cvGaussian"] = ours / theirs;
}
BENCHMARK(BM_GaussianBlurF_Sigma5)->UseManualTime()->Unit(benchmark::kMillisecond);

// No peer is timed here, so the framework's own wall clock around the loop serves and no ratio is
// reported.
void BM_FastGaussianBlurPlanarF(benchmark::State& state) {
    const int r = int(state.range(0));
    const auto src = makePlane(1);
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        PXFX_FastGaussianBlurPlanarF(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), r);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_FastGaussianBlurPlanarF)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
