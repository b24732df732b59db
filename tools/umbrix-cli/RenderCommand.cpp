// umbrix-cli render: the headless black-and-white renderer. Loads a picture
// (or makes the built-in test chart), runs the default layer's chain of groups
// full size without a cache, and writes the result at 8 or 16 bits a channel.
//
//   umbrix-cli render IN OUT | --chart OUT  [--set IDENTIFIER=VALUE]... [--off GROUPCLASS]...
//                     [--frame N] [--list-params]
//                     [--depth 8|16] [--quality Q] [--compression C] [--png-level L]  (RenderOutputOptions.h)
//                     [--blend MODE] [--opacity V] [--mask MASK]  (RenderLayerOptions.h)
//
// The texture overlay: --texture ID[:MODE] (RenderTextureOption.h).
// The tone curve: --curve "x,y;x,y;...[@power]" (RenderCurveOption.h).
// Centres of the vignette and lens blur: --centre vignette|lens X,Y (RenderCentreOption.h).
// Stored layers, stage pictures, threads and timings: --load-layer FILE,
// --save-layer FILE, --dump-stages DIR, --threads N, --timings (RenderChainOptions.h).
// Incremental preview renders: --preview WxH --drag ID=FROM:TO:STEPS (RenderPreviewOption.h).
//
// Standard output carries only the --list-params table and the --preview
// report; everything else (warnings, errors, the summary line) goes to
// standard error.
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "RenderCentreOption.h"
#include "RenderChainOptions.h"
#include "RenderCurveOption.h"
#include "RenderLayerOptions.h"
#include "RenderOutputOptions.h"
#include "RenderPreviewOption.h"
#include "RenderSettingOptions.h"
#include "RenderTextureOption.h"
#include "RenderRawOption.h"
#include "document/QBLayer.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBCustomCellParameter.h"
#include "imaging/ImageProperties.h"
#include "imaging/QBCommon.h"
#include "imaging/QBImage.h"
#include "imaging/QBTestChart.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

using umbrix::cli::failure;
using umbrix::cli::usageError;

namespace {

struct Options {
    std::vector<std::string> positional;
    umbrix::cli::SettingOptions setup;
    umbrix::cli::OutputOptions output;
    bool listParams = false;
    umbrix::cli::ChainOptions chain;
    umbrix::cli::PreviewOptions preview;
};

std::string formatNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Parses the arguments; answers an exit code (2) with a message, or -1.
int parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const int taken = umbrix::cli::takeSettingOption(args, i, o.setup); taken != 0) {
            if (taken == 2) return 2;
        } else if (const int taken = umbrix::cli::takeOutputOption(args, i, o.output); taken != 0) {
            if (taken == 2) return 2;
        } else if (a == "--list-params") {
            o.listParams = true;
        } else if (const int taken = umbrix::cli::takeChainOption(args, i, o.chain); taken != 0) {
            if (taken == 2) return 2;
        } else if (const int taken = umbrix::cli::takePreviewOption(args, i, o.preview); taken != 0) {
            if (taken == 2) return 2;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("render: unknown option '" + a + "'");
        } else {
            o.positional.push_back(a);
        }
    }
    return -1;
}

// Every parameter that has an identifier, in chain order: the sliders (which
// --set takes) with range and default, and the custom cells (curves, preset
// strips, layer properties), whose values are not numbers. The identifiers
// are what stored documents and presets hold.
void listParameters(QBLayer& chain) {
    std::cout << "group\teffect\tidentifier\tkind\tminimum\tmaximum\tdefault\ttitle\n";
    for (const QBGroupRef& g : chain.groups())
        for (const QBEffectRef& e : g->effects())
            for (const QBParameterRef& p : e->parameters()) {
                if (!p->identifier() || p->identifier()->empty()) continue;
                std::cout << g->identifier() << "\t" << e->archiveClassName() << "\t" << *p->identifier() << "\t";
                if (umbrix::cli::isSliderParameter(*p))
                    std::cout << "slider\t" << formatNumber(p->minValue()) << "\t" << formatNumber(p->maxValue())
                              << "\t" << formatNumber(p->defaultValue());
                else
                    std::cout << "cell\t-\t-\t-";
                std::cout << "\t" << p->name().value_or("") << "\n";
            }
}

int run(const std::vector<std::string>& args) {
    Options o;
    if (int code = parse(args, o); code >= 0) return code;

    // Models post nothing that needs a running main loop, but keep one in place.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);

    std::unique_ptr<tbb::global_control> threadLimit;
    if (o.chain.threads)
        threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            std::size_t(*o.chain.threads));

    // The bottom layer of a document: it renders from the original source.
    std::shared_ptr<QBLayer> chain;
    if (int code = umbrix::cli::makeLayer(o.chain, chain); code >= 0) return code;
    chain->setUseOriginalSource(true);
    if (o.listParams) {
        listParameters(*chain);
        return 0;
    }
    std::string in, out;
    if (int code = umbrix::cli::resolvePaths(o.positional, o.output, in, out); code >= 0) return code;
    if (int code = umbrix::cli::checkOutput(in, out, o.output); code >= 0) return code;

    using Clock = std::chrono::steady_clock;
    const auto loadStart = Clock::now();
    std::shared_ptr<QBImage> input;
    try {
        if (!in.empty()) {
            input = QBImage::imageWithPath(in);
            if (!input || !input->hasData()) {
                const std::string why = QBImage::lastLoadError();
                return usageError("render: cannot open '" + in + "'" + (why.empty() ? std::string() : ": " + why));
            }
        } else {
            input = QBTestChart::make();
        }
    } catch (const std::bad_alloc&) {
        return failure("render: out of memory loading the picture");
    }
    const double loadMilliseconds = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    // As a layer does for its source: effects learn the camera data (before
    // --set, whose ranges may depend on it) and a raw picture is linear.
    umbrix::cli::preparePictureForChain(*chain, *input);
    if (int code = umbrix::cli::applySettingOptions(*chain, o.setup, *input); code >= 0) return code;
    if (int code = umbrix::cli::saveLayer(o.chain, *chain); code >= 0) return code;

    umbrix::cli::StageReporter stages(o.chain, *chain);
    // Stage pictures follow the output's depth (PNG holds both).
    stages.setStageDepth(o.output.depth ? *o.output.depth : (!in.empty() && input->exportDepth() > 8 ? 16 : 8));
    std::shared_ptr<QBImage> result;
    if (o.preview.active()) {
        if (int code = umbrix::cli::runPreview(*chain, o.preview, input, main, result); code >= 0) return code;
    } else {
        if (int code = stages.begin(*input); code >= 0) return code;
        stages.install();
        try {
            // Full size without a cache; the grayscale base is made when the
            // layer-properties group needs it.
            runSynchronouslyOnImageProcessingQueue([&] {
                const double w = double(input->imageWidth()), h = double(input->imageHeight());
                chain->setCachePolicy(2);
                chain->setMakesGrayscaleBaseOnDemand(true);
                chain->setInputImage(input, nullptr, {w, h}, {0, 0, w, h});
                chain->getOutputImage(&result, nullptr);
            });
        } catch (const std::bad_alloc&) {
            return failure("render: out of memory while rendering");
        }
    }
    main.runOnce();
    if (!result) return failure("render: nothing was rendered");
    if (int code = stages.check(); code >= 0) return code;

    const int depth = umbrix::cli::outputDepth(o.output, in.empty() ? 8 : int(input->exportDepth()), out);
    result->setRestoreAlpha(false);
    result->setExportDepth(depth);
    auto bitmap = result->newCGImageForExport();
    if (!bitmap) return failure("render: the result could not be converted for writing");
    std::string error;
    const auto writeStart = Clock::now();
    if (!bitmap->writeToFile(out, result->imageProperties().get(), &error, o.output.write))
        return failure("render: cannot write '" + out + "': " + error);
    const double writeMilliseconds = std::chrono::duration<double, std::milli>(Clock::now() - writeStart).count();
    if (int code = stages.finish(loadMilliseconds, writeMilliseconds); code >= 0) return code;
    std::cerr << "umbrix-cli: render: wrote " << out << " (" << result->imageWidth() << " x " << result->imageHeight()
              << ", " << depth << " bits a channel" << (in.empty() ? ", built-in test chart" : "")
              << ")\n";
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"render",
     "IN OUT | --chart OUT [--set IDENTIFIER=VALUE]... [--off GROUPCLASS]... [--depth 8|16] [--quality 1..100] "
     "[--compression none|zip|lzw] [--png-level 0..9] [--frame N] [--list-params] "
     "[--blend MODE] [--opacity 0..100] [--mask MASK] [--texture ID[:MODE]] [--centre vignette|lens X,Y] "
     "[--curve CURVE] [--load-layer FILE] [--save-layer FILE] [--dump-stages DIR] [--threads N] [--timings] "
     "[--preview WxH --drag IDENTIFIER=FROM:TO:STEPS]",
     "Renders a picture (or, with --chart, a built-in colour test chart) to black and white through the default "
     "layer's chain of adjustments; --curve \"x,y;x,y;...[@power]\" sets the tone curve.",
     run});

}  // namespace
