// Texture overlay on a 24-megapixel picture (6000 x 4000 float A, R, G, B)
// with a 1536 x 1024 texture stretched over it, Normal and Soft Light.
//
// Counter:
//   x_remap  our time / cv::remap (bilinear, four float channels) of the
//            texture with the same texel maps onto a picture-sized buffer,
//            measured first in the same run (the fetch alone, no blend)
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <vector>

#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "imaging/ImageBuffer.h"

namespace {

constexpr std::size_t kW = 6000, kH = 4000, kTW = 1536, kTH = 1024;

double gRemap = 0;

struct Data {
    umbrix::ImageBuffer in = umbrix::ImageBuffer::allocate(kW * kH * 16);
    umbrix::ImageBuffer out = umbrix::ImageBuffer::allocate(kW * kH * 16);
    cv::Mat texture = cv::Mat(int(kTH), int(kTW), CV_32FC4);
    cv::Mat mapX = cv::Mat(int(kH), int(kW), CV_32FC1), mapY = cv::Mat(int(kH), int(kW), CV_32FC1);
    cv::Mat remapped = cv::Mat(int(kH), int(kW), CV_32FC4);
    Data() {
        for (std::size_t i = 0; i < kW * kH; ++i) {
            float* p = in.floats() + 4 * i;
            p[0] = 1;
            p[1] = p[2] = p[3] = float(i % 977) / 977.0f;
            out.floats()[4 * i] = 0;  // pages touched before timing
        }
        remapped.setTo(cv::Scalar::all(0));
        for (int y = 0; y < int(kTH); ++y)
            for (int x = 0; x < int(kTW); ++x) {
                auto& t = texture.at<cv::Vec4f>(y, x);
                t = cv::Vec4f(1, float((x * 13 + y * 7) % 255) / 255.0f, float(x) / kTW, float(y) / kTH);
            }
        // The overlay's texel positions for the whole picture (no crop).
        for (int r = 0; r < int(kH); ++r)
            for (int x = 0; x < int(kW); ++x) {
                mapX.at<float>(r, x) = float(x) * float(kTW) / float(kW);
                mapY.at<float>(r, x) = float(kTH - 1) - float(kH - 1 - r) * float(kTH) / float(kH);
            }
    }
};

Data& data() {
    static Data d;
    return d;
}

template <class Fn>
double timed(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TextureOverlay24MP_CvRemap(benchmark::State& state) {
    Data& d = data();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { cv::remap(d.texture, d.remapped, d.mapX, d.mapY, cv::INTER_LINEAR); });
        benchmark::DoNotOptimize(d.remapped.data);
        state.SetIterationTime(s);
        total += s;
    }
    gRemap = total / double(state.iterations());
}

void BM_TextureOverlay24MP(benchmark::State& state) {
    Data& d = data();
    const auto mode = int32_t(state.range(0));
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] {
            QBDirtAndScratchesEffect::overlay(d.in.floats(), d.out.floats(), kW, kH, kW * 4,
                                              reinterpret_cast<const float*>(d.texture.data), kTW, kTH, kTW * 4,
                                              mode, 0.6f, umbrix::Size{double(kW), double(kH)},
                                              umbrix::Rect(0, 0, double(kW), double(kH)));
        });
        benchmark::DoNotOptimize(d.out.data());
        state.SetIterationTime(s);
        total += s;
    }
    if (gRemap > 0) state.counters["x_remap"] = total / double(state.iterations()) / gRemap;
    state.SetLabel(mode == 0 ? "Normal" : "Soft Light");
}

}  // namespace

// The peer first: the ratios read its time measured just before.
BENCHMARK(BM_TextureOverlay24MP_CvRemap)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TextureOverlay24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
