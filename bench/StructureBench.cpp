// Clarity, structure, micro structure and boost on a 24 MP picture against a
// plain copy of its buffer, in the same run, and the peak memory of the whole
// effect.
//
//   BM_Structure/<stage>   0 clarity 60, 1 structure 50, 2 micro structure 50,
//                          3 boost 40, 4 all four together (the CLI example)
//   counter ratio_copy     our time / memcpy of the 384 MB buffer
//   counter peak_buffers   largest number of picture-sized buffers (W x H x 16
//                          bytes) alive at once during one render from an empty
//                          pool, the rendered picture itself included; from the
//                          peak resident set (VmHWM, reset through clear_refs)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/structure/QBStructureEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct StageSetup {
    const char* label;
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<StageSetup>& setups() {
    static const std::vector<StageSetup> list{
        {"clarity", {{"Clarity", 60}}},
        {"structure", {{"LStructureAmountGlobal", 50}}},
        {"micro structure", {{"MStructureAmountGlobal", 50}}},
        {"boost", {{"StructureAmountMicro", 40}}},
        {"all", {{"Clarity", 60}, {"LStructureAmountGlobal", 50}, {"MStructureAmountGlobal", 50},
                 {"StructureAmountMicro", 40}}},
    };
    return list;
}

std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            const float base = 0.1f + 0.8f * float(x) / float(w) * float(h - y) / float(h);
            px[0] = 1.0f;
            px[1] = base + noise(rng);
            px[2] = base * 0.9f + noise(rng);
            px[3] = base * 0.8f + noise(rng);
        }
    return img;
}

using umbrix::bench::seconds;

// A "kB" field of /proc/self/status in bytes (0 when unreadable).
double statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return 0;
}

// Resets the peak resident set to the current one; false when not supported.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

void BM_Structure(benchmark::State& state) {
    const StageSetup& setup = setups()[std::size_t(state.range(0))];
    state.SetLabel(setup.label);

    static const std::shared_ptr<QBImage> picture = makePicture(kWidth, kHeight);
    auto effect = std::dynamic_pointer_cast<QBStructureEffect>(
        QBEffectRegistry::shared().makeEffect(QBStructureEffect::kClassName));
    for (const auto& [suffix, value] : setup.values)
        effect->parameterWithIdentifier(QBStructureEffect::identifier(suffix))->setValue(value);

    auto work = picture->copy();
    auto copyTarget = picture->copy();
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 16;
    const umbrix::Size original{double(kWidth), double(kHeight)};
    const umbrix::Rect crop(0, 0, double(kWidth), double(kHeight));

    // Peak memory of one render from an empty pool, as a cold chain has it.
    {
        QBPreprocessor cold;
        cold.setImage(work, nullptr, original, crop, CamDataDefault());
        const double before = statusBytes("VmRSS");
        if (resetPeak()) {
            effect->processImage(work, work, nullptr, &cold);
            const double peak = statusBytes("VmHWM");
            state.counters["peak_buffers"] = 1.0 + (peak - before) / double(bytes);
        }
    }

    QBPreprocessor pre;
    pre.setImage(work, nullptr, original, crop, CamDataDefault());
    double ours = 0, copy = 0;
    for (auto _ : state) {
        std::memcpy(work->data(), picture->data(), bytes);  // fresh input, not timed
        const double t = seconds([&] { effect->processImage(work, work, nullptr, &pre); });
        state.SetIterationTime(t);
        ours += t;
        copy += seconds([&] { std::memcpy(copyTarget->data(), picture->data(), bytes); });
        benchmark::DoNotOptimize(work->data());
        benchmark::DoNotOptimize(copyTarget->data());
    }
    state.counters["ratio_copy"] = ours / copy;
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / ours);
}
BENCHMARK(BM_Structure)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
