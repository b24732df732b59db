// umbrix-cli mask paint / mask gradient / mask smart: brush strokes, linear
// gradients and smart-brush strokes on a mask, written as 8-bit gray images.
// Points are relative to the mask, x from the left, y from the bottom, as
// the canvas sends them.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliParse.h"
#include "CliRegistry.h"
#include "MaskImageFile.h"
#include "document/QBMask.h"
#include "document/SmartBrush.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::Point;
using umbrix::cli::failure;
using umbrix::cli::parseDouble;
using umbrix::cli::usageError;

// Options shared by the three commands.
struct MaskOptions {
    // A width of 0 means --size was not given; runPaint and runGradient test the width alone for
    // that.
    std::size_t width = 0, height = 0;  // --size
    std::string over;                   // --over MASK
    bool firstLayer = false;
    std::vector<Point> stroke;
    // Unset is kept apart from any number, so applyBrushOptions can leave the mask's own setting
    // alone when an option is absent.
    std::optional<double> radius, softness, opacity;
    bool erase = false;
    double scale = 1.0;
    std::optional<Point> centre;
    double tilt = 0;
    std::optional<double> length;
    bool discard = false;
    std::optional<double> hueTable;
    std::vector<std::string> positional;
};

// Parses `args`; answers an empty string or the error.
std::string parse(const std::vector<std::string>& args, MaskOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop's own ++i steps past the value.
        // With {"--radius", "12"} and i at 0 it answers "12" and leaves i at 1. A leading dash is
        // not checked, which lets "--tilt -0.5" through. The reference a was bound earlier and
        // still names the option.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        // Both bounds are inclusive, and out is written only on success. A missing value and a bad
        // one fail the same way.
        auto number = [&](std::optional<double>& out, double lo, double hi) {
            const std::string* v = value();
            double d = 0;
            if (!v || !parseDouble(*v, d) || d < lo || d > hi) return false;
            out = d;
            return true;
        };
        if (a == "--size") {
            const std::string* v = value();
            if (!v || !umbrix::cli::parseSize(*v, &o.width, &o.height)) return "--size needs WxH";
        } else if (a == "--over") {
            const std::string* v = value();
            if (!v) return "--over needs a mask image";
            o.over = *v;
        } else if (a == "--first-layer") {
            o.firstLayer = true;
        } else if (a == "--stroke") {
            const std::string* v = value();
            if (!v || !umbrix::cli::parsePointList(*v, o.stroke)) return "--stroke needs X,Y:X,Y...";
        } else if (a == "--radius") {
            if (!number(o.radius, 1e-3, 1e5)) return "--radius needs a positive number of pixels";
        } else if (a == "--softness") {
            if (!number(o.softness, 0, 1)) return "--softness needs a number 0..1";
        } else if (a == "--opacity") {
            if (!number(o.opacity, 0, 1)) return "--opacity needs a number 0..1";
        } else if (a == "--erase") {
            o.erase = true;
        } else if (a == "--scale") {
            // Read into a temporary optional because o.scale is a plain double with a default;
            // number returns true only after filling s, so the dereference below is sound.
            std::optional<double> s;
            if (!number(s, 1e-6, 1e6)) return "--scale needs a positive number";
            o.scale = *s;
        } else if (a == "--centre") {
            const std::string* v = value();
            Point p;
            if (!v || !umbrix::cli::parsePoint(*v, p)) return "--centre needs X,Y";
            o.centre = p;
        } else if (a == "--tilt") {
            std::optional<double> t;
            if (!number(t, -1e3, 1e3)) return "--tilt needs radians";
            o.tilt = *t;
        } else if (a == "--length") {
            if (!number(o.length, 0, 1e3)) return "--length needs a number from 0";
        } else if (a == "--discard") {
            o.discard = true;
        } else if (a == "--hue-table") {
            if (!number(o.hueTable, 0, 360)) return "--hue-table needs a hue 0..360";
        } else if (a.size() > 1 && a[0] == '-') {
            // The size test lets a lone "-" fall through to the positional arguments.
            return "unknown option '" + a + "'";
        } else {
            o.positional.push_back(a);
        }
    }
    return {};
}

// The mask to work on: --over a gray image, or --size.
std::shared_ptr<QBMask> makeMask(const MaskOptions& o, std::string& error) {
    // Both sources end in the same first-layer step. A null result comes with error filled, and
    // with --over the reason from readMaskImage gets the file name put before it.
    std::shared_ptr<QBMask> mask;
    if (!o.over.empty()) {
        mask = umbrix::cli::readMaskImage(o.over, error);
        if (!mask) error = "cannot read '" + o.over + "': " + error;
    } else {
        mask = QBMask::create({double(o.width), double(o.height)});
        if (!mask) error = "no memory for a mask of that size";
    }
    if (mask && o.firstLayer) mask->setFirstLayerMode(true);
    return mask;
}

// Radius, softness and opacity are passed on only when given, while the erase mode is set every
// time. It must run before the stroke it is meant to shape.
void applyBrushOptions(QBMask& mask, const MaskOptions& o) {
    if (o.radius) mask.setBrushRadius(*o.radius);
    if (o.softness) mask.setSoftness(*o.softness);
    if (o.opacity) mask.setOpacity(*o.opacity);
    mask.setEraseMode(o.erase);
}

// One stroke through the points, as the canvas makes it, waited for.
void paintStroke(QBMask& mask, const MaskOptions& o) {
    // All points go into one group, each with the same scale.
    mask.beginGrouping();
    for (const Point& p : o.stroke) mask.updateAtRelativePoint(p, o.scale, 1.0);
    // The empty block does no work; running it synchronously is the wait, so that updates queued
    // on the processing queue are done before the group is closed and the mask is read.
    runSynchronouslyOnImageProcessingQueue([] {});
    mask.endGrouping();
}

// Shared last step of the three commands: turns the result of writeMaskImage into the exit code, 0
// or that of failure, with the command name leading the message.
int write(const std::string& command, const std::string& path, const QBMask& mask) {
    std::string error;
    if (!umbrix::cli::writeMaskImage(path, mask, error))
        return failure(command + ": cannot write '" + path + "': " + error);
    return 0;
}

// Checks the arguments, then makes the mask, paints, drains the main queue and writes, in that
// order. Nothing is created before the arguments have passed.
int runPaint(const std::vector<std::string>& args) {
    MaskOptions o;
    if (std::string e = parse(args, o); !e.empty()) return usageError("mask paint: " + e);
    // The last test wants exactly one of --size and --over. With only --size 64x48 it compares
    // true with false and passes; with neither it compares true with true, with both false with
    // false, and either is refused.
    if (o.positional.size() != 1 || o.stroke.empty() || (o.over.empty() == (o.width == 0)))
        return usageError("mask paint: expected (--size WxH | --over MASK) --stroke X,Y:... OUT");
    // The queue is declared before the scope that installs it and before the mask, so destruction
    // runs the other way round: mask, scope, queue. Keep this order, or the mask could outlive the
    // queue it posts to.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    std::string error;
    auto mask = makeMask(o, error);
    // With --over a missing mask is reported as a usage error; with --size it can only be a lack
    // of memory and counts as a failure.
    if (!mask) return o.over.empty() ? failure("mask paint: " + error) : usageError("mask paint: " + error);
    applyBrushOptions(*mask, o);
    paintStroke(*mask, o);
    // Runs what the mask posted to the main queue while painting, before the mask is written.
    main.runOnce();
    return write("mask paint", o.positional[0], *mask);
}

int runGradient(const std::vector<std::string>& args) {
    MaskOptions o;
    if (std::string e = parse(args, o); !e.empty()) return usageError("mask gradient: " + e);
    // Centre and length have no default and must be given; the tilt may be left out and is then 0.
    // A length of 0 is accepted by the parser.
    if (o.positional.size() != 1 || !o.centre || !o.length || (o.over.empty() == (o.width == 0)))
        return usageError("mask gradient: expected (--size WxH | --over MASK) --centre X,Y --tilt RAD --length L OUT");
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    std::string error;
    auto mask = makeMask(o, error);
    if (!mask) return o.over.empty() ? failure("mask gradient: " + error) : usageError("mask gradient: " + error);
    // The opacity goes straight into the call, 1.0 when absent, because applyBrushOptions is not
    // used for gradients.
    mask->generateGradientAtRelativePoint(*o.centre, o.tilt, *o.length, o.opacity.value_or(1.0));
    // The generated gradient is pending until one of these two calls settles it, so the output
    // shows either the mask with the gradient or the mask after it was dropped.
    if (o.discard)
        mask->discardGradient();
    else
        mask->applyGradient();
    main.runOnce();
    return write("mask gradient", o.positional[0], *mask);
}

int runSmart(const std::vector<std::string>& args) {
    MaskOptions o;
    if (std::string e = parse(args, o); !e.empty()) return usageError("mask smart: " + e);
    // The table mode returns before any queue, photo or mask is made. It needs the smart brush
    // initialised first, then one update for the single hue.
    if (o.hueTable) {
        if (!o.positional.empty()) return usageError("mask smart: --hue-table takes no files");
        initializeSmartBrush();
        // Starts at zero, so the loop below can skip each entry that got no weight.
        std::vector<float> table(MAX_ANGLE, 0.0f);
        float hue = static_cast<float>(*o.hueTable);
        // The parser accepts 360 itself, and the cast can round up to it: 359.999999 becomes
        // 360.0f. Testing the float after the cast catches both, and a hue at or past MAX_ANGLE
        // wraps to 0.
        if (hue >= float(MAX_ANGLE)) hue = 0.0f;
        updateSmartBrush({table.data(), &hue, 1});
        for (int i = 0; i < MAX_ANGLE; ++i)
            if (table[std::size_t(i)] != 0.0f) std::printf("%d %.4f\n", i, double(table[std::size_t(i)]));
        return 0;
    }
    // The mask takes its size from the photo, so --size and --over are not consulted here.
    if (o.positional.size() != 2 || o.stroke.empty())
        return usageError("mask smart: expected PHOTO --stroke X,Y:... OUT, or --hue-table HUE");
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto image = QBImage::imageWithPath(o.positional[0]);
    if (!image || !image->hasData()) return usageError("mask smart: cannot open '" + o.positional[0] + "'");
    auto mask = QBMask::create({double(image->imageWidth()), double(image->imageHeight())});
    if (!mask) return failure("mask smart: no memory for a mask of that size");
    if (o.firstLayer) mask->setFirstLayerMode(true);
    // The photo must be in place before the stroke, since the smart brush compares the hues in it.
    mask->setOriginalImage(image);
    mask->setSmartMode(true);
    applyBrushOptions(*mask, o);
    paintStroke(*mask, o);
    main.runOnce();
    return write("mask smart", o.positional[1], *mask);
}

// The three registrars are built during static initialisation, so no call to them appears here.
// Their usage texts repeat the options each runner reads; change both together.
umbrix::cli::CliRegistrar paintRegistrar(
    {"mask paint",
     "(--size WxH | --over MASK) [--first-layer] --stroke X,Y:X,Y... [--radius R] [--softness S] [--opacity O] "
     "[--erase] [--scale K] OUT",
     "Paints one brush stroke (points relative, y from the bottom) into a mask and writes it as a gray image.",
     runPaint});
umbrix::cli::CliRegistrar gradientRegistrar(
    {"mask gradient",
     "(--size WxH | --over MASK) [--first-layer] --centre X,Y --tilt RAD --length L [--opacity O] [--discard] OUT",
     "Draws a linear gradient into a mask (applied, or dropped with --discard) and writes it as a gray image.",
     runGradient});
umbrix::cli::CliRegistrar smartRegistrar(
    {"mask smart", "PHOTO --stroke X,Y:X,Y... [--radius R] [--softness S] [--opacity O] [--erase] OUT | --hue-table HUE",
     "Paints a smart-brush stroke over a photo's mask (only hues like the one under the brush), or prints the "
     "hue weights picked for HUE.",
     runSmart});

}  // namespace
