// The histogram panel's work at every repaint: counting a 500 x 500 float
// ARGB thumbnail into 256 and 512 bins a channel (three channels), against
// cv::calcHist on the same picture split into three CV_32F planes clamped
// to [0, 1] beforehand (so both count every value; the split and the clamp
// are not timed), and filling the bitmap at 256 x 120 and 512 x 240.
//
// The picture is the photo named by UMBRIX_BENCH_PHOTO, else the built-in
// chart, sampled to 500 x 500.
//
// Counters:
//   x_peer   our time per iteration / cv::calcHist's (run first, same process)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/QBImage.h"
#include "imaging/QBTestChart.h"
#include "imaging/kernels/LevelsHistogram.h"

namespace {

constexpr int kSide = 500;

double secondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::time_point t0) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return state.iterations() ? s / double(state.iterations()) : 0;
}

// The thumbnail: nearest samples of the photo (or the chart).
const std::vector<float>& thumbnail() {
    static const std::vector<float> pixels = [] {
        std::shared_ptr<QBImage> photo;
        if (const char* path = std::getenv("UMBRIX_BENCH_PHOTO")) photo = QBImage::imageWithPath(path);
        if (!photo || !photo->hasData()) photo = QBTestChart::make();
        std::vector<float> out(std::size_t(kSide) * kSide * 4);
        const std::size_t w = photo->imageWidth(), h = photo->imageHeight();
        const auto* bytes = reinterpret_cast<const unsigned char*>(photo->data());
        for (int y = 0; y < kSide; ++y) {
            const auto* row = reinterpret_cast<const float*>(bytes + (std::size_t(y) * h / kSide) * photo->bytesPerRow());
            for (int x = 0; x < kSide; ++x)
                std::copy_n(row + (std::size_t(x) * w / kSide) * 4, 4, out.data() + (std::size_t(y) * kSide + x) * 4);
        }
        return out;
    }();
    return pixels;
}

// The three colour planes, clamped.
const std::vector<cv::Mat>& planes() {
    static const std::vector<cv::Mat> p = [] {
        std::vector<cv::Mat> out;
        const std::vector<float>& px = thumbnail();
        for (int c = 1; c <= 3; ++c) {
            cv::Mat m(kSide, kSide, CV_32F);
            for (int i = 0; i < kSide * kSide; ++i) m.ptr<float>()[i] = std::clamp(px[std::size_t(i) * 4 + c], 0.0f, 1.0f);
            out.push_back(m);
        }
        return out;
    }();
    return p;
}

double gPeer[2] = {0, 0};

void BM_Count_CvCalcHist(benchmark::State& state) {
    const int bins = int(state.range(0));
    const int histSize[] = {bins};
    const float range[] = {0.0f, 1.0f + 1e-6f};  // upper bound exclusive: 1.0 stays in
    const float* ranges[] = {range};
    cv::Mat hist[3];
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) {
            const int channels[] = {0};
            cv::calcHist(&planes()[c], 1, channels, cv::Mat(), hist[c], 1, histSize, ranges, true, false);
        }
        benchmark::DoNotOptimize(hist[2].data);
    }
    gPeer[bins == 512] = secondsPerIteration(state, t0);
}

// Second argument: the threads allowed (0: all).
void BM_Count_Levels(benchmark::State& state) {
    const int bins = int(state.range(0));
    const auto threads = state.range(1) > 0 ? std::size_t(state.range(1))
                                            : tbb::global_control::active_value(
                                                  tbb::global_control::max_allowed_parallelism);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    umbrix::kernels::LevelsHistogram hist;
    const std::vector<float>& px = thumbnail();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        umbrix::kernels::countLevels(px.data(), kSide, kSide, std::size_t(kSide) * 16, bins, hist);
        benchmark::DoNotOptimize(hist.counts.data());
    }
    const double ours = secondsPerIteration(state, t0);
    if (gPeer[bins == 512] > 0) state.counters["x_peer"] = ours / gPeer[bins == 512];
}

void BM_FillBitmap(benchmark::State& state) {
    const int pw = int(state.range(0)), ph = int(state.range(1));
    umbrix::kernels::LevelsHistogram hist;
    umbrix::kernels::countLevels(thumbnail().data(), kSide, kSide, std::size_t(kSide) * 16, pw, hist);
    std::vector<uint8_t> map(std::size_t(pw) * ph * 4);
    for (auto _ : state) {
        umbrix::kernels::fillLevelsBitmap(hist, 0, map.data(), pw, ph);
        benchmark::DoNotOptimize(map.data());
    }
}

}  // namespace

// Peers first: the ratios read the peer's time measured just before.
BENCHMARK(BM_Count_CvCalcHist)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Count_Levels)
    ->ArgsProduct({{256, 512}, {0, 1, 2}})
    ->ArgNames({"bins", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_FillBitmap)->Args({256, 120})->Args({512, 240})->Unit(benchmark::kMicrosecond)->UseRealTime();
