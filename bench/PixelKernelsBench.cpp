// Per-pixel kernels against OpenCV peers and plain copies on a 24 MP picture,
// in the same run, at 2 threads and at all threads (argument 0).
//
//   BM_EdgeMaskPlanar     ratio_cv: ours / (cv::GaussianBlur + 2 x cv::Scharr + cv::magnitude)   target <= 1.5
//   BM_UnsharpMask        ratio_cv: ours / (cv::boxFilter + cv::addWeighted), A,R,G,B floats    target <= 1.5
//   BM_RgbaToGrayscale    ratio_copy: ours / a parallel copy of the source buffer               target <= 1.5
//   BM_Binarization       ratio_copy: ours / a parallel copy of the plane                       target <= 1.5
//   BM_HistEq             ratio_cv: ours / cv::CLAHE (8 x 8 regions, clip 3), reported
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "BenchSupport.h"
#include "imaging/kernels/EdgeMasks.h"
#include "imaging/kernels/HistEq.h"
#include "imaging/kernels/PixelKernels.h"

using namespace umbrix::kernels;
using umbrix::bench::seconds;

namespace {

// 24 million pixels: a float plane takes 96 MB and a four-channel float picture 384 MB, and each
// benchmark holds several such buffers at once.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The fixed seed restarts the sequence on each call, so the 2-thread and all-thread runs work on
// the same values.
std::vector<float> randomFloats(std::size_t n) {
    std::vector<float> v(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (float& x : v) x = d(rng);
    return v;
}

// Argument 0 stands for the concurrency of the arena the caller is in. The benchmarks call this
// before entering their own arena, so the answer isn't limited by it.
int threadsOf(const benchmark::State& state) {
    return state.range(0) > 0 ? int(state.range(0)) : tbb::this_task_arena::max_concurrency();
}

// The copy baseline, one memcpy per row. It runs in whatever arena the caller has entered and so
// gets the same thread limit as the kernel it is compared with. rowFloats counts floats, not
// pixels: width for a plane, four times that for A, R, G, B.
void parallelCopy(float* dst, const float* src, std::size_t rowFloats, int rows) {
    tbb::parallel_for(0, rows, [&](int y) {
        std::memcpy(dst + std::size_t(y) * rowFloats, src + std::size_t(y) * rowFloats, rowFloats * sizeof(float));
    });
}

// One untimed round first: page faults of fresh buffers and lazy set-up
// (OpenCV's thread pool, the exposure tables) are not part of the ratio.
template <typename F>
void warmUp(tbb::task_arena& arena, F&& f) {
    // Runs inside the benchmark's own arena and returns when f is done, so the warm-up happens
    // under the same thread limit as the timed rounds.
    arena.execute(f);
}

void BM_EdgeMaskPlanar(benchmark::State& state) {
    tbb::task_arena arena(threadsOf(state));
    // The arena limits TBB work entered through it, while OpenCV may run its own pool, so it needs
    // its own limit. This setting is global to the process and outlasts the benchmark, which is
    // why it is set again for each thread argument.
    cv::setNumThreads(threadsOf(state));
    const auto src = randomFloats(std::size_t(kWidth) * kHeight);
    std::vector<float> dst(src.size());
    // The Mat wraps the vector's memory without copying. The const_cast is there because the
    // constructor takes a plain pointer; s serves only as an input, so src stays unchanged.
    cv::Mat s(kHeight, kWidth, CV_32F, const_cast<float*>(src.data())), blurred, gx, gy, mag;
    // Comes to about 1.30. With an 11 x 11 kernel, radius 5, the window reaches almost four sigma,
    // so little of the Gaussian is cut off.
    const double cvSigma = 5.0 / (2.718281828459045 * std::sqrt(2.0));
    double ours = 0, theirs = 0;
    warmUp(arena, [&] {
        PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(src.data(), kWidth, kHeight), PlaneF(dst.data(), kWidth, kHeight), 0.65f);
        cv::GaussianBlur(s, blurred, cv::Size(11, 11), cvSigma, cvSigma, cv::BORDER_REPLICATE);
        cv::Scharr(blurred, gx, CV_32F, 1, 0, 1.0, 0.0, cv::BORDER_REPLICATE);
        cv::Scharr(blurred, gy, CV_32F, 0, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
        cv::magnitude(gx, gy, mag);
    });
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] {
                PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(src.data(), kWidth, kHeight), PlaneF(dst.data(), kWidth, kHeight),
                                          0.65f);
            });
            // Only the kernel's own time is reported to the library. The peer runs straight
            // afterwards in the same iteration, so both meet similar machine conditions, but its
            // time goes only into the ratio.
            state.SetIterationTime(t);
            ours += t;
            theirs += seconds([&] {
                cv::GaussianBlur(s, blurred, cv::Size(11, 11), cvSigma, cvSigma, cv::BORDER_REPLICATE);
                cv::Scharr(blurred, gx, CV_32F, 1, 0, 1.0, 0.0, cv::BORDER_REPLICATE);
                cv::Scharr(blurred, gy, CV_32F, 0, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
                cv::magnitude(gx, gy, mag);
            });
        });
        benchmark::DoNotOptimize(dst.data());
    }
    // Both sums cover the same iterations, so their ratio equals that of the means: 90 ms against
    // 60 ms in total gives 1.5.
    state.counters["ratio_cv"] = ours / theirs;
}
// The iteration count is fixed, since the library would otherwise choose it from the manual time,
// which leaves out the peer's share of each round.
BENCHMARK(BM_EdgeMaskPlanar)->Arg(2)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UnsharpMask(benchmark::State& state) {
    tbb::task_arena arena(threadsOf(state));
    cv::setNumThreads(threadsOf(state));
    const auto src = randomFloats(std::size_t(kWidth) * kHeight * 4);
    std::vector<float> dst(src.size());
    cv::Mat s(kHeight, kWidth, CV_32FC4, const_cast<float*>(src.data())), blurred, sharp;
    double ours = 0, theirs = 0;
    warmUp(arena, [&] {
        // The destination comes first here, whereas PXFX_MakeEdgesMaskPlanarF takes its source
        // first.
        PXFX_UnsharpMaskF(ImageARGBF(dst.data(), kWidth, kHeight), ConstImageARGBF(src.data(), kWidth, kHeight), 5, 0.8f);
        cv::boxFilter(s, blurred, CV_32F, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        // 1.8 s - 0.8 blurred is the same as s + 0.8 (s - blurred), so the weights follow from the
        // amount 0.8 given to the kernel. A value of 0.5 over a mean of 0.4 becomes 0.90 - 0.32 =
        // 0.58. Changing the amount means changing both weights.
        cv::addWeighted(s, 1.8, blurred, -0.8, 0.0, sharp);
    });
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] {
                PXFX_UnsharpMaskF(ImageARGBF(dst.data(), kWidth, kHeight), ConstImageARGBF(src.data(), kWidth, kHeight),
                                  5, 0.8f);
            });
            state.SetIterationTime(t);
            ours += t;
            theirs += seconds([&] {
                cv::boxFilter(s, blurred, CV_32F, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
                cv::addWeighted(s, 1.8, blurred, -0.8, 0.0, sharp);
            });
        });
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["ratio_cv"] = ours / theirs;
}
BENCHMARK(BM_UnsharpMask)->Arg(2)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RgbaToGrayscale(benchmark::State& state) {
    tbb::task_arena arena(threadsOf(state));
    cv::setNumThreads(threadsOf(state));
    const auto src = randomFloats(std::size_t(kWidth) * kHeight * 4);
    // The copy has the size of the four-channel source, not of the grey plane, so the baseline
    // writes four times as many floats as the kernel's destination holds.
    std::vector<float> dst(std::size_t(kWidth) * kHeight), copy(src.size());
    double ours = 0, base = 0;
    warmUp(arena, [&] {
        rgbaToGrayscale(PlaneF(dst.data(), kWidth, kHeight), ConstImageARGBF(src.data(), kWidth, kHeight));
        parallelCopy(copy.data(), src.data(), std::size_t(kWidth) * 4, kHeight);
    });
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] {
                rgbaToGrayscale(PlaneF(dst.data(), kWidth, kHeight), ConstImageARGBF(src.data(), kWidth, kHeight));
            });
            state.SetIterationTime(t);
            ours += t;
            base += seconds([&] { parallelCopy(copy.data(), src.data(), std::size_t(kWidth) * 4, kHeight); });
        });
        benchmark::DoNotOptimize(dst.data());
        // The copy's result is read nowhere else, so it is kept observable like the kernel's
        // output.
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["ratio_copy"] = ours / base;
}
BENCHMARK(BM_RgbaToGrayscale)->Arg(2)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Binarization(benchmark::State& state) {
    tbb::task_arena arena(threadsOf(state));
    cv::setNumThreads(threadsOf(state));
    const auto src = randomFloats(std::size_t(kWidth) * kHeight);
    std::vector<float> dst(src.size()), copy(src.size());
    double ours = 0, base = 0;
    warmUp(arena, [&] {
        PXFX_Binarization(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), 0, 0.5f);
        // Source and result are both single planes here, so a row is kWidth floats and the
        // baseline moves 96 MB.
        parallelCopy(copy.data(), src.data(), std::size_t(kWidth), kHeight);
    });
    for (auto _ : state) {
        arena.execute([&] {
            const double t = seconds([&] {
                PXFX_Binarization(PlaneF(dst.data(), kWidth, kHeight), ConstPlaneF(src.data(), kWidth, kHeight), 0,
                                  0.5f);
            });
            state.SetIterationTime(t);
            ours += t;
            base += seconds([&] { parallelCopy(copy.data(), src.data(), std::size_t(kWidth), kHeight); });
        });
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["ratio_copy"] = ours / base;
}
BENCHMARK(BM_Binarization)->Arg(2)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HistEq(benchmark::State& state) {
    tbb::task_arena arena(threadsOf(state));
    cv::setNumThreads(threadsOf(state));
    const auto f = randomFloats(std::size_t(kWidth) * kHeight);
    std::vector<uint8_t> original(f.size());
    // Squaring crowds the values towards black, which gives the equalisation an uneven histogram
    // to work on: 0.5 becomes 63, not 127. The product doesn't exceed 255, so the cast fits.
    for (std::size_t i = 0; i < f.size(); ++i) original[i] = uint8_t(f[i] * f[i] * 255.0f);
    std::vector<uint8_t> work(original.size());
    cv::Mat in(kHeight, kWidth, CV_8U, original.data()), out;
    auto clahe = cv::createCLAHE(3.0, cv::Size(8, 8));
    double ours = 0, theirs = 0;
    // The first call also allocates out, which later calls reuse because size and type stay the
    // same.
    warmUp(arena, [&] { clahe->apply(in, out); });
    for (auto _ : state) {
        // PXFX_HistEq overwrites its plane, so each iteration starts from the original again;
        // otherwise the second would equalise an already equalised picture. The copy stays outside
        // the timed part.
        std::memcpy(work.data(), original.data(), work.size());
        arena.execute([&] {
            // The 8 x 8 regions and the limit of 3 repeat the createCLAHE arguments above; keep
            // them in step or the ratio compares different work.
            const double t = seconds([&] { PXFX_HistEq(Plane8(work.data(), kWidth, kHeight), 0, 255, 8, 8, 256, 3.0f); });
            state.SetIterationTime(t);
            ours += t;
            // Writes to out and leaves in alone. That matters because in wraps original, the
            // source of the next iteration's copy.
            theirs += seconds([&] { clahe->apply(in, out); });
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["ratio_cv"] = ours / theirs;
}
BENCHMARK(BM_HistEq)->Arg(2)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
