// Guided filter on a 24 MP picture (6000 x 4000): the gray form at radii 15,
// 45 and 135 (time flat in the radius), the A,R,G,B form at 135, and the
// adaptive brightness effect on the whole picture. Every run reports its time
// as a multiple of a plain copy of the same buffer measured in the same run
// ("x_copy"); where OpenCV's contrib guided filter is installed
// (bench/setup-guided-peer.sh) the filters also report their time as a
// multiple of it at equal radius and epsilon ("x_peer", below 1 is faster).
// The peer gets eps = epsilon^2, its own regularisation term; for the
// A,R,G,B form it filters the four lanes as four self-guided planes.
#include "effects/adaptive/QBDynBrightnessEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/guided_filter/guided_filter.h"

#include <benchmark/benchmark.h>

#if defined(UMBRIX_BENCH_HAVE_XIMGPROC)
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times our filters against a plain memcpy and an optional OpenCV peer, all on the same generated
// buffers. Each benchmark hands its work to timed, which returns the mean seconds per pass; the
// copies and peers store that mean in g_seconds, and report divides later results by it. The
// stores must therefore run first, which the registration order at the end arranges. Input
// pictures are built on first use and kept, so their cost falls outside the timed passes.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr float kEpsilon = 0.2f;

// Gradient with large shapes, hard edges and fine noise, values in 0..1.
float sceneValue(int x, int y, std::uint32_t& s) {
    // Xorshift step on the caller's state, so each call moves the sequence on and a fixed seed
    // gives the same picture in every run. The state must start nonzero: zero maps to itself and
    // the noise would be constant.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The top 24 bits fit a float exactly, so the noise lies in [-0.04, 0.04). At x = 3000, y =
    // 2000 the other terms add up to 0.45 + 0.25 + 0.1 = 0.80, the bar being on because 3000 / 400
    // = 7 is odd.
    const float noise = (float(s >> 8) / float(1u << 24) - 0.5f) * 0.08f;
    const float gradient = 0.2f + 0.5f * float(x) / kWidth;
    const float disc = ((x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1200 * 1200) ? 0.25f : 0.0f;
    const float bars = ((x / 400) % 2) ? 0.1f : 0.0f;
    return std::fmin(1.0f, std::fmax(0.0f, gradient + disc + bars + noise));
}

const std::vector<float>& plane() {
    static const std::vector<float> p = [] {
        std::vector<float> v(std::size_t(kWidth) * kHeight);
        std::uint32_t s = 2463534242u;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) v[std::size_t(y) * kWidth + x] = sceneValue(x, y, s);
        return v;
    }();
    return p;
}

const std::vector<float>& argb() {
    static const std::vector<float> p = [] {
        std::vector<float> v(std::size_t(kWidth) * kHeight * 4);
        std::uint32_t s = 88675123u;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float* px = v.data() + (std::size_t(y) * kWidth + x) * 4;
                px[0] = 1.0f;
                // Each lane gets its own noise because sceneValue advances s, then a scale of 0.9,
                // 1.0 or 1.1. The scale follows the clamp, so lane 3 can end slightly above 1.
                for (int l = 1; l < 4; ++l) px[l] = sceneValue(x, y, s) * (0.8f + 0.1f * float(l));
            }
        return v;
    }();
    return p;
}

// One buffer shared by the copies and filters. It only grows, so it can be longer than asked for
// and still hold an earlier result; callers take their sizes from the source. The zero fill
// touches new pages before any timing starts.
std::vector<float>& output(std::size_t count) {
    static std::vector<float> out;
    if (out.size() < count) out.assign(count, 0.0f);
    return out;
}

// Mean seconds by key, such as copy1 or peer1/45. The library may call a benchmark several times
// while it settles the iteration count; each call overwrites its entry, so the last one stands.
std::map<std::string, double> g_seconds;

template <typename Body>
double timed(benchmark::State& state, Body body) {
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        // Forces the body's writes to count as observed, so the compiler cannot drop them; it has
        // to come before the second clock read.
        benchmark::ClobberMemory();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    return total / double(state.iterations());
}

// The count checks keep operator[] from inserting 0.0 for a missing key, which would turn the
// ratio into infinity. If the copy or peer was not run, its counter is simply absent. A pass of
// 0.048 s reports 500 Mpix/s.
void report(benchmark::State& state, const std::string& copyKey, const std::string& peerKey, double seconds) {
    if (g_seconds.count(copyKey)) state.counters["x_copy"] = seconds / g_seconds[copyKey];
    if (!peerKey.empty() && g_seconds.count(peerKey)) state.counters["x_peer"] = seconds / g_seconds[peerKey];
    state.counters["Mpix/s"] = double(kWidth) * kHeight / seconds / 1e6;
}

void copyPlane(benchmark::State& state) {
    const auto& src = plane();
    auto& dst = output(src.size());
    g_seconds["copy1"] = timed(state, [&] { std::memcpy(dst.data(), src.data(), src.size() * sizeof(float)); });
}

void copyArgb(benchmark::State& state) {
    const auto& src = argb();
    auto& dst = output(src.size());
    g_seconds["copy4"] = timed(state, [&] { std::memcpy(dst.data(), src.data(), src.size() * sizeof(float)); });
}

void gray(benchmark::State& state) {
    const auto radius = float(state.range(0));
    const auto& src = plane();
    auto& dst = output(src.size());
    const double s = timed(state, [&] { guided_filter_gray(src.data(), dst.data(), kWidth, kHeight, radius, kEpsilon); });
    // The key must match the one peerGray builds from the same radius, or x_peer silently
    // disappears.
    report(state, "copy1", "peer1/" + std::to_string(state.range(0)), s);
}

void argbFilter(benchmark::State& state) {
    const auto radius = float(state.range(0));
    const auto& src = argb();
    auto& dst = output(src.size());
    const double s = timed(state, [&] { guided_filter_argb(src.data(), dst.data(), kWidth, kHeight, radius, kEpsilon); });
    report(state, "copy4", "peer4/" + std::to_string(state.range(0)), s);
}

#if defined(UMBRIX_BENCH_HAVE_XIMGPROC)
void peerGray(benchmark::State& state) {
    const int radius = int(state.range(0));
    const auto& src = plane();
    // cv::Mat has no constructor for const data, hence the cast; the header wraps the shared plane
    // without copying, and the filter only reads it.
    const cv::Mat in(kHeight, kWidth, CV_32FC1, const_cast<float*>(src.data()));
    cv::Mat out;
    const double eps = double(kEpsilon) * double(kEpsilon);
    const double s = timed(state, [&] { cv::ximgproc::guidedFilter(in, in, out, radius, eps, -1); });
    g_seconds["peer1/" + std::to_string(radius)] = s;
    report(state, "copy1", "", s);
}

void peerArgb(benchmark::State& state) {
    const int radius = int(state.range(0));
    const auto& src = argb();
    const cv::Mat in(kHeight, kWidth, CV_32FC4, const_cast<float*>(src.data()));
    std::vector<cv::Mat> lanes, filtered(4);
    cv::Mat out;
    const double eps = double(kEpsilon) * double(kEpsilon);
    // Split and merge are inside the timed body because the peer works on separate planes while
    // our form takes interleaved pixels directly.
    const double s = timed(state, [&] {
        cv::split(in, lanes);
        for (int l = 0; l < 4; ++l) cv::ximgproc::guidedFilter(lanes[l], lanes[l], filtered[l], radius, eps, -1);
        cv::merge(filtered, out);
    });
    g_seconds["peer4/" + std::to_string(radius)] = s;
    report(state, "copy4", "", s);
}
#endif

// The whole adaptive brightness effect at +60 on a 24 MP picture, in place,
// with its context (radius 135 at this width).
void adaptiveBrightness(benchmark::State& state) {
    // Static, so repeated calls of this benchmark reuse one image. As the effect writes in place,
    // each pass starts from the previous pass's output, not from a fresh argb() copy.
    static std::shared_ptr<QBImage> image = [] {
        auto img = QBImage::createWithSize(kWidth, kHeight);
        std::memcpy(img->data(), argb().data(), argb().size() * sizeof(float));
        return img;
    }();
    QBPreprocessor pre;
    pre.setImage(image, nullptr, umbrix::Size{double(kWidth), double(kHeight)},
                 umbrix::Rect(0, 0, kWidth, kHeight), CamDataDefault());
    QBDynBrightnessEffect effect;
    effect.parameterWithIdentifier(QBDynBrightnessEffect::dynBrightnessIdentifier())->setValue(60);
    const double s = timed(state, [&] { effect.processImage(image, image, nullptr, &pre); });
    report(state, "copy4", "", s);
}

// The initialiser runs before main and registers everything; the 0 is only there to give the
// variable a value. Benchmarks run in registration order by default, so copies come first, then
// peers, then the filters that read both.
const int registered = [] {
    auto setup = [](benchmark::internal::Benchmark* b) {
        // Manual time is required, since timed reports each pass through SetIterationTime.
        b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    };
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/PlaneCopy24MP", copyPlane));
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/ARGBCopy24MP", copyArgb));
#if defined(UMBRIX_BENCH_HAVE_XIMGPROC)
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/PeerGray24MP", peerGray)->Arg(15)->Arg(45)->Arg(135));
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/PeerARGB24MP", peerArgb)->Arg(135));
#endif
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/Gray24MP", gray)->Arg(15)->Arg(45)->Arg(135));
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/ARGB24MP", argbFilter)->Arg(135));
    setup(benchmark::RegisterBenchmark("GuidedFilterBench/AdaptiveBrightness24MP", adaptiveBrightness));
    return 0;
}();

}  // namespace
