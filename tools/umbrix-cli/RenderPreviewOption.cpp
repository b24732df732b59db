/*
 * Replays a slider drag on one layer and proves that its incremental renders end at the same
 * pixels as a render from nothing. The scan parses the preview size and the drag; the run then
 * makes a scaled picture, a thumbnail and their grayscale bases, and loads them into the layer
 * once. A first render is followed by one render a step, each printing its time and the effects it
 * ran. Finally a copy of the layer renders the same inputs, and both results are compared. Layer
 * rendering happens on the image processing queue, while the main queue is run by hand between
 * renders.
 */
#include "RenderPreviewOption.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>

#include "CliRegistry.h"
#include "document/QBLayer.h"
#include "effects/chain/QBChainRunner.h"
#include "effects/model/QBCustomCellParameter.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::cli {
namespace {

bool parseNumber(const std::string& text, double& v) {
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    // Trailing characters, empty text, infinity and NaN all count as failure. v is overwritten
    // even then, so callers must look at the answer first.
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(v);
}

std::shared_ptr<QBImage> fitted(QBImage& image, double w, double h) {
    // The smaller ratio decides so that both sides fit: 6000 x 4000 into 500 x 500 gives
    // min(0.083, 0.125), and the width rules. A ratio of 1 or more means the picture already fits,
    // and it is copied instead of enlarged.
    const double s = std::min(w / double(image.imageWidth()), h / double(image.imageHeight()));
    if (s >= 1) return image.copy();
    return image.QBImageConstrainedToSize({w, h});
}

bool samePixels(const QBImage& a, const QBImage& b) {
    // The sizes are compared first so that memcmp stays within both buffers, at four floats a
    // pixel. The comparison is by bytes, with no tolerance: even 0 and -0 count as different.
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() && a.hasData() && b.hasData() &&
           std::memcmp(a.data(), b.data(), a.imageWidth() * a.imageHeight() * 4 * sizeof(float)) == 0;
}

// One set feeds both the dragged layer and its fresh copy, so a difference in the results cannot
// come from different input pictures.
struct Inputs {
    std::shared_ptr<QBImage> cut, cutBase, thumbnail, thumbnailBase;
    Size originalSize;
    Rect cropRect;
};

// The bottom layer's inputs, as the layer stack sets them before a preview.
void load(QBLayer& layer, const Inputs& in, const CamData& camData) {
    // Both callers run this inside a block on the image processing queue.
    layer.prepareForCamData(camData);
    layer.setInputImage(in.cut, in.cutBase, in.originalSize, in.cropRect);
    layer.setThumbnail(in.thumbnail, in.thumbnailBase);
}

}  // namespace

int takePreviewOption(const std::vector<std::string>& args, std::size_t& i, PreviewOptions& options) {
    const std::string& a = args[i];
    if (a != "--preview" && a != "--drag") return 0;
    if (i + 1 >= args.size()) return usageError("render: " + a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--preview") {
        // The split is at the first x, so "800x600x2" leaves "600x2" as the height, which is no
        // number. The floor test refuses "800.5", and the range test makes the casts to int below
        // fit.
        const auto x = v.find('x');
        double w = 0, h = 0;
        if (x == std::string::npos || !parseNumber(v.substr(0, x), w) || !parseNumber(v.substr(x + 1), h) || w < 16 ||
            h < 16 || w > 16384 || h > 16384 || w != std::floor(w) || h != std::floor(h))
            return usageError("render: --preview expects WIDTHxHEIGHT (16 ... 16384), got '" + v + "'");
        options.size = std::make_pair(int(w), int(h));
        return 1;
    }
    const auto eq = v.find('=');
    // The colons are looked for after the equals sign, so the identifier may contain one.
    // "A=0:50:5" has its marks at 1, 3 and 6, which yields "0", "50" and "5".
    const auto c1 = v.find(':', eq == std::string::npos ? 0 : eq);
    const auto c2 = c1 == std::string::npos ? std::string::npos : v.find(':', c1 + 1);
    double from = 0, to = 0, steps = 0;
    // The position tests stand before the substr calls, so no piece is cut with a missing mark.
    if (eq == std::string::npos || eq == 0 || c1 == std::string::npos || c2 == std::string::npos ||
        !parseNumber(v.substr(eq + 1, c1 - eq - 1), from) || !parseNumber(v.substr(c1 + 1, c2 - c1 - 1), to) ||
        !parseNumber(v.substr(c2 + 1), steps) || steps < 1 || steps > 10000 || steps != std::floor(steps))
        return usageError("render: --drag expects IDENTIFIER=FROM:TO:STEPS (1 ... 10000 steps), got '" + v + "'");
    options.identifier = v.substr(0, eq);
    options.from = from;
    options.to = to;
    options.steps = int(steps);
    return 1;
}

int runPreview(QBLayer& layer, const PreviewOptions& options, const std::shared_ptr<QBImage>& input,
               umbrix::ManualMainQueue& main, std::shared_ptr<QBImage>& result) {
    QBParameterRef parameter;
    if (options.identifier) {
        // Looked up before the preview pictures are made, so a wrong identifier fails at once.
        parameter = layer.parameterWithIdentifier(*options.identifier);
        if (!parameter) return usageError("render: unknown parameter identifier '" + *options.identifier + "'");
        if (dynamic_cast<QBCustomCellParameter*>(parameter.get()))
            return usageError("render: '" + *options.identifier + "' is not a value parameter");
    }
    using Clock = std::chrono::steady_clock;
    Inputs in;
    const double w = double(input->imageWidth()), h = double(input->imageHeight());
    try {
        // options.size is dereferenced without a test, so this may be called only when
        // options.active() is true.
        in.cut = input->QBImageFromRect({0, 0, w, h}, {double(options.size->first), double(options.size->second)}, true);
        in.thumbnail = fitted(*input, 500, 500);
        // Both pictures are dereferenced next to make their grayscale bases, so a null one has to
        // end the run here.
        if (!in.cut || !in.thumbnail) return failure("render: the preview pictures could not be made");
        in.cutBase = QBMakeGrayscaleBase(*in.cut);
        in.thumbnailBase = QBMakeGrayscaleBase(*in.thumbnail);
    } catch (const std::bad_alloc&) {
        return failure("render: out of memory making the preview pictures");
    }
    in.originalSize = {w, h};
    in.cropRect = {0, 0, w, h};
    const CamData camData = input->camData();

    // Which groups ran effects in a render.
    std::vector<std::string> ranGroups;
    std::uint64_t runsAtGroup = 0;
    // The first callback notes the effect count and the second compares it. A group is listed only
    // if the count rose in between, so one that ran nothing stays out of the report.
    layer.setGroupObservers([&](QBGroup&, const QBImage&) { runsAtGroup = layer.effectRunCount(); },
                            [&](QBGroup& group, const QBImage&) {
                                if (layer.effectRunCount() > runsAtGroup) ranGroups.push_back(group.identifier());
                            });
    std::shared_ptr<QBImage> image, thumbnail;
    auto renderOnce = [&](const std::string& label) {
        ranGroups.clear();
        // The change reports queued before this render reach the main queue first.
        umbrix::imageProcessingQueue().sync([] {});
        main.runOnce();
        // Count and clock are read after the queues were drained, so that waiting work is not
        // charged to this render.
        const std::uint64_t before = layer.effectRunCount();
        const auto start = Clock::now();
        runSynchronouslyOnImageProcessingQueue([&] {
            layer.prepareForProcess();
            layer.getOutputImage(&image, &thumbnail);
        });
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::ostringstream groups;
        for (std::size_t g = 0; g < ranGroups.size(); ++g) groups << (g ? " " : "") << ranGroups[g];
        std::cout << label << "\t" << std::fixed << std::setprecision(2) << ms << " ms\t"
                  << layer.effectRunCount() - before << " effects\t" << groups.str() << "\n";
    };

    try {
        runSynchronouslyOnImageProcessingQueue([&] {
            // The inputs are loaded once for the whole run. renderOnce does not load them again,
            // so one step differs from the step before only by the parameter's value.
            layer.setCachePolicy(0);
            load(layer, in, camData);
        });
        std::cout << "preview " << in.cut->imageWidth() << " x " << in.cut->imageHeight() << ", thumbnail "
                  << in.thumbnail->imageWidth() << " x " << in.thumbnail->imageHeight() << "\n";
        // Runs with the starting settings even without --drag, so the first step of a drag already
        // follows a finished render.
        renderOnce("first");
        if (parameter) {
            // As a slider writes: the first value with undo, the rest without,
            // the modifying flag on for the gesture.
            parameter->setModifying(true);
            for (int s = 1; s <= options.steps; ++s) {
                // 0 to 100 in 4 steps gives 25, 50, 75 and 100: the last step lands on TO, while
                // FROM is only the starting point and gets no step of its own.
                const double v = options.from + (options.to - options.from) * double(s) / double(options.steps);
                // A value outside the parameter's range is clamped without a warning; the label
                // shows the value really used.
                const float clamped = std::clamp(float(v), parameter->minValue(), parameter->maxValue());
                if (s == 1) parameter->setUndoableValue(clamped);
                else parameter->setValue(clamped);
                std::ostringstream label;
                label << "step " << s << " (" << clamped << ")";
                renderOnce(label.str());
            }
            parameter->setModifying(false);
        }
        layer.setGroupObservers({}, {});

        // The same settings from nothing, through a copy of the layer.
        std::string error;
        // Copied after the last step, so the copy carries the values the drag ended with.
        auto cold = layer.copy(&error);
        if (!cold) return failure("render: cannot copy the layer: " + error);
        std::shared_ptr<QBImage> coldImage, coldThumbnail;
        umbrix::imageProcessingQueue().sync([] {});
        runSynchronouslyOnImageProcessingQueue([&] {
            load(*cold, in, camData);
            cold->prepareForProcess();
            cold->getOutputImage(&coldImage, &coldThumbnail);
        });
        main.runOnce();
        // The main picture must exist on both sides. The thumbnail may be absent from the
        // incremental render, but if it is there the cold one must match it.
        const bool same = image && coldImage && samePixels(*image, *coldImage) &&
                          (!thumbnail || (coldThumbnail && samePixels(*thumbnail, *coldThumbnail)));
        std::cout << "cold render: " << (same ? "identical" : "DIFFERS") << "\n";
        if (!same) return failure("render: the incremental preview differs from a render from nothing");
    } catch (const std::bad_alloc&) {
        return failure("render: out of memory while rendering the preview");
    }
    // Set only after the comparison has passed, so on every earlier return the caller's picture is
    // untouched.
    result = image;
    return -1;
}

}  // namespace umbrix::cli
