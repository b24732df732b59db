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

struct Setting {
    std::string identifier;
    std::string text;
};

struct Options {
    std::vector<std::string> positional;
    std::vector<Setting> settings;
    std::optional<std::string> curve;
    umbrix::cli::CentreOptions centres;
    std::optional<std::string> texture;
    std::vector<std::string> off;
    umbrix::cli::OutputOptions output;
    int frame = 0;  // built-in photo frame 1 ... 11, 0: none
    bool listParams = false;
    umbrix::cli::LayerOptions layer;
    umbrix::cli::ChainOptions chain;
    umbrix::cli::PreviewOptions preview;
};

void warn(const std::string& message) { std::cerr << "umbrix-cli: warning: render: " << message << "\n"; }

std::string formatNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Parses the arguments; answers an exit code (2) with a message, or -1.
int parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                usageError(std::string("render: ") + a + " needs " + what);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--set") {
            const std::string* v = next("IDENTIFIER=VALUE");
            if (!v) return 2;
            const auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0)
                return usageError("render: --set expects IDENTIFIER=VALUE, got '" + *v + "'");
            o.settings.push_back({v->substr(0, eq), v->substr(eq + 1)});
        } else if (const int curve = umbrix::cli::takeCurveOption(args, i, o.curve); curve != 0) {
            if (curve == 2) return 2;
        } else if (const int centre = umbrix::cli::takeCentreOption(args, i, o.centres); centre != 0) {
            if (centre == 2) return 2;
        } else if (const int tex = umbrix::cli::takeTextureOption(args, i, o.texture); tex != 0) {
            if (tex == 2) return 2;
        } else if (a == "--off") {
            const std::string* v = next("a group class name");
            if (!v) return 2;
            o.off.push_back(*v);
        } else if (const int taken = umbrix::cli::takeOutputOption(args, i, o.output); taken != 0) {
            if (taken == 2) return 2;
        } else if (a == "--frame") {
            const std::string* v = next("a frame number 1 ... 11");
            if (!v) return 2;
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1 || n > 11)
                return usageError("render: --frame expects a frame number 1 ... 11, got '" + *v + "'");
            o.frame = int(n);
        } else if (a == "--list-params") {
            o.listParams = true;
        } else if (const int taken = umbrix::cli::takeLayerOption(args, i, o.layer); taken != 0) {
            if (taken == 2) return 2;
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

bool isSlider(const QBParameter& p) {
    return p.identifier() && !p.identifier()->empty() && !dynamic_cast<const QBCustomCellParameter*>(&p);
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
                if (isSlider(*p))
                    std::cout << "slider\t" << formatNumber(p->minValue()) << "\t" << formatNumber(p->maxValue())
                              << "\t" << formatNumber(p->defaultValue());
                else
                    std::cout << "cell\t-\t-\t-";
                std::cout << "\t" << p->name().value_or("") << "\n";
            }
}

// Applies --off and --set to the layer; answers an exit code (2) or -1.
int configure(QBLayer& chain, const Options& o) {
    const auto& known = QBEffectChain::defaultGroupClassNames();
    for (const std::string& name : o.off) {
        if (QBGroupRef g = chain.groupWithIdentifier(name)) {
            g->setEnabled(false);
        } else if (std::find(known.begin(), known.end(), name) != known.end()) {
            warn("group '" + name + "' is not part of this build; --off " + name + " ignored");
        } else {
            return usageError("render: unknown group class '" + name + "'");
        }
    }
    if (o.frame > 0) {
        QBPhotoFramesEffect* frames = nullptr;
        if (QBGroupRef g = chain.groupWithIdentifier("QBPhotoFramesGroup"))
            for (const QBEffectRef& e : g->effects())
                if (auto f = dynamic_cast<QBPhotoFramesEffect*>(e.get())) frames = f;
        if (!frames) return usageError("render: this build has no photo frames");
        frames->setFrame(*QBPhotoFramesEffect::builtInFrame(o.frame), false);
    }
    for (const Setting& s : o.settings) {
        QBParameterRef p = chain.parameterWithIdentifier(s.identifier);
        if (!p) return usageError("render: unknown parameter identifier '" + s.identifier + "'");
        if (!isSlider(*p)) return usageError("render: '" + s.identifier + "' is not a value parameter");
        const char* begin = s.text.c_str();
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        if (s.text.empty() || end != begin + s.text.size() || !std::isfinite(v))
            return usageError("render: value of '" + s.identifier + "' is not a number: '" + s.text + "'");
        double clamped = v;
        if (clamped < p->minValue()) clamped = p->minValue();
        if (clamped > p->maxValue()) clamped = p->maxValue();
        if (clamped != v)
            warn(s.identifier + "=" + s.text + " is outside " + formatNumber(p->minValue()) + ".." +
                 formatNumber(p->maxValue()) + "; using " + formatNumber(clamped));
        p->setValue(static_cast<float>(clamped));
    }
    return -1;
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
    if (int code = configure(*chain, o); code >= 0) return code;
    if (int code = umbrix::cli::applyCurveOption(*chain, o.curve); code >= 0) return code;
    if (int code = umbrix::cli::applyCentreOptions(*chain, o.centres); code >= 0) return code;
    if (int code = umbrix::cli::applyTextureOption(*chain, o.texture); code >= 0) return code;

    if (int code = umbrix::cli::applyLayerOptions(*chain, o.layer, *input); code >= 0) return code;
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
