// umbrix-bench-preview: what one drag step of a slider costs in the layer's
// incremental preview render, against a render of the same settings from
// nothing (a copy of the layer, same inputs), measured in the same run.
//
// The picture (4 MP by default) is the preview; the thumbnail fits 500 x 500;
// every group is moved off its defaults as in umbrix-bench-chain. For one
// slider of each group it reports the median drag-step time over the cold
// render (the faster of two, measured just before that slider's steps), and
// the target: the cold render's share of that group and the
// groups after it, plus 0.05 (the layer opacity: 0.05 alone). A drag step
// restarts at the dragged effect, so it should cost no more than what follows
// it in the chain.
//
//   umbrix-bench-preview [--size WxH] [--steps N] [--threads N] [--slider ID] [--groups]
//
// --slider measures that one slider only; --groups also lists the cold
// render's time of each group from the dragged one on.
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "../LayerSetup.h"
#include "effects/chain/QBChainRunner.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::bench::median;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Inputs {
    std::shared_ptr<QBImage> image, imageBase, thumbnail, thumbnailBase;
};

void load(QBLayer& layer, const Inputs& in) {
    runSynchronouslyOnImageProcessingQueue([&] {
        const double w = double(in.image->imageWidth()), h = double(in.image->imageHeight());
        layer.prepareForCamData(in.image->camData());
        layer.setInputImage(in.image, in.imageBase, {w, h}, {0, 0, w, h});
        layer.setThumbnail(in.thumbnail, in.thumbnailBase);
    });
}

// One incremental render after the queued change reports; answers its time.
double renderOnce(QBLayer& layer, umbrix::ManualMainQueue& main) {
    umbrix::imageProcessingQueue().sync([] {});
    main.runOnce();
    std::shared_ptr<QBImage> image, thumbnail;
    const Clock::time_point t0 = Clock::now();
    runSynchronouslyOnImageProcessingQueue([&] {
        layer.prepareForProcess();
        layer.getOutputImage(&image, &thumbnail);
    });
    const double ms = msSince(t0);
    if (!image || !thumbnail) throw std::runtime_error("the layer rendered nothing");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 2450, height = 1633, steps = 7, threads = 2;
    std::string only;
    bool listGroups = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--size" && v) {
            if (std::sscanf(v, "%dx%d", &width, &height) != 2 || width < 64 || height < 64) {
                std::cerr << "umbrix-bench-preview: bad --size '" << v << "'\n";
                return 2;
            }
            ++i;
        } else if (a == "--steps" && v) {
            steps = std::atoi(v);
            ++i;
        } else if (a == "--threads" && v) {
            threads = std::atoi(v);
            ++i;
        } else if (a == "--slider" && v) {
            only = v;
            ++i;
        } else if (a == "--groups") {
            listGroups = true;
        } else {
            std::cerr << "usage: umbrix-bench-preview [--size WxH] [--steps N] [--threads N] [--slider ID] [--groups]\n";
            return a == "--help" ? 0 : 2;
        }
    }
    if (steps < 3 || threads < 1) {
        std::cerr << "umbrix-bench-preview: --steps needs at least 3 and --threads at least 1\n";
        return 2;
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);

    try {
        Inputs in;
        in.image = umbrix::bench::makePicture(width, height);
        in.imageBase = QBMakeGrayscaleBase(*in.image);
        const double s = std::min(500.0 / width, 500.0 / height);
        in.thumbnail = s < 1 ? in.image->QBImageConstrainedToSize({500, 500}) : in.image->copy();
        in.thumbnailBase = QBMakeGrayscaleBase(*in.thumbnail);

        auto layer = QBLayer::velmoraLayer();
        layer->setUseOriginalSource(true);
        std::string error;
        if (!umbrix::bench::configure(*layer, *in.image, error)) {
            std::cerr << "umbrix-bench-preview: " << error << "\n";
            return 1;
        }
        main.runOnce();

        // A render of a copy of the layer from nothing, each group timed.
        // Measured next to each slider's drag steps, so a change in the
        // machine's load between sliders does not skew the ratios.
        struct Cold {
            double total = 0;
            std::map<std::string, double> group;
        };
        auto coldRender = [&]() {
            std::vector<double> totals;
            std::map<std::string, std::vector<double>> groups;
            for (int rep = 0; rep < 2; ++rep) {
                auto cold = layer->copy(&error);
                if (!cold) throw std::runtime_error("cannot copy the layer: " + error);
                load(*cold, in);
                Clock::time_point groupStart;
                cold->setGroupObservers([&](QBGroup&, const QBImage&) { groupStart = Clock::now(); },
                                        [&](QBGroup& g, const QBImage&) {
                                            groups[g.identifier()].push_back(msSince(groupStart));
                                        });
                totals.push_back(renderOnce(*cold, main));
            }
            Cold c;
            c.total = std::min(totals[0], totals[1]);
            for (auto& [name, ms] : groups) c.group[name] = *std::min_element(ms.begin(), ms.end());
            return c;
        };
        const Cold first = coldRender();

        load(*layer, in);
        renderOnce(*layer, main);
        std::cout << "umbrix-bench-preview: " << width << " x " << height << " preview, thumbnail "
                  << in.thumbnail->imageWidth() << " x " << in.thumbnail->imageHeight() << ", " << threads
                  << " threads\n"
                  << "cold render (a copy from nothing): " << std::fixed << std::setprecision(1) << first.total
                  << " ms\n\n"
                  << std::left << std::setw(44) << "slider" << std::right << std::setw(10) << "cold ms" << std::setw(10)
                  << "step ms"
                  << std::setw(10) << "ratio" << std::setw(10) << "target" << "\n";
        bool allMet = true;
        bool found = only.empty();
        for (const umbrix::bench::Slider& sl : umbrix::bench::sliders()) {
            if (!only.empty() && only != sl.identifier) continue;
            found = true;
            QBParameterRef p = layer->parameterWithIdentifier(sl.identifier);
            if (!p) throw std::runtime_error(std::string("no parameter ") + sl.identifier);
            const float original = p->value();
            const Cold cold = coldRender();
            std::vector<double> stepMs;
            p->setModifying(true);
            for (int k = 0; k < steps; ++k) {
                p->setValue(k % 2 ? sl.b : sl.a);
                const double ms = renderOnce(*layer, main);
                if (k > 0) stepMs.push_back(ms);  // the first step may start the group afresh
            }
            p->setModifying(false);
            p->setValue(original);
            renderOnce(*layer, main);

            // The cold render's share of this group and the later ones.
            double share = 0;
            bool reached = false;
            for (const QBGroupRef& g : layer->groups()) {
                reached = reached || g->identifier() == sl.group;
                if (reached && cold.group.count(g->identifier())) {
                    share += cold.group.at(g->identifier());
                    if (listGroups)
                        std::cout << "    " << std::left << std::setw(40) << g->identifier() << std::right
                                  << std::setw(10) << std::setprecision(1) << cold.group.at(g->identifier()) << "\n";
                }
            }
            const bool opacity = std::string(sl.group) == "QBFinalGroup";
            const double target = (opacity ? 0.0 : share / cold.total) + 0.05;
            const double ratio = median(stepMs) / cold.total;
            const bool met = ratio <= target;
            allMet = allMet && met;
            std::cout << std::left << std::setw(44) << sl.identifier << std::right << std::setw(10)
                      << std::setprecision(1) << cold.total << std::setw(10) << median(stepMs) << std::setw(10) << std::setprecision(3) << ratio
                      << std::setw(10) << target << (met ? "" : "  missed") << "\n";
        }
        if (!found) {
            std::cerr << "umbrix-bench-preview: no slider '" << only << "'\n";
            return 2;
        }
        std::cout << "\n" << (allMet ? "every drag step within its target" : "some drag steps missed their target")
                  << "\n";
    } catch (const std::exception& e) {
        std::cerr << "umbrix-bench-preview: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
