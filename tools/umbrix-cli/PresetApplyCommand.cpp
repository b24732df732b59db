// umbrix-cli preset apply: a photo rendered with one preset, as the preset
// browser applies it (see QBPresetRenderer).
//
//   preset apply (FILE.qbp | NAME) PHOTO OUT [--id PRESETID] [--amount 0..100]
//                [--depth 8|16] [--quality Q] [--compression C] [--png-level L]
//
// NAME is looked up in the preset catalogue (built-in groups, favourites,
// the user's presets): with --id the preset of that name and presetID, else
// the first of that name. The amount (default: the preset's, 100) becomes the
// layer's opacity. Unknown presets and bad arguments exit 2.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CliRegistry.h"
#include "PresetPictureFile.h"
#include "RenderOutputOptions.h"
#include "imaging/ImageProperties.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "presets/QBPresetManager.h"
#include "presets/QBPresetRenderer.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// What the command line gave, filled by parse and read by findPreset and run. An option that was
// not given stays unset, so "not given" differs from an empty presetID or an amount of 0.
struct Options {
    // In order: the preset file or name, PHOTO, OUT. After parse has accepted the arguments there
    // are exactly three, so the others index them without a test.
    std::vector<std::string> positional;
    std::optional<std::string> presetID;
    // Already checked to be 0 ... 100. Unset, it is passed on unset, and the preset's own amount
    // applies.
    std::optional<double> amount;
    umbrix::cli::OutputOptions output;
};

// Fills `o` from the arguments; options and positional arguments may be mixed. Answers -1 to go
// on, or the exit code once the error is reported, so callers test for code >= 0.
int parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--id" || a == "--amount") {
            if (i + 1 >= args.size()) return usageError("preset apply: " + a + " needs a value");
            // The next argument is the value whatever it looks like: "--amount -5" reaches the
            // range test below and is not taken for an unknown option.
            const std::string& v = args[++i];
            if (a == "--id") {
                o.presetID = v;
                continue;
            }
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // The whole text must be a number: for "50%" strtod stops at the "%" and the value is
            // refused. Empty text needs its own test, because strtod then stops at the terminator
            // just as it does after a full number. The finite test catches "nan", which passes
            // both range comparisons.
            if (v.empty() || *end != '\0' || !std::isfinite(d) || d < 0 || d > 100)
                return usageError("preset apply: --amount expects 0 ... 100, got '" + v + "'");
            o.amount = d;
        } else if (a == "--chart") {
            // Refused before the shared output options are tried, with the same message as an
            // unknown option.
            return usageError("preset apply: unknown option '" + a + "'");
        } else if (const int taken = umbrix::cli::takeOutputOption(args, i, o.output); taken != 0) {
            // 0 above means the argument is no output option and the next branch looks at it; 2
            // means its value was refused, which ends the command. With other answers the loop
            // goes on.
            if (taken == 2) return 2;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is one character long, so it counts as a positional argument.
            return usageError("preset apply: unknown option '" + a + "'");
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.positional.size() != 3) return usageError("preset apply: expected (FILE.qbp | NAME) PHOTO OUT");
    return -1;
}

// The preset of a file, or of the catalogue; null after reporting.
QBPresetRef findPreset(const Options& o) {
    const std::string& which = o.positional[0];
    std::error_code ec;
    // Both tests must hold for the file branch: a name ending in ".qbp" with no such file is still
    // looked up in the catalogue. The error code form makes a failed file test answer false
    // instead of throwing.
    if (std::filesystem::path(which).extension() == ".qbp" && std::filesystem::is_regular_file(which, ec)) {
        QBPresetRef preset = QBPreset::initWithPath(which);
        // usageError's answer is dropped here: both error branches fall through to the null
        // return, which run turns into exit code 2. With a file, --id selects nothing; it only
        // checks that the file holds the expected preset.
        if (!preset) usageError("preset apply: '" + which + "' is not a readable preset");
        else if (o.presetID && preset->presetID() != *o.presetID)
            usageError("preset apply: '" + which + "' has the presetID " + preset->presetID() + ", not " + *o.presetID);
        else return preset;
        return nullptr;
    }
    const QBPresetManager& manager = QBPresetManager::sharedManager();
    QBPresetRef preset = o.presetID ? manager.presetWithName(which, *o.presetID) : manager.presetWithName(which);
    if (!preset)
        usageError("preset apply: no preset named '" + which + "'" +
                   (o.presetID ? " with the presetID " + *o.presetID : std::string()));
    return preset;
}

int run(const std::vector<std::string>& args) {
    Options o;
    if (int code = parse(args, o); code >= 0) return code;
    const std::string &in = o.positional[1], &out = o.positional[2];
    // Checked before anything is loaded, so an output that cannot be used is refused without
    // rendering a full-size photo first.
    if (int code = umbrix::cli::checkOutput(in, out, o.output); code >= 0) return code;

    // In place before the preset is looked up, and kept until run returns. `installed` is declared
    // after `main` and so is destroyed first, while the queue it refers to still exists.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    const QBPresetRef preset = findPreset(o);
    if (!preset) return 2;

    // Declared outside the try block because it is written after it; the handle to the photo
    // itself is dropped when the block ends.
    std::shared_ptr<QBImage> result;
    int inputDepth = 8;
    try {
        const auto photo = QBImage::imageWithPath(in);
        // An image object without pixel data counts as a failed load too. The loader's reason is
        // added only when there is one.
        if (!photo || !photo->hasData()) {
            const std::string why = QBImage::lastLoadError();
            return usageError("preset apply: cannot open '" + in + "'" + (why.empty() ? std::string() : ": " + why));
        }
        inputDepth = int(photo->exportDepth());
        result = QBPresetRenderer::render(photo, preset, o.amount);
    } catch (const std::bad_alloc&) {
        return failure("preset apply: out of memory");
    }
    // Runs what loading and rendering left on the main queue; no event loop does so in this tool.
    // It comes before the null test, so it also happens when nothing was rendered.
    main.runOnce();
    if (!result) return failure("preset apply: nothing was rendered");
    // Uses the depth asked for, the photo's own depth and the output name; the photo's depth had
    // to be noted while the photo was still at hand.
    const int depth = umbrix::cli::outputDepth(o.output, inputDepth, out);
    if (int code = umbrix::cli::writePresetPicture(*result, out, depth, "preset apply", o.output.write,
                                                      result->imageProperties().get());
        code >= 0)
        return code;
    // Printed only after the file is written. The name and presetID go to standard output for
    // scripts, the progress note to standard error, so the two can be separated.
    std::cout << preset->name() << "\t" << preset->presetID() << "\n";
    std::cerr << "umbrix-cli: preset apply: wrote " << out << " (" << result->imageWidth() << " x "
              << result->imageHeight() << ", " << depth << " bits a channel)\n";
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"preset apply",
     "(FILE.qbp | NAME) PHOTO OUT [--id PRESETID] [--amount 0..100] [--depth 8|16] [--quality 1..100] "
     "[--compression none|zip|lzw] [--png-level 0..9]",
     "Renders PHOTO at full size with a preset (a file, or a preset of the catalogue by name and, with --id, "
     "presetID) as the preset browser applies it, the amount (default 100) as the layer's opacity; prints the "
     "preset's name and presetID.",
     run});

}  // namespace
