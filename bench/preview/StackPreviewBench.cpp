// umbrix-bench-stack-preview: what a preview request of the layer stack costs,
// the way the canvas asks it, over a one-layer document whose layer has every
// group moved off its defaults (as in umbrix-bench-chain).
//
// The whole working image (24 MP by default) is the visible region, shown at
// 2560 x 1600. Reported, from one run:
//   (a) for one slider of each group: the request answered after one change
//       of that slider, over a cold request (every cache reset first, measured
//       next to it). Targets: the layer opacity 0.05, the grain amount 0.1 (the
//       layer restarts at the changed group); the others are shown.
//   (b) the cold request over a plain copy of the full picture into freshly
//       mapped memory, as a program that has just started makes it (the
//       kept image blocks returned to the system before each copy): at most 6.
//   Peak resident memory of the process.
//
//   (c) with two more such layers, a full-size render: its time and peak,
//       and the resident memory as each layer starts (with the kept blocks
//       in it) and after the render.
//
//   umbrix-bench-stack-preview [--size WxH] [--view WxH] [--threads N] [--repeats N] [--no-sliders]
//                              [--no-full-size]
//
// --no-sliders skips (a), --no-full-size skips (c) (for profiling the cold request);
// --dump PREFIX writes a cold request's preview and thumbnail as raw floats
// (PREFIX-preview.f32, PREFIX-thumbnail.f32) to compare builds.
#include <sys/resource.h>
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
#include "imaging/ImageBuffer.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::coldRequest;
using umbrix::bench::request;
using umbrix::bench::seconds;
using umbrix::bench::settle;

// User and system CPU seconds of every thread of the process so far.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Writes the pixels of `image` (float A,R,G,B rows) to `path`.
void writeRaw(const QBImage& image, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    const std::size_t n = image.imageWidth() * image.imageHeight() * 4;
    const bool ok = std::fwrite(image.data(), sizeof(float), n, f) == n;
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

// A cold request's preview and thumbnail written as raw floats.
void dumpColdRequest(QBLayerController& stack, umbrix::ManualMainQueue& main, const std::string& prefix) {
    runSynchronouslyOnImageProcessingQueue([&] {
        for (const QBLayerRef& layer : stack.layers()) layer->resetCache();
    });
    std::shared_ptr<QBImage> preview, thumbnail;
    bool answered = false;
    stack.getOutputImages([&](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumb) {
        preview = std::move(image);
        thumbnail = std::move(thumb);
        answered = true;
    });
    main.runUntil([&] { return answered; }, std::chrono::hours(1));
    if (!preview || !thumbnail) throw std::runtime_error("the request was answered without a picture");
    writeRaw(*preview, prefix + "-preview.f32");
    writeRaw(*thumbnail, prefix + "-thumbnail.f32");
}

bool parseSize(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2 && w >= 64 && h >= 64; }

}  // namespace

int main(int argc, char** argv) {
    int width = 6000, height = 4000, viewW = 2560, viewH = 1600, threads = 2, repeats = 3;
    bool sliders = true, fullSize = true;
    std::string dumpPrefix;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--no-sliders") {
            sliders = false;
            continue;
        }
        if (a == "--no-full-size") {
            fullSize = false;
            continue;
        }
        bool ok = v != nullptr;
        if (a == "--size" && v) ok = parseSize(v, width, height);
        else if (a == "--view" && v) ok = parseSize(v, viewW, viewH);
        else if (a == "--threads" && v) ok = (threads = std::atoi(v)) >= 1;
        else if (a == "--repeats" && v) ok = (repeats = std::atoi(v)) >= 1;
        else if (a == "--dump" && v) dumpPrefix = v;
        else ok = false;
        if (!ok) {
            std::cerr << "usage: umbrix-bench-stack-preview [--size WxH] [--view WxH] [--threads N] [--repeats N] "
                         "[--no-sliders] [--no-full-size] [--dump PREFIX]\n";
            return a == "--help" ? 0 : 2;
        }
        ++i;
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);

    try {
        const std::shared_ptr<QBImage> picture = umbrix::bench::makePicture(width, height);
        // (b)'s peer: a plain copy of the whole picture as a program that has
        // just started makes it, into memory mapped fresh for it. Freed image
        // buffers are kept for reuse, so a second copy would land in pages
        // already mapped and skip the page faults; the kept blocks go back to
        // the system before each copy. The copy writes every byte of the new
        // buffer; it is freed outside the timing.
        std::vector<double> copies;
        for (int r = 0; r < repeats; ++r) {
            umbrix::releaseSpareImageBuffers();
            std::shared_ptr<QBImage> fresh;
            copies.push_back(seconds([&] { fresh = picture->copy(); }));
        }
        const double copy = median(copies);

        umbrix::bench::resetPeak();
        auto stack = QBLayerController::create();
        stack->setImage(picture);
        const QBLayerRef layer = stack->layers().front();
        std::string error;
        if (!umbrix::bench::configure(*layer, *picture, error)) {
            std::cerr << "umbrix-bench-stack-preview: " << error << "\n";
            return 1;
        }
        QBLayerCoordinator::activateLayer(layer);
        // The cut image: the visible region scaled to the view from the full
        // picture (when a document opens or the canvas stops zooming).
        const double cutSeconds = seconds([&] {
            stack->setProcessRect({0, 0, double(width), double(height)}, {double(viewW), double(viewH)});
            umbrix::imageProcessingQueue().sync([] {});
        });
        settle(main);
        request(*stack, main);  // the first one also loads the textures and frames

        std::vector<double> colds, coldCpu;
        for (int r = 0; r < repeats; ++r) {
            const double c0 = processCpuSeconds();
            colds.push_back(coldRequest(*stack, main));
            coldCpu.push_back(processCpuSeconds() - c0);
        }
        const double cold = median(colds);

        // Where one more cold request spends its time: each group's span
        // (its effects on the preview and on the thumbnail) and the rest
        // (inputs, grayscale base, answer copies, overlays, hand-over).
        std::vector<std::pair<std::string, double>> spans;
        std::chrono::steady_clock::time_point groupStart;
        layer->setGroupObservers([&](QBGroup&, const QBImage&) { groupStart = std::chrono::steady_clock::now(); },
                                 [&](QBGroup& g, const QBImage&) {
                                     spans.emplace_back(g.identifier(), std::chrono::duration<double>(
                                                                            std::chrono::steady_clock::now() -
                                                                            groupStart)
                                                                            .count());
                                 });
        const double measured = coldRequest(*stack, main);
        layer->setGroupObservers(nullptr, nullptr);
        if (!dumpPrefix.empty()) dumpColdRequest(*stack, main, dumpPrefix);
        double inGroups = 0;
        for (const auto& sp : spans) inGroups += sp.second;
        // Only the cut's size: holding the cut image here would count it in (c).
        const std::size_t cutW = stack->cutImage()->imageWidth(), cutH = stack->cutImage()->imageHeight();
        std::cout << "umbrix-bench-stack-preview: " << width << " x " << height << " picture, preview " << cutW
                  << " x " << cutH << ", " << threads << " threads\n"
                  << std::fixed << std::setprecision(1)
                  << "plain copy of the picture (into freshly mapped memory, median): " << copy * 1e3 << " ms (each:";
        for (double c : copies) std::cout << " " << c * 1e3;
        std::cout << ")\n"
                  << "cold request (every cache reset): " << cold * 1e3 << " ms (CPU time of all threads, median: "
                  << median(coldCpu) * 1e3 << " ms)\n"
                  << "cut image of the view (scaled from the full picture): " << cutSeconds * 1e3 << " ms\n"
                  << std::setprecision(2) << "(b) cold request / copy: " << cold / copy << "  (target <= 6) "
                  << (cold / copy <= 6 ? "met" : "missed") << "\n"
                  << std::setprecision(1) << "one more cold request, " << measured * 1e3 << " ms: groups "
                  << inGroups * 1e3 << " ms, everything else " << (measured - inGroups) * 1e3 << " ms\n";
        for (const auto& sp : spans)
            std::cout << "    " << std::left << std::setw(34) << sp.first << std::right << std::setw(8)
                      << sp.second * 1e3 << " ms\n";
        std::cout << "\n"
                  << std::left << std::setw(44) << "(a) slider changed once" << std::right << std::setw(10) << "cold ms"
                  << std::setw(10) << "step ms" << std::setw(8) << "ratio" << std::setw(8) << "target" << "\n";

        bool allMet = cold / copy <= 6;
        for (const umbrix::bench::Slider& sl : umbrix::bench::sliders()) {
            if (!sliders) break;
            QBParameterRef p = layer->parameterWithIdentifier(sl.identifier);
            if (!p) throw std::runtime_error(std::string("no parameter ") + sl.identifier);
            const float original = p->value();
            std::vector<double> steps, nearCold;
            for (int r = 0; r < repeats; ++r) {
                nearCold.push_back(coldRequest(*stack, main));
                // One change, the way a slider sends it, then the canvas's request.
                const double s = seconds([&] {
                    p->setValue(r % 2 ? sl.b : sl.a);
                    settle(main);
                    request(*stack, main);
                });
                steps.push_back(s);
            }
            p->setValue(original);
            settle(main);
            const double c = median(nearCold), s = median(steps);
            const std::string id = sl.identifier;
            const double target = id == "QBFinalEffect_amount" ? 0.05 : id == "QBGrainEffect_Amount" ? 0.1 : -1;
            const bool met = target < 0 || s / c <= target;
            allMet = allMet && met;
            std::cout << std::left << std::setw(44) << sl.identifier << std::right << std::setprecision(1)
                      << std::setw(10) << c * 1e3 << std::setw(10) << s * 1e3 << std::setprecision(3) << std::setw(8)
                      << s / c << std::setw(8) << (target < 0 ? std::string("-") : std::to_string(target).substr(0, 4))
                      << (met ? "" : "  missed") << "\n";
        }
        const double previewPeak = umbrix::bench::statusBytes("VmHWM");
        if (!fullSize) {
            std::cout << "\npeak resident memory of the preview requests: " << std::setprecision(0)
                      << previewPeak / (1024.0 * 1024.0) << " MB\n";
            QBLayerCoordinator::reset();
            return 0;
        }

        // (c) Full size with three such layers: the layers release their
        // pictures one after the other, so the peak stays near one layer's.
        for (int k = 0; k < 2; ++k) {
            const QBLayerRef above = stack->addLayerAboveLayer(stack->layers().back());
            if (!umbrix::bench::configure(*above, *picture, error)) throw std::runtime_error(error);
        }
        // The preview's cut image and caches go first, as when the canvas
        // pans: the peak then counts what the full-size render holds.
        stack->setProcessRect({}, {});
        settle(main);
        // Resident memory as each layer starts, and how much of it is kept
        // blocks waiting for a taker (what the layer can reuse).
        std::vector<double> atLayer, keptAtLayer;
        stack->setFullsizeLayerHook([&](std::size_t) {
            atLayer.push_back(umbrix::bench::statusBytes("VmRSS"));
            keptAtLayer.push_back(double(umbrix::spareImageBufferBytes()));
        });
        const bool peakReset = umbrix::bench::resetPeak();
        const double before = umbrix::bench::statusBytes("VmRSS");
        std::shared_ptr<QBImage> full;
        const double fullSeconds = seconds([&] { full = stack->getFullsizeOutputImage(false, &error); });
        if (!full) throw std::runtime_error("full size: " + error);
        const double fullPeak = umbrix::bench::statusBytes("VmHWM");
        stack->setFullsizeLayerHook(nullptr);
        full.reset();
        settle(main);
        const double after = umbrix::bench::statusBytes("VmRSS");

        const double MB = 1024.0 * 1024.0;
        std::cout << "\npeak resident memory of the preview requests: " << std::setprecision(0) << previewPeak / MB
                  << " MB\n"
                  << "(c) full size of three layers: " << std::setprecision(1) << fullSeconds << " s, peak "
                  << std::setprecision(0) << fullPeak / MB << " MB (" << before / MB << " MB before it"
                  << (peakReset ? "" : "; the peak could not be reset, so it counts the requests") << "); one picture "
                  << double(picture->dataSize()) / MB << " MB\n"
                  << "    resident as each layer starts:";
        for (std::size_t i = 0; i < atLayer.size(); ++i)
            std::cout << " " << atLayer[i] / MB << " (" << keptAtLayer[i] / MB << " kept)";
        std::cout << " MB; after the render " << after / MB << " MB\n"
                  << (allMet ? "every target met" : "some targets missed") << "\n";
        QBLayerCoordinator::reset();
    } catch (const std::exception& e) {
        std::cerr << "umbrix-bench-stack-preview: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
