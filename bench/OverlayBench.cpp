// The preview overlays on a 2560 x 1600 preview (float A, R, G, B), in place:
// the clipping warnings, the clip-limit map, the zone hatching (all eleven
// zones listed) and the mask tint, which reads a 24-megapixel mask (6000 x
// 4000) through a crop turned by 0.1 radians.
//
// Argument: the threads the overlay may use (2, then all cores).
// Counter:
//   x_copy   our time / one plain memcpy of the preview into another buffer,
//            measured first in the same run
// Targets: clipping and clip-limit <= 1.5, tint and zones <= 3.
#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "document/QBShowMaskEffect.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"

namespace {

constexpr std::size_t kW = 2560, kH = 1600, kBytes = kW * kH * 16;
constexpr std::size_t kMaskW = 6000, kMaskH = 4000;

double gCopy = 0;

class BufferMask : public QBMaskSource {
public:
    BufferMask() : bytes_(umbrix::ImageBuffer::allocate(kMaskW * kMaskH)) {
        std::uint8_t* b = bytes_.bytes();
        // Something in every pixel, as after broad strokes with a soft edge.
        for (std::size_t y = 0; y < kMaskH; ++y)
            for (std::size_t x = 0; x < kMaskW; ++x) b[y * kMaskW + x] = std::uint8_t(1 + (x / 7 + y / 5) % 255);
    }
    umbrix::Size size() const override { return {double(kMaskW), double(kMaskH)}; }
    const std::uint8_t* data() const override { return bytes_.bytes(); }
    const std::uint8_t* nonGradientData() const override { return bytes_.bytes(); }

private:
    umbrix::ImageBuffer bytes_;
};

struct Data {
    std::shared_ptr<QBImage> preview = QBImage::createWithSize(kW, kH);
    umbrix::ImageBuffer copy = umbrix::ImageBuffer::allocate(kBytes);
    BufferMask mask;
    std::shared_ptr<QBCropDescription> crop = QBCropDescription::descriptionForImageSize({double(kMaskW), double(kMaskH)});
    Data() {
        float* p = preview->data();
        for (std::size_t i = 0; i < kW * kH; ++i, p += 4) {
            p[0] = 1;
            p[1] = float(i % 1021) / 1000.0f;  // reaches above 1 and below 0.01
            p[2] = float(i % 997) / 990.0f;
            p[3] = float(i % 1009) / 1000.0f;
        }
        std::memset(copy.data(), 0, kBytes);  // pages touched before timing
        crop->setCropRect({300, 250, 5400, 3375});
        crop->setRotation(0.1);
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_Overlay_PlainCopy(benchmark::State& state) {
    Data& d = data();
    double total = 0;
    for (auto _ : state) {
        const double s = umbrix::bench::seconds([&] { std::memcpy(d.copy.data(), d.preview->data(), kBytes); });
        benchmark::DoNotOptimize(d.copy.data());
        state.SetIterationTime(s);
        total += s;
    }
    gCopy = total / double(state.iterations());
}

template <class Fn>
void runOverlay(benchmark::State& state, Fn&& overlay) {
    const auto threads = std::size_t(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    double total = 0;
    for (auto _ : state) {
        const double s = umbrix::bench::seconds(overlay);
        benchmark::DoNotOptimize(data().preview->data());
        state.SetIterationTime(s);
        total += s;
    }
    if (gCopy > 0) state.counters["x_copy"] = total / double(state.iterations()) / gCopy;
}

void BM_Overlay_Clipping(benchmark::State& state) {
    runOverlay(state, [] { QBShowMaskEffect::showClippedValues(*data().preview, true, true); });
}

void BM_Overlay_ClipLimit(benchmark::State& state) {
    runOverlay(state, [] { QBShowMaskEffect::showClippedValues(*data().preview, 0.99f); });
}

void BM_Overlay_Zones(benchmark::State& state) {
    std::vector<QBColor> colors;
    for (int z = 0; z < 11; ++z) colors.push_back({float(z) / 10.0f, 0.5f, 1.0f - float(z) / 10.0f, 1});
    const std::vector<int> zones = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    runOverlay(state, [&] { QBShowMaskEffect::showIntensityLevels(*data().preview, zones, colors); });
}

void BM_Overlay_MaskTint(benchmark::State& state) {
    Data& d = data();
    runOverlay(state, [&] {
        QBShowMaskEffect::showMask(d.mask, *d.preview, d.mask.size(), umbrix::Rect(0, 0, 5400, 3375), d.crop.get());
    });
}

void threadArgs(benchmark::internal::Benchmark* b) {
    const int all = int(std::max(2u, std::thread::hardware_concurrency()));
    b->ArgName("threads")->Arg(2);
    if (all != 2) b->Arg(all);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// The peer first: the ratios read its time measured just before.
BENCHMARK(BM_Overlay_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overlay_Clipping)->Apply(threadArgs);
BENCHMARK(BM_Overlay_ClipLimit)->Apply(threadArgs);
BENCHMARK(BM_Overlay_Zones)->Apply(threadArgs);
BENCHMARK(BM_Overlay_MaskTint)->Apply(threadArgs);
