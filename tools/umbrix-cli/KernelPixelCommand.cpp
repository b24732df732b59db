// umbrix-cli kernel edges|unsharp|shadows|highlights|histeq|clarity|vignette|
// detail|focus|binarize: run one of the per-pixel kernels over an image file.
//
// Kernels on a float plane (edges, binarize) and the 8-bit equaliser work on
// the luma 0.299 R + 0.587 G + 0.114 B and write it to every colour channel;
// the others work on A,R,G,B pixels. OUT is written like `kernel blur`'s.
#include "CliRegistry.h"
#include "KernelPicture.h"

#include "imaging/kernels/DetailEnhancement.h"
#include "imaging/kernels/EdgeMasks.h"
#include "imaging/kernels/HistEq.h"
#include "imaging/kernels/PixelKernels.h"
#include "imaging/numeric/CLAHE.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace umbrix::kernels;
using umbrix::cli::KernelPicture;
using umbrix::cli::failure;
using umbrix::cli::usageError;

// A numeric option --name VALUE within lo..hi (integers when `integer`), or a
// flag --name without a value.
struct Option {
    // Stored without the leading dashes, which parse adds when comparing and usageOf when
    // printing.
    std::string name;
    double value;
    // NaN in lo marks an option that takes a word; see kNoNumber.
    double lo;
    double hi;
    bool integer = false;
    bool flag = false;
    std::string text;  // a value that is not a number (--regions AxB, --form)
};

// The options of one command with their current values: defaults at first, overwritten by parse.
// Lookups scan the list, which is short.
struct Options {
    std::vector<Option> list;
    // An unknown name quietly gives 0, so the names used in the work functions must match those in
    // the command's list exactly.
    double operator[](const std::string& name) const {
        for (const Option& o : list)
            if (o.name == name) return o.value;
        return 0.0;
    }
    std::string text(const std::string& name) const {
        for (const Option& o : list)
            if (o.name == name) return o.text;
        return {};
    }
};

// Parses args into options and the two paths; returns 0 or the usage error's
// exit code.
int parse(const std::string& command, const std::vector<std::string>& args, Options& options,
          std::vector<std::string>& paths) {
    // Options and paths may be mixed in any order. A repeated option overwrites its earlier value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only arguments with two dashes and a name count as options; a bare "--" or a single-dash
        // argument such as "-x" is taken as a path.
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            // Points into options.list, which is not resized during parsing, so the pointer stays
            // valid.
            Option* option = nullptr;
            for (Option& o : options.list)
                if ("--" + o.name == a) option = &o;
            if (!option) return usageError("kernel " + command + ": unknown option " + a);
            // Flags are handled before the check for a following argument, so a flag may come last
            // and never swallows a path.
            if (option->flag) {
                option->value = 1.0;
                continue;
            }
            if (i + 1 >= args.size()) return usageError(a + " needs a value");
            // The next argument is taken whatever it looks like, which lets "--amount -0.5" work.
            const std::string& v = args[++i];
            // Words are stored unchecked; the work functions validate them. The NaN test still
            // recognises a word option after its text has been set to an empty string.
            if (!option->text.empty() || std::isnan(option->lo)) {
                option->text = v;
                continue;
            }
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // Refuses text that is not entirely a number, non-finite values, values outside the
            // inclusive range, and fractions for integer options. For "--radius 2.5" the floor is
            // 2, so it is refused, while "2.0" passes.
            if (end == v.c_str() || *end != '\0' || !std::isfinite(d) || d < option->lo || d > option->hi ||
                (option->integer && d != std::floor(d))) {
                std::ostringstream m;
                m << a << " must be " << (option->integer ? "an integer" : "a number") << " in " << option->lo
                  << ".." << option->hi << ", got '" << v << "'";
                return usageError(m.str());
            }
            option->value = d;
        } else {
            paths.push_back(a);
        }
    }
    // The path count can be judged only after all options have taken their values.
    if (paths.size() != 2) return usageError("kernel " + command + " needs IN and OUT");
    return 0;
}

// Alpha plays no part in the luma. The result has one value per four input floats.
std::vector<float> lumaPlane(const std::vector<float>& argb) {
    std::vector<float> g(argb.size() / 4);
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = 0.299f * argb[4 * i + kLaneR] + 0.587f * argb[4 * i + kLaneG] + 0.114f * argb[4 * i + kLaneB];
    return g;
}

using Work = int (*)(const Options&, KernelPicture&);

// The options come in by value, so parsing changes a private copy and the registered defaults
// survive. The steps run in the order parse, read, work, write, and any nonzero code ends the run;
// a work function that refuses its settings therefore leaves the output path untouched.
int runKernel(const std::string& command, Options options, Work work, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    if (int code = parse(command, args, options, paths)) return code;
    KernelPicture picture;
    std::string error;
    if (!umbrix::cli::readKernelPicture(paths[0], picture, error)) return usageError(error);
    if (int code = work(options, picture)) return code;
    if (!umbrix::cli::writeKernelPicture(paths[1], picture, error)) return failure(error);
    return 0;
}

// Runs f(destination, source) over the picture's A,R,G,B pixels.
template <typename F>
void onARGB(KernelPicture& p, F&& f) {
    // Source and destination are separate buffers, so a kernel never reads pixels it has already
    // written. The views only refer to these vectors, which stay alive until f has returned and
    // the result is copied back.
    const std::vector<float> in = p.toARGB();
    std::vector<float> out(in.size());
    f(ImageARGBF(out.data(), p.width, p.height), ConstImageARGBF(in.data(), p.width, p.height));
    p.fromARGB(out);
}

// Serves as a marker because NaN cannot be a real limit; it must be tested with isnan, as NaN
// compares unequal even to itself.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// These helpers fill Option by position, so the order of its fields must not change without
// changing them too.
Option num(const char* name, double value, double lo, double hi) { return Option{name, value, lo, hi, false, false, {}}; }
Option integer(const char* name, double value, double lo, double hi) { return Option{name, value, lo, hi, true, false, {}}; }
// Off by default; parse turns the value into 1 when the flag is present.
Option flag(const char* name) { return Option{name, 0.0, 0.0, 1.0, true, true, {}}; }
Option word(const char* name, const char* value) { return Option{name, 0.0, kNoNumber, kNoNumber, false, false, value}; }

// Builds the help text from the option list, so limits and defaults are stated once. An amount of
// 0.65 within -1..2 becomes "[--amount -1..2 (0.65)]"; a word shows its default in place of a
// range, and a flag shows just its name.
std::string usageOf(const Options& options) {
    std::ostringstream u;
    for (const Option& o : options.list) {
        u << "[--" << o.name;
        if (o.flag) {
            u << "] ";
            continue;
        }
        if (std::isnan(o.lo)) u << " " << o.text << "] ";
        else u << " " << o.lo << ".." << o.hi << " (" << o.value << ")] ";
    }
    u << "IN OUT";
    return u.str();
}

// Work is a plain function pointer, so the lambdas in the table cannot capture anything; whatever
// they need comes through the options and the picture.
struct Command {
    const char* name;
    const char* summary;
    Options options;
    Work work;
};

// Builds the command table afresh and returns it by value; the registration at the end of the file
// walks through it once.
std::vector<Command> commands() {
    std::vector<Command> c;
    c.push_back({"edges", "Edge mask of the luma (the details effect's at 0.65); --form argb|cross for the others.",
                 {{num("amount", 0.65, -1, 2), word("form", "plane")}},
                 [](const Options& o, KernelPicture& p) {
                     // The form picks one of three kernels. An unknown form returns before the
                     // picture is changed, and the nonzero code keeps the file from being written.
                     const std::string form = o.text("form");
                     const float amount = float(o["amount"]);
                     if (form == "plane") {
                         std::vector<float> g = lumaPlane(p.toARGB());
                         // The same buffer is passed as source and destination, so this kernel
                         // runs in place.
                         PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(g.data(), p.width, p.height),
                                                   PlaneF(g.data(), p.width, p.height), amount);
                         p.setGray(g);
                     } else if (form == "argb") {
                         // This kernel takes its source first, unlike the other A, R, G, B kernels
                         // used here, which is why s and d are swapped.
                         onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) { PXFX_MakeEdgesMaskARGBFFFF(s, d, amount); });
                     } else if (form == "cross") {
                         // The cross form has no amount parameter, so --amount has no effect on
                         // it.
                         onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) { PXFX_EdgesARGBFFFF(d, s); });
                     } else {
                         return usageError("--form is plane, argb or cross, got '" + form + "'");
                     }
                     return 0;
                 }});
    c.push_back({"unsharp", "Unsharp mask (float box blur, or --form 8bit for the 8-bit box blur).",
                 {{integer("radius", 5, 0, 10000), num("amount", 1, -10, 10),
                   word("form", "float")}},
                 [](const Options& o, KernelPicture& p) {
                     const std::string form = o.text("form");
                     // Checked outside onARGB because its callback cannot return an exit code.
                     if (form != "float" && form != "8bit") return usageError("--form is float or 8bit");
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         // Both variants get the same radius and amount; the form decides only
                         // which function runs.
                         if (form == "float") PXFX_UnsharpMaskF(d, s, int32_t(o["radius"]), float(o["amount"]));
                         else PXFX_UnsharpMaskF_2(d, s, int32_t(o["radius"]), float(o["amount"]));
                     });
                     return 0;
                 }});
    c.push_back({"shadows", "Lifts (or, with a negative amount, deepens) the shadows.",
                 {{num("amount", 0.5, -1, 1), num("size", 0.5, 0, 4)}},
                 [](const Options& o, KernelPicture& p) {
                     // onARGB supplies the destination first and the source second, and the
                     // lambda's parameters follow that order.
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         PXFX_LightenShadowsF(d, s, float(o["amount"]), float(o["size"]));
                     });
                     return 0;
                 }});
    c.push_back({"highlights", "Rolls the highlights over (amount > 0) or darkens them (< 0).",
                 {{num("amount", 0.5, -1, 1), num("size", 0.5, 0, 4)}},
                 [](const Options& o, KernelPicture& p) {
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         PXFX_DarkenHighlightsF(d, s, nullptr, float(o["amount"]), float(o["size"]));
                     });
                     return 0;
                 }});
    c.push_back({"histeq", "Contrast-limited adaptive histogram equalisation of the luma, in 8 bits or (--bits 12) on 12-bit values in 16-bit pixels; --max -1 is the full range.",
                 {{word("regions", "8x8"), num("clip", 3, -1000, 1000),
                   integer("bins", 256, 0, 65536), integer("min", 0, 0, 4095), integer("max", -1, -1, 4095),
                   integer("bits", 8, 8, 12)}},
                 [](const Options& o, KernelPicture& p) {
                     // The extra %c catches trailing text: "8x8" converts two items and passes,
                     // "8x8z" converts three and "8" only one, and both are refused.
                     unsigned rx = 0, ry = 0;
                     char tail = 0;
                     if (std::sscanf(o.text("regions").c_str(), "%ux%u%c", &rx, &ry, &tail) != 2)
                         return usageError("--regions is XxY, got '" + o.text("regions") + "'");
                     const int bits = int(o["bits"]);
                     // The option's range 8..12 also lets 9, 10 and 11 through parse, so they are
                     // turned away here.
                     if (bits != 8 && bits != 12) return usageError("--bits is 8 or 12");
                     // The largest region count per direction depends on the bit depth: 640 for 8
                     // bits and 16 for 12 bits.
                     const unsigned limit = bits == 8 ? 640 : 16;
                     if (rx < 1 || ry < 1 || rx > limit || ry > limit)
                         return usageError("--regions takes 1.." + std::to_string(limit) + " regions each way");
                     // The top level of the chosen depth. It scales the luma up to integers and
                     // back down again, so both conversions must use the same value.
                     const uint32_t full = bits == 8 ? 255 : 4095;
                     const uint32_t lo = uint32_t(o["min"]);
                     // The default of -1 stands for the top level, which is not known until --bits
                     // has been read.
                     const uint32_t hi = o["max"] < 0 ? full : uint32_t(o["max"]);
                     // The equaliser needs sizes that the regions divide: the
                     // luma is padded by repeating its last column and row up to
                     // the next multiples, and cropped back afterwards.
                     const std::vector<float> g = lumaPlane(p.toARGB());
                     // Rounds up to a multiple of the region count: a width of 1003 with 8 regions
                     // gives (1003 + 7) / 8 = 126, times 8 = 1008. A width that already divides
                     // evenly stays as it is.
                     const int pw = int((unsigned(p.width) + rx - 1) / rx * rx);
                     const int ph = int((unsigned(p.height) + ry - 1) / ry * ry);
                     std::vector<uint16_t> levels(std::size_t(pw) * std::size_t(ph));
                     for (int y = 0; y < ph; ++y)
                         for (int x = 0; x < pw; ++x) {
                             // Clamping the coordinates repeats the last column and row in the
                             // padding: with a width of 1003, columns 1003 to 1007 all read column
                             // 1002.
                             const float v = g[std::size_t(std::min(y, p.height - 1)) * std::size_t(p.width) +
                                               std::size_t(std::min(x, p.width - 1))];
                             // fmax returns the other operand for NaN, so NaN becomes level 0.
                             // Clamping comes before the scaling so that the rounded result stays
                             // within 0..full; 0.5 in 8 bits gives 127.5, stored as 128.
                             levels[std::size_t(y) * std::size_t(pw) + std::size_t(x)] =
                                 uint16_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * float(full)));
                         }
                     int status = 0;
                     if (bits == 8) {
                         // Narrowing to bytes loses nothing, because the levels were scaled to at
                         // most 255 in this case.
                         std::vector<uint8_t> bytes(levels.begin(), levels.end());
                         status = PXFX_HistEq(Plane8(bytes.data(), pw, ph), lo, hi, rx, ry, uint32_t(o["bins"]),
                                              float(o["clip"]));
                         // The bytes go back into levels so that both depths share the cropping
                         // code below.
                         std::copy(bytes.begin(), bytes.end(), levels.begin());
                     } else {
                         // Works directly on the 16-bit levels, so nothing has to be copied back.
                         status = CLAHE(levels.data(), uint32_t(pw), uint32_t(ph), uint16_t(lo), uint16_t(hi), rx, ry,
                                        uint32_t(o["bins"]), float(o["clip"]));
                     }
                     // The equaliser checks its settings itself and leaves the
                     // picture alone when it refuses them: say so, write nothing.
                     if (status == -6) return usageError("histeq: --min must be below --max");
                     if (status == -7) return usageError("histeq: --regions needs at least 2 regions each way");
                     // Lack of memory is reported as a failure, whereas the other codes concern
                     // the settings and count as usage errors.
                     if (status == -8) return failure("histeq: no memory for the histograms");
                     if (status != 0)
                         return usageError("histeq: the equaliser refused these settings (code " +
                                           std::to_string(status) + ")");
                     // Only the original width and height are copied out of the padded rows.
                     // Reading steps by pw and writing by p.width; mixing them up would skew the
                     // picture. Dividing by full brings the levels back to 0..1, so 128 in 8 bits
                     // becomes about 0.502.
                     std::vector<float> out(g.size());
                     for (int y = 0; y < p.height; ++y)
                         for (int x = 0; x < p.width; ++x)
                             out[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                                 float(levels[std::size_t(y) * std::size_t(pw) + std::size_t(x)]) / float(full);
                     // Every colour channel receives the equalised luma, so a colour input comes
                     // out gray, with its alpha kept.
                     p.setGray(out);
                     return 0;
                 }});
    c.push_back({"clarity", "Mid-range local contrast through 8 bits.", {{num("amount", 1, 0, 1)}},
                 [](const Options& o, KernelPicture& p) {
                     // The result passes through onARGB, so the file's channel layout is kept.
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) { PXFX_ClarityF(d, s, float(o["amount"])); });
                     return 0;
                 }});
    c.push_back({"vignette", "Rounded-rectangle vignette towards white (amount > 0) or black (< 0).",
                 {{num("amount", -0.6, -1, 1), num("size", 0.3, 0, 4), num("round", 0.5, -1, 1), num("feather", 0.5, 0, 10)}},
                 [](const Options& o, KernelPicture& p) {
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         // The arguments are passed by position, all as floats; the compiler would
                         // not notice two of them being swapped.
                         PXFX_VignetteF(d, s, float(o["amount"]), float(o["size"]), float(o["round"]),
                                        float(o["feather"]));
                     });
                     return 0;
                 }});
    c.push_back({"detail", "Three-band detail boost from a four-level detail pyramid.",
                 {{num("g0", 1, -10, 10), num("t0", 0.05, 0, 1), num("l0", 0.5, 0, 4), num("g1", 1, -10, 10), num("t1", 0.05, 0, 1),
                   num("l1", 0.5, 0, 4), num("g2", 1, -10, 10), num("t2", 0.05, 0, 1), num("l2", 0.5, 0, 4),
                   num("spatial", 2, 0.1, 64), num("range", 1, 0.01, 10)}},
                 [](const Options& o, KernelPicture& p) {
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         // The nine g, t and l values go in band by band, three for each band,
                         // followed by the two widths shared by all bands.
                         PXFX_DetailEnhancement(d, s, true, float(o["g0"]), float(o["t0"]), float(o["l0"]),
                                                float(o["g1"]), float(o["t1"]), float(o["l1"]), float(o["g2"]),
                                                float(o["t2"]), float(o["l2"]), float(o["spatial"]), float(o["range"]));
                     });
                     return 0;
                 }});
    c.push_back({"focus", "Sharpness mask applied to the red lane.", {{num("threshold", 0.01, -10, 10), num("amount", 0.5, -10, 10)}},
                 [](const Options& o, KernelPicture& p) {
                     onARGB(p, [&](ImageARGBF d, ConstImageARGBF s) {
                         // The fixed 0 is not offered as an option; only the threshold and amount
                         // can be set from the command line.
                         PXFX_FocusMask(d, s, 0.0f, float(o["threshold"]), float(o["amount"]));
                     });
                     return 0;
                 }});
    c.push_back({"binarize", "1 where the luma is below the threshold, else 0 (--invert swaps).",
                 {{num("threshold", 0.5, -10, 10), flag("invert")}},
                 [](const Options& o, KernelPicture& p) {
                     // The luma plane is both input and output, as in the plane form of the edges
                     // command.
                     std::vector<float> g = lumaPlane(p.toARGB());
                     PXFX_Binarization(PlaneF(g.data(), p.width, p.height), ConstPlaneF(g.data(), p.width, p.height),
                                       int32_t(o["invert"]), float(o["threshold"]));
                     p.setGray(g);
                     return 0;
                 }});
    return c;
}

// The lambda runs once, during static initialisation, and the variable exists only to trigger it.
// One loop over the table replaces a registrar object for each command.
const bool registered = [] {
    for (const Command& c : commands()) {
        // The table is a temporary that is gone after the loop, while the callbacks live on in the
        // registry. Name, options and work are therefore copied and captured by value; capturing c
        // by reference would leave the callbacks dangling.
        const std::string name = c.name;
        const Options options = c.options;
        const Work work = c.work;
        // The usage text is made here from the default values, before any parsing can change them.
        // Each callback hands its stored options to runKernel, which copies them again for every
        // run.
        umbrix::cli::CliRegistry::shared().add(
            {"kernel " + name, usageOf(options), c.summary,
             [name, options, work](const std::vector<std::string>& args) { return runKernel(name, options, work, args); }});
    }
    return true;
}();

}  // namespace
