// Downscaling a 24-megapixel float ARGB picture to 1500 x 1000, and the
// rotated crop, each against its OpenCV peer measured in the same run.
//
// Counters:
//   x_peer   our time per iteration / the peer's (run first, same process)
//   x_warp_only  the rotated crop against the warp into a preallocated matrix
//   alias    RMS of the residual left where a zone plate's rings are finer
//            than the result can hold (0 = no aliasing); lower is better
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/QBImage.h"
#include "imaging/Resampler.h"

namespace {

constexpr int kSrcW = 6000, kSrcH = 4000;
constexpr int kDstW = 1500, kDstH = 1000;
constexpr double kScale = 0.25;
// The zone plate reaches the source Nyquist limit at this radius.
constexpr double kRMax = 1950;

// A zone plate: local frequency r / (2 kRMax) cycles a pixel, grey outside.
const std::shared_ptr<QBImage>& source() {
    static const std::shared_ptr<QBImage> image = [] {
        auto img = QBImage::createWithSize(kSrcW, kSrcH);
        float* p = img->data();
        const double cx = kSrcW / 2.0, cy = kSrcH / 2.0;
        for (int r = 0; r < kSrcH; ++r)
            for (int c = 0; c < kSrcW; ++c) {
                const double dx = c + 0.5 - cx, dy = r + 0.5 - cy;
                const double r2 = dx * dx + dy * dy;
                const float v = r2 > kRMax * kRMax
                                    ? 0.5f
                                    : static_cast<float>(0.5 + 0.5 * std::cos(M_PI * r2 / (2 * kRMax)));
                float* px = p + (static_cast<std::size_t>(r) * kSrcW + c) * 4;
                px[0] = 1.0f;
                px[1] = px[2] = px[3] = v;
            }
        return img;
    }();
    return image;
}

cv::Mat sourceMat() {
    return cv::Mat(kSrcH, kSrcW, CV_32FC4, source()->data());
}

// Residual of the rings above the result's Nyquist limit (0.5 / 4 cycles a
// source pixel, at r = kRMax / 4): measured from twice that radius outwards.
double aliasResidual(const float* px, int w, int h) {
    const double cx = kSrcW / 2.0, cy = kSrcH / 2.0;
    double sum = 0;
    long n = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double x = (c + 0.5) / kScale, y = (r + 0.5) / kScale;
            const double rad = std::hypot(x - cx, y - cy);
            if (rad < kRMax / 2 || rad > kRMax - 60) continue;
            const double d = px[(static_cast<std::size_t>(r) * w + c) * 4 + 1] - 0.5;
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / static_cast<double>(n));
}

double gPeerResize = 0, gPeerWarp = 0, gPeerWarpInto = 0;

double secondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::time_point t0) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return s / static_cast<double>(state.iterations());
}

void BM_Downscale24MP_CvResizeArea(benchmark::State& state) {
    const cv::Mat src = sourceMat();
    cv::Mat dst(kDstH, kDstW, CV_32FC4);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(kDstW, kDstH), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
    gPeerResize = secondsPerIteration(state, t0);
    state.counters["alias"] = aliasResidual(dst.ptr<float>(), kDstW, kDstH);
}

void BM_Downscale24MP_Resampler(benchmark::State& state) {
    std::vector<float> out(static_cast<std::size_t>(kDstW) * kDstH * 4);
    umbrix::ResampleSource src{source()->data(), kSrcW, kSrcH, kSrcW * 4};
    umbrix::ResampleTarget dst{out.data(), kDstW, kDstH, kDstW * 4};
    umbrix::ResampleOptions o;
    o.scale = kScale;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        umbrix::resampleARGBFFFF(src, dst, o);
        benchmark::DoNotOptimize(out.data());
    }
    const double ours = secondsPerIteration(state, t0);
    if (gPeerResize > 0) state.counters["x_peer"] = ours / gPeerResize;
    state.counters["alias"] = aliasResidual(out.data(), kDstW, kDstH);
}

// The whole cut-out road: a new image with its own buffer and metadata.
void BM_Downscale24MP_QBImageConstrainedToSize(benchmark::State& state) {
    const std::shared_ptr<QBImage>& image = source();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto small = image->QBImageConstrainedToSize(umbrix::Size{kDstW, kDstH});
        benchmark::DoNotOptimize(small.get());
    }
    const double ours = secondsPerIteration(state, t0);
    if (gPeerResize > 0) state.counters["x_peer"] = ours / gPeerResize;
}

// Rotated crop at 5 degrees of a 5000 x 3300 rectangle. The peer is the bare
// warp of the whole picture into a new matrix with the same transform.
constexpr double kAngle = 5.0 * M_PI / 180.0;
const umbrix::Rect kCrop(500, 350, 5000, 3300);

cv::Matx23d cropMap() {
    const double cs = std::cos(kAngle), sn = std::sin(kAngle);
    const double cx = kCrop.width() / 2, cy = kCrop.height() / 2;
    const double ax = 0.5 - cx, ay = kCrop.height() - 0.5 - cy;
    return cv::Matx23d(cs, sn, kCrop.minX() + cx - 0.5 + cs * ax - sn * ay, -sn, cs,
                       kSrcH - 0.5 - kCrop.minY() - cy - (sn * ax + cs * ay));
}

// Bare call: a new result matrix each time, as the crop makes a new image.
void BM_CropRotate5deg_CvWarpAffine(benchmark::State& state) {
    const cv::Mat src = sourceMat();
    const cv::Matx23d map = cropMap();
    const cv::Size size(static_cast<int>(kCrop.width()), static_cast<int>(kCrop.height()));
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cv::Mat dst;
        cv::warpAffine(src, dst, map, size, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(dst.data);
    }
    gPeerWarp = secondsPerIteration(state, t0);
}

// The warp alone, into a result matrix allocated once.
void BM_CropRotate5deg_CvWarpAffineIntoBuffer(benchmark::State& state) {
    const cv::Mat src = sourceMat();
    const cv::Matx23d map = cropMap();
    cv::Mat dst(static_cast<int>(kCrop.height()), static_cast<int>(kCrop.width()), CV_32FC4);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cv::warpAffine(src, dst, map, dst.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(dst.data);
    }
    gPeerWarpInto = secondsPerIteration(state, t0);
}

void BM_CropRotate5deg_cropByRect(benchmark::State& state) {
    const std::shared_ptr<QBImage>& image = source();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto cropped = image->cropByRect(kCrop, kAngle);
        benchmark::DoNotOptimize(cropped.get());
    }
    const double ours = secondsPerIteration(state, t0);
    if (gPeerWarp > 0) state.counters["x_peer"] = ours / gPeerWarp;
    if (gPeerWarpInto > 0) state.counters["x_warp_only"] = ours / gPeerWarpInto;
}

}  // namespace

// Peers first: the ratios read the peer's time measured just before.
BENCHMARK(BM_Downscale24MP_CvResizeArea)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Downscale24MP_Resampler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Downscale24MP_QBImageConstrainedToSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropRotate5deg_CvWarpAffine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropRotate5deg_CvWarpAffineIntoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropRotate5deg_cropByRect)->Unit(benchmark::kMillisecond)->UseRealTime();
