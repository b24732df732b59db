// umbrix-bench-preset-preview: what a strip of preset previews costs next to
// one preview of the canvas, over a three-layer document whose layers have
// every group moved off its defaults (as in umbrix-bench-chain), the top
// layer active.
//
// Reported, from one run:
//   the preview layer built (the two layers below the top rendered once on
//   the crop) plus 50 presets rendered at the preview size (200 x 200), over
//   one cold preview of the whole working image (24 MP by default) shown at
//   2560 x 1600, measured in the same run. Target: at most 1.
//
//   umbrix-bench-preset-preview [--size WxH] [--view WxH] [--preview WxH] [--threads N] [--repeats N]
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "../LayerSetup.h"
#include "StackRequests.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBPresetForm.h"
#include "document/QBPresetSource.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::coldRequest;
using umbrix::bench::seconds;
using umbrix::bench::settle;

constexpr int kPresets = 50;

bool parseSize(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16; }

class MemoryPreset : public QBPresetSource {
public:
    explicit MemoryPreset(QBPresetParameters p) : _parameters(std::make_shared<QBPresetParameters>(std::move(p))) {}
    std::shared_ptr<const QBPresetParameters> parameters() const override { return _parameters; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> _parameters;
};

// The preview layer dropped, built again and every preset rendered, as the
// browser asks them: all at once, answered through the main queue.
double presetStrip(QBLayerController& stack, umbrix::ManualMainQueue& main,
                   const std::vector<std::shared_ptr<const QBPresetSource>>& presets, double* buildSeconds) {
    stack.resetPreviewCache();
    std::size_t answered = 0, rendered = 0;
    const double s = seconds([&] {
        *buildSeconds = seconds([&] {
            if (!stack.presetPreviewLayer()) throw std::runtime_error("no preview layer");
        });
        for (const auto& p : presets)
            stack.getThumbnailPreviewForPreset(p, [&](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage>) {
                ++answered;
                if (image) ++rendered;
            });
        main.runUntil([&] { return answered == presets.size(); }, std::chrono::hours(1));
    });
    if (rendered != presets.size()) throw std::runtime_error("a preset preview was not rendered");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 6000, height = 4000, viewW = 2560, viewH = 1600, pw = 200, ph = 200, threads = 2, repeats = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = v != nullptr;
        if (a == "--size" && v) ok = parseSize(v, width, height);
        else if (a == "--view" && v) ok = parseSize(v, viewW, viewH);
        else if (a == "--preview" && v) ok = parseSize(v, pw, ph);
        else if (a == "--threads" && v) ok = (threads = std::atoi(v)) >= 1;
        else if (a == "--repeats" && v) ok = (repeats = std::atoi(v)) >= 1;
        else ok = false;
        if (!ok) {
            std::cerr << "usage: umbrix-bench-preset-preview [--size WxH] [--view WxH] [--preview WxH] [--threads N] "
                         "[--repeats N]\n";
            return a == "--help" ? 0 : 2;
        }
        ++i;
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);

    try {
        const std::shared_ptr<QBImage> picture = umbrix::bench::makePicture(width, height);
        auto stack = QBLayerController::create();
        stack->setImage(picture);
        std::string error;
        for (int k = 0; k < 3; ++k) {
            const QBLayerRef layer = k == 0 ? stack->layers().front() : stack->addLayerAboveLayer(stack->layers().back());
            if (!umbrix::bench::configure(*layer, *picture, error)) throw std::runtime_error(error);
        }
        const QBLayerRef top = stack->layers().back();
        QBLayerCoordinator::activateLayer(top);
        stack->setProcessRect({0, 0, double(width), double(height)}, {double(viewW), double(viewH)});
        stack->setPresetPreviewSize({double(pw), double(ph)});
        settle(main);

        // Fifty presets holding everything the top layer changes, each with
        // its own exposure.
        const QBPresetParameters form = presetParametersOfGroups(top->groups());
        std::vector<std::shared_ptr<const QBPresetSource>> presets;
        for (int i = 0; i < kPresets; ++i) {
            QBPresetParameters p = form;
            QBParameterRef exposure = top->parameterWithIdentifier("QBExposureEffect_Exposure")->copy();
            exposure->setValue(float(-50 + 2 * i));
            p["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = exposure;
            presets.push_back(std::make_shared<MemoryPreset>(std::move(p)));
        }

        // The first of each also loads the textures and frames.
        coldRequest(*stack, main);
        double build = 0;
        presetStrip(*stack, main, {presets.front()}, &build);

        std::vector<double> colds, strips, builds;
        for (int r = 0; r < repeats; ++r) {
            colds.push_back(coldRequest(*stack, main));
            strips.push_back(presetStrip(*stack, main, presets, &build));
            builds.push_back(build);
        }
        const double cold = median(colds), strip = median(strips), built = median(builds);
        const auto cut = stack->cutImage();
        const double ratio = strip / cold;
        std::cout << "umbrix-bench-preset-preview: " << width << " x " << height << " picture, 3 layers, "
                  << threads << " threads\n"
                  << std::fixed << std::setprecision(1) << "cold canvas preview at " << cut->imageWidth() << " x "
                  << cut->imageHeight() << ": " << cold * 1e3 << " ms\n"
                  << "preview layer built (crop " << stack->presetPreviewRect().width() << " x "
                  << stack->presetPreviewRect().height() << " cut at " << pw << " x " << ph
                  << ", two layers below the top): " << built * 1e3 << " ms\n"
                  << "layer built plus " << kPresets << " presets rendered: " << strip * 1e3 << " ms ("
                  << (strip - built) / kPresets * 1e3 << " ms a preset)\n"
                  << std::setprecision(3) << "presets / cold preview: " << ratio << "  (target <= 1) "
                  << (ratio <= 1 ? "met" : "missed") << "\n";
        QBLayerCoordinator::reset();
    } catch (const std::exception& e) {
        std::cerr << "umbrix-bench-preset-preview: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
