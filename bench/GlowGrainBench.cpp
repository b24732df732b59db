// Glow and grain on a 24 MP picture (6000 x 4000), rendered in place as the
// chain does, each against an OpenCV peer timed in the same run.
//
//   BM_Glow/<smooth>   counters:
//       radius          box radius the glow uses at that Smooth value
//       ratio_cvBlur3   our time / three cv::blur passes (CV_32FC4, same
//                       radius, replicated edges): the blurring an OpenCV glow
//                       would do, without its screen and mix
//   BM_Grain/<amount>  counters:
//       sigma           Gaussian width of the grain at that Amount
//       ratio_cvGaussian  our time / one cv::GaussianBlur of a float plane
//                       with the same support and width
//
// The processing context's pool is warmed by the first iteration, as it is
// after the first render of a layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSupport.h"
#include "effects/glow/QBGlowEffect.h"
#include "effects/grain/QBGrainEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::shared_ptr<QBImage> makePicture() {
    auto img = QBImage::createWithSize(kWidth, kHeight);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    float* p = img->data();
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
        p[i * 4] = 1.0f;
        for (int c = 1; c < 4; ++c) p[i * 4 + c] = d(rng);
    }
    return img;
}

using umbrix::bench::seconds;

void loadContext(QBPreprocessor& pre, const std::shared_ptr<QBImage>& img) {
    pre.setImage(img, nullptr, umbrix::Size{double(kWidth), double(kHeight)},
                 umbrix::Rect(0, 0, double(kWidth), double(kHeight)), CamDataDefault());
}

void BM_Glow(benchmark::State& state) {
    const auto smooth = float(state.range(0));
    auto img = makePicture();
    QBPreprocessor pre;
    loadContext(pre, img);
    QBGlowEffect effect;
    effect.parameterWithIdentifier(QBGlowEffect::amountIdentifier())->setValue(40);
    effect.parameterWithIdentifier(QBGlowEffect::smoothIdentifier())->setValue(smooth);
    const uint32_t radius =
        QBGlowEffect::blurRadius(float(kWidth), QBGlowEffect::factorsFor(40, smooth, 0).smooth, 1.0f);
    const int side = int(2 * radius + 1);

    cv::Mat src(kHeight, kWidth, CV_32FC4, img->data()), a, b;
    double ours = 0, theirs = 0;
    effect.processImage(img, img, nullptr, &pre);  // warms the pool
    for (auto _ : state) {
        const double t = seconds([&] { effect.processImage(img, img, nullptr, &pre); });
        state.SetIterationTime(t);
        ours += t;
        theirs += seconds([&] {
            cv::blur(src, a, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            cv::blur(a, b, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            cv::blur(b, a, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        });
        benchmark::DoNotOptimize(img->data());
        benchmark::DoNotOptimize(a.data);
    }
    state.counters["radius"] = double(radius);
    state.counters["ratio_cvBlur3"] = ours / theirs;
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}
BENCHMARK(BM_Glow)->Arg(0)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Grain(benchmark::State& state) {
    const auto amount = float(state.range(0));
    auto img = makePicture();
    QBPreprocessor pre;
    loadContext(pre, img);
    QBGrainEffect effect;
    effect.parameterWithIdentifier(QBGrainEffect::amountIdentifier())->setValue(amount);
    const float sigma = QBGrainEffect::factorsFor(amount, 50, 50, 1.0f).sigma;
    const int side = 2 * int(std::ceil(sigma)) + 1;
    const double cvSigma = double(sigma) / (2.718281828459045 * std::sqrt(2.0));

    cv::Mat plane(kHeight, kWidth, CV_32F), peer;
    cv::randu(plane, 0.0f, 1.0f);
    double ours = 0, theirs = 0;
    effect.processImage(img, img, nullptr, &pre);  // warms the pool
    for (auto _ : state) {
        const double t = seconds([&] { effect.processImage(img, img, nullptr, &pre); });
        state.SetIterationTime(t);
        ours += t;
        theirs += seconds(
            [&] { cv::GaussianBlur(plane, peer, cv::Size(side, side), cvSigma, cvSigma, cv::BORDER_REPLICATE); });
        benchmark::DoNotOptimize(img->data());
        benchmark::DoNotOptimize(peer.data);
    }
    state.counters["sigma"] = double(sigma);
    state.counters["ratio_cvGaussian"] = ours / theirs;
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}
BENCHMARK(BM_Grain)->Arg(50)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
