// Whole-mask changes on a 24-megapixel mask (6000 x 4000 bytes): clear,
// invert and the luminosity mask, each as one undoable change (the undo
// record is taken; no undo manager keeps it).
//
// Counters:
//   x_copy   our time per change / one plain memcpy of the mask (24 MB),
//            measured first in the same run
//   x_peer   luminosity mask / OpenCV's transform of the float ARGB picture
//            to one float plane plus its saturating conversion to bytes
//
// Brush and gradient:
//   Stroke*  a 100-dab stroke (radius 125, softness 0.5) along the mask,
//            reported per dab; x_dabcopy = our time per dab / a plain copy
//            of the same dab squares of the three buffers (target <= 3 in
//            paint mode). The smart stroke weighs every pixel by its hue.
//   Gradient one redraw of a pending gradient over the whole mask;
//            x_copy as above (target <= 2)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>
#include <cmath>

#include <opencv2/core.hpp>

#include "document/BrushLookup.h"
#include "document/QBMask.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

constexpr std::size_t kW = 6000, kH = 4000, kN = kW * kH;

double gPeerCopy = 0, gPeerLuminosity = 0;

const std::shared_ptr<QBImage>& picture() {
    static const std::shared_ptr<QBImage> image = [] {
        auto img = QBImage::createWithSize(kW, kH);
        float* p = img->data();
        for (std::size_t y = 0; y < kH; ++y)
            for (std::size_t x = 0; x < kW; ++x) {
                float* px = p + (y * kW + x) * 4;
                px[0] = 1.0f;
                px[1] = static_cast<float>(x) / kW;
                px[2] = static_cast<float>(y) / kH;
                px[3] = static_cast<float>((x + y) % 512) / 400.0f;  // reaches above 1
            }
        return img;
    }();
    return image;
}

// A mask with something in every row, as after a few strokes.
std::shared_ptr<QBMask> paintedMask() {
    auto mask = QBMask::create({double(kW), double(kH)});
    runSynchronouslyOnImageProcessingQueue([&] {
        std::uint8_t* c = mask->committedBytes();
        std::uint8_t* b = mask->blendBytes();
        for (std::size_t i = 0; i < kN; ++i) c[i] = b[i] = static_cast<std::uint8_t>((i * 7) >> 4);
    });
    return mask;
}

template <class Fn>
double timed(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Mask24MP_PlainCopy(benchmark::State& state) {
    umbrix::ImageBuffer a = umbrix::ImageBuffer::allocateZeroed(kN), b = umbrix::ImageBuffer::allocateZeroed(kN);
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { std::memcpy(b.data(), a.data(), kN); });
        benchmark::DoNotOptimize(b.data());
        state.SetIterationTime(s);
        total += s;
    }
    gPeerCopy = total / static_cast<double>(state.iterations());
}

void BM_Mask24MP_Clear(benchmark::State& state) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto mask = paintedMask();
    auto saved = mask->copy();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { mask->clear(); });
        state.SetIterationTime(s);
        total += s;
        // Paint it again for the next round (not timed).
        runSynchronouslyOnImageProcessingQueue([&] {
            std::memcpy(mask->committedBytes(), saved->committedBytes(), kN);
            std::memcpy(mask->blendBytes(), saved->committedBytes(), kN);
        });
        main.runOnce();
    }
    if (gPeerCopy > 0) state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / gPeerCopy;
}

void BM_Mask24MP_Invert(benchmark::State& state) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto mask = paintedMask();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { mask->invert(); });
        state.SetIterationTime(s);
        total += s;
        main.runOnce();
    }
    if (gPeerCopy > 0) state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / gPeerCopy;
}

void BM_Mask24MP_LuminosityOpenCV(benchmark::State& state) {
    const cv::Mat src(static_cast<int>(kH), static_cast<int>(kW), CV_32FC4, picture()->data());
    cv::Mat plane(static_cast<int>(kH), static_cast<int>(kW), CV_32FC1);
    cv::Mat bytes(static_cast<int>(kH), static_cast<int>(kW), CV_8UC1);
    const cv::Matx14f weights(0.0f, 0.299f * 255.0f, 0.587f * 255.0f, 0.114f * 255.0f);
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] {
            cv::transform(src, plane, weights);
            plane.convertTo(bytes, CV_8U);
        });
        benchmark::DoNotOptimize(bytes.data);
        state.SetIterationTime(s);
        total += s;
    }
    gPeerLuminosity = total / static_cast<double>(state.iterations());
}

void BM_Mask24MP_Luminosity(benchmark::State& state) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto mask = paintedMask();
    mask->setOriginalImage(picture());
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] { mask->generateLuminanceMask(); });
        state.SetIterationTime(s);
        total += s;
        main.runOnce();
    }
    const double ours = total / static_cast<double>(state.iterations());
    if (gPeerCopy > 0) state.counters["x_copy"] = ours / gPeerCopy;
    if (gPeerLuminosity > 0) state.counters["x_peer"] = ours / gPeerLuminosity;
}

// ---------------------------------------------------------------------------
// Brush strokes and gradient

constexpr int kDabs = 100;
constexpr double kRadius = 125, kSoftness = 0.5;
double gPeerDabCopy = 0;

// Dab centres in pixels (y from the bottom): one spacing apart along a row,
// so every point places exactly one dab.
std::vector<umbrix::Point> dabCentres() {
    const double outer = kRadius * (1 + kSoftness);
    const double spacing = std::floor(0.30000001192092896f * float(outer));
    std::vector<umbrix::Point> centres;
    for (int i = 0; i < kDabs; ++i) centres.push_back({200 + spacing * i, 2000});
    return centres;
}

// The plain copy of the dab squares of the three buffers.
void BM_MaskStroke24MP_DabSquaresCopy(benchmark::State& state) {
    umbrix::ImageBuffer src[3] = {umbrix::ImageBuffer::allocateZeroed(kN), umbrix::ImageBuffer::allocateZeroed(kN),
                                  umbrix::ImageBuffer::allocateZeroed(kN)};
    umbrix::ImageBuffer dst[3] = {umbrix::ImageBuffer::allocateZeroed(kN), umbrix::ImageBuffer::allocateZeroed(kN),
                                  umbrix::ImageBuffer::allocateZeroed(kN)};
    const auto side = static_cast<std::size_t>(std::floor(2 * kRadius * (1 + kSoftness) + 1));
    const std::vector<umbrix::Point> centres = dabCentres();
    double total = 0;
    for (auto _ : state) {
        const double s = timed([&] {
            for (const umbrix::Point& c : centres) {
                const auto x0 = static_cast<std::size_t>(c.x - kRadius * (1 + kSoftness));
                const auto y0 = static_cast<std::size_t>(double(kH) - c.y - kRadius * (1 + kSoftness));
                for (int b = 0; b < 3; ++b)
                    for (std::size_t y = y0; y < y0 + side; ++y)
                        std::memcpy(dst[b].bytes() + y * kW + x0, src[b].bytes() + y * kW + x0, side);
            }
        });
        benchmark::DoNotOptimize(dst[0].data());
        state.SetIterationTime(s / kDabs);
        total += s / kDabs;
    }
    gPeerDabCopy = total / static_cast<double>(state.iterations());
}

void strokeBench(benchmark::State& state, bool smart) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto mask = paintedMask();
    mask->setSoftness(kSoftness);
    if (smart) {
        mask->setOriginalImage(picture());
        mask->setSmartMode(true);
    }
    const double relR = (kRadius + 0.5) / double(kH);
    std::vector<umbrix::Point> points;
    for (const umbrix::Point& c : dabCentres())
        points.push_back({(c.x + 0.5) / double(kW), (c.y + 0.5) / double(kH)});
    // The falloff table and stamp are built once for the radius; a stroke reuses them.
    runSynchronouslyOnImageProcessingQueue([] {
        std::int32_t table[256];
        createLookup(table, float((1 - kSoftness) * kRadius), float((1 + kSoftness) * kRadius));
    });
    double total = 0;
    std::size_t dabs = 0;
    for (auto _ : state) {
        mask->beginGrouping();
        double s = 0;
        runSynchronouslyOnImageProcessingQueue([&] {
            s = timed([&] {
                for (const umbrix::Point& p : points) {
                    mask->updateAtRelativePointWithRadius(p, relR, 1.0);
                    dabs += mask->lastUpdateDabCount();
                }
            });
        });
        mask->endGrouping();
        main.runOnce();
        state.SetIterationTime(s / kDabs);
        total += s / kDabs;
    }
    if (dabs != std::size_t(kDabs) * state.iterations()) state.SkipWithError("the stroke did not place 100 dabs");
    if (gPeerDabCopy > 0) state.counters["x_dabcopy"] = total / static_cast<double>(state.iterations()) / gPeerDabCopy;
}

void BM_MaskStroke24MP_Paint(benchmark::State& state) { strokeBench(state, false); }
void BM_MaskStroke24MP_Smart(benchmark::State& state) { strokeBench(state, true); }

void BM_MaskGradient24MP_Redraw(benchmark::State& state) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto mask = paintedMask();
    double total = 0;
    double tilt = 0.1;
    for (auto _ : state) {
        tilt += 0.01;
        const double s = timed([&] { mask->generateGradientAtRelativePoint({0.5, 0.5}, tilt, 0.25, 0.9); });
        state.SetIterationTime(s);
        total += s;
        main.runOnce();
    }
    mask->discardGradient();
    main.runOnce();
    if (gPeerCopy > 0) state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / gPeerCopy;
}

}  // namespace

// Peers first: the ratios read the peer's time measured just before.
BENCHMARK(BM_Mask24MP_PlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Mask24MP_Clear)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Mask24MP_Invert)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Mask24MP_LuminosityOpenCV)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Mask24MP_Luminosity)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MaskStroke24MP_DabSquaresCopy)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_MaskStroke24MP_Paint)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_MaskStroke24MP_Smart)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_MaskGradient24MP_Redraw)->Unit(benchmark::kMillisecond)->UseManualTime();
