// umbrix-cli kernel bilateral / kernel pyramid: run the edge-preserving
// filters on the gray plane (0.299 R + 0.587 G + 0.114 B) of an image file.
#include "CliRegistry.h"
#include "KernelPicture.h"
#include "imaging/ImageDecoder.h"

#include "imaging/opencl/BilateralFilterGray.h"
#include "imaging/split_image_to_details/dt_bilateral.h"
#include "imaging/split_image_to_details/split_image_to_details.h"
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// Pixel i starts at argb[4 * i], in rows of width pixels without padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> argb;  // interleaved A, R, G, B floats
};

// On failure the result is empty and error holds a message that includes the path; callers need
// not add it.
std::optional<Picture> readPicture(const std::string& path, std::string& error)
{
    std::string why;
    auto in = umbrix::ImageDecoder::openFile(path, &why);
    // The size check comes before the buffer below is allocated, because the allocation trusts the
    // declared width, height and channel count.
    if (!in || !in->checkDeclaredSize(&why)) {
        error = "cannot read '" + path + "': " + why;
        return std::nullopt;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const int nc = spec.nchannels;
    const std::size_t pixels = std::size_t(spec.width) * std::size_t(spec.height);
    // Sized for every channel in the file, since the read below asks for all nc of them; the
    // surplus is dropped when the pixels are repacked.
    std::vector<float> raw(pixels * std::size_t(nc));
    if (!in->readImage(nc, OIIO::TypeDesc::FLOAT, raw.data(), &why)) {
        error = "cannot decode '" + path + "': " + why;
        return std::nullopt;
    }
    Picture p;
    p.width = spec.width;
    p.height = spec.height;
    p.argb.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* s = &raw[i * std::size_t(nc)];
        float* d = &p.argb[i * 4];
        // Alpha is set to opaque whatever the file holds. With one or two channels the first one
        // fills R, G and B, so the second channel of a two-channel file is ignored; from three
        // channels on, the first three are taken.
        d[0] = 1.0f;
        d[1] = s[0];
        d[2] = nc >= 3 ? s[1] : s[0];
        d[3] = nc >= 3 ? s[2] : s[0];
    }
    return p;
}

// The weights add up to 1 (0.299 + 0.587 + 0.114), so a pixel with equal R, G and B keeps its
// value apart from rounding.
std::vector<float> grayPlane(const Picture& p)
{
    std::vector<float> g(std::size_t(p.width) * std::size_t(p.height));
    for (std::size_t i = 0; i < g.size(); ++i) {
        const float* px = &p.argb[i * 4];
        g[i] = 0.299f * px[1] + 0.587f * px[2] + 0.114f * px[3];
    }
    return g;
}

// Writes one gray plane: float for formats that hold floats, 8 bits for
// the 8-bit-only formats, 16 bits otherwise (values clamped).
bool writePlane(const std::string& path, const float* plane, int width, int height, std::string& error)
{
    umbrix::cli::KernelPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = 1;
    // Filtered values deserve more than the input's depth, so 16 bits are requested here; the
    // writer lets the file extension override this for float and 8-bit-only formats.
    picture.format = OIIO::TypeDesc::UINT16;
    picture.samples.assign(plane, plane + std::size_t(width) * std::size_t(height));
    return umbrix::cli::writeKernelPicture(path, picture, error);
}

// Option parsing shared by both commands.
struct Options {
    // A negative width means the option was not given. The parser accepts only values above zero,
    // so a user's value cannot be mistaken for this marker.
    float ss = -1.0f;
    float sr = -1.0f;
    int levels = 4;
    bool grid = false;
    bool gpu = false;
    std::vector<std::string> positional;
};

// The whole text must be a finite number: "2.5px" fails because parsing stops at 'p', and "nan",
// "inf" or an overflowing "1e999" fail the finite test. Value may be changed even when the result
// is false.
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// allowLevels tells the two commands apart: true admits --levels and refuses --gpu, false does the
// reverse. An option refused this way reaches the unknown option branch. Required options and the
// number of paths are left to the callers.
std::optional<Options> parseOptions(const std::vector<std::string>& args, bool allowLevels, std::string& error)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures the loop index by reference and moves it past the number, so the value is not
        // read again as an argument. This also lets a value begin with a minus sign and reach the
        // range check.
        auto value = [&](double& v) {
            if (i + 1 >= args.size() || !parseNumber(args[i + 1], v)) {
                error = a + " needs a number";
                return false;
            }
            ++i;
            return true;
        };
        double v = 0;
        if (a == "--ss") {
            if (!value(v))
                return std::nullopt;
            if (!(v > 0 && v <= 1e6)) {
                error = "--ss must be a positive number of pixels";
                return std::nullopt;
            }
            o.ss = float(v);
        } else if (a == "--sr") {
            if (!value(v))
                return std::nullopt;
            if (!(v > 0 && v <= 1e6)) {
                error = "--sr must be a positive range width";
                return std::nullopt;
            }
            o.sr = float(v);
        } else if (a == "--levels" && allowLevels) {
            if (!value(v))
                return std::nullopt;
            // The cap of 16 also bounds the shift in runPyramid: k is at most 15 there, so the
            // largest factor is 1 << 14 = 16384.
            if (!(v >= 1 && v <= 16 && v == std::floor(v))) {
                error = "--levels must be a whole number from 1 to 16";
                return std::nullopt;
            }
            o.levels = int(v);
        } else if (a == "--grid") {
            o.grid = true;
        } else if (a == "--gpu" && !allowLevels) {
            // A lone "-" is not treated as an option and ends up among the positional arguments.
            o.gpu = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

int runBilateral(const std::vector<std::string>& args)
{
    std::string error;
    const auto o = parseOptions(args, false, error);
    if (!o)
        return usageError("kernel bilateral: " + error);
    // Explicit widths together with --gpu are refused instead of being ignored, since the OpenCL
    // call below takes no widths.
    if (o->gpu && (o->ss >= 0 || o->sr >= 0 || o->grid))
        return usageError("kernel bilateral: --gpu runs the kernel's own widths (no --ss, --sr or --grid)");
    // Both widths are compulsory on the CPU road; there are no defaults as in the pyramid command.
    if (o->positional.size() != 2 || (!o->gpu && (o->ss < 0 || o->sr < 0)))
        return usageError("usage: umbrix-cli kernel bilateral --ss S --sr R [--grid] IN OUT  |  --gpu IN OUT");
    const auto picture = readPicture(o->positional[0], error);
    if (!picture)
        return usageError(error);
    const std::vector<float> gray = grayPlane(*picture);
    std::vector<float> out(gray.size());
    if (o->gpu) {
        // A successful result may still come from the CPU, so the outcome is tested first and the
        // filter that ran is reported afterwards.
        const BilateralFilterResult r = bilateral_filter_gray_cl(gray.data(), out.data(), std::uint32_t(picture->width),
                                                                 std::uint32_t(picture->height));
        if (!r.ok())
            return failure("the OpenCL bilateral filter failed");
        if (r.ran == BilateralFilterResult::Ran::OpenCL)
            std::cout << "ran on OpenCL device: " << r.device << "\n";
        else
            std::cout << "no OpenCL device: the CPU filter ran\n";
    } else if (o->grid)
        dt_bilateral_gray(gray.data(), out.data(), std::uint32_t(picture->width), std::uint32_t(picture->height),
                          o->ss, o->sr);
    else
        truncated_kernel_bf_gray(gray.data(), out.data(), std::uint64_t(picture->width),
                                 std::uint64_t(picture->height), o->ss, o->sr);
    if (!writePlane(o->positional[1], out.data(), picture->width, picture->height, error))
        return failure(error);
    return 0;
}

int runPyramid(const std::vector<std::string>& args)
{
    std::string error;
    const auto o = parseOptions(args, true, error);
    if (!o)
        return usageError("kernel pyramid: " + error);
    if (o->positional.size() != 2)
        return usageError("usage: umbrix-cli kernel pyramid --levels N [--ss S] [--sr R] [--grid] IN OUTDIR");
    const auto picture = readPicture(o->positional[0], error);
    if (!picture)
        return usageError(error);
    const std::filesystem::path dir(o->positional[1]);
    std::error_code ec;
    // The error_code overload reports failure without throwing. An existing directory is not an
    // error, so a run can write into the same directory again.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        return failure("cannot create directory '" + dir.string() + "'");

    // Level k smooths level k - 1 with twice the spatial width of level k - 1.
    const float base = o->ss > 0 ? o->ss : std::max(2.0f, float(std::max(picture->width, picture->height)) / 200.0f);
    // An absent --sr leaves the negative marker in place, which selects 0.1.
    const float range = o->sr > 0 ? o->sr : 0.1f;
    // Both arrays have one entry per level so they can be indexed by level number. Entry 0 keeps
    // its filler of 1, as the loop below starts at level 1.
    std::vector<float> sigmaS(std::size_t(o->levels), 1.0f), sigmaR(std::size_t(o->levels), 1.0f);
    for (int k = 1; k < o->levels; ++k) {
        // Widths double from level to level. A 1000 by 800 image without --ss has a base of max(2,
        // 1000 / 200) = 5, so four levels use 5, 10 and 20 for levels 1 to 3.
        sigmaS[std::size_t(k)] = base * float(1 << (k - 1));
        sigmaR[std::size_t(k)] = range;
    }
    // The pointers start out null so that a level left unset by the split can be recognised below,
    // and so that freeing it does nothing.
    std::vector<float*> levels(std::size_t(o->levels), nullptr);
    // Frees the level planes on every way out of the function, including the early returns in the
    // loop. It refers to the vector itself, so it sees the pointers filled in after its
    // construction. The planes must therefore come from malloc or a matching allocator.
    struct Free {
        std::vector<float*>& l;
        ~Free()
        {
            for (float* p : l)
                std::free(p);
        }
    } release{levels};
    split_color_image_to_gray_details_f(picture->argb.data(), levels.data(), sigmaS.data(), sigmaR.data(),
                                        std::uint64_t(o->levels), std::uint64_t(picture->width),
                                        std::uint64_t(picture->height), o->grid ? 1 : 0);
    // Levels are checked and written in order, so a failure at level 2 leaves the files of levels
    // 0 and 1 in the directory.
    for (int k = 0; k < o->levels; ++k) {
        if (!levels[std::size_t(k)])
            return failure("level " + std::to_string(k) + " could not be computed");
        const std::string path = (dir / ("level" + std::to_string(k) + ".png")).string();
        if (!writePlane(path, levels[std::size_t(k)], picture->width, picture->height, error))
            return failure(error);
        // Level 0 is reported with widths of 0, because its array entries are filler and not
        // smoothing widths.
        std::cout << path << "  spatial " << (k ? sigmaS[std::size_t(k)] : 0.0f) << "  range "
                  << (k ? sigmaR[std::size_t(k)] : 0.0f) << "\n";
    }
    return 0;
}

// Both commands are registered from this file through separate objects, each carrying its own
// entry function.
umbrix::cli::CliRegistrar bilateralRegistrar(
    {"kernel bilateral", "--ss S --sr R [--grid] IN OUT | --gpu IN OUT",
     "Edge-preserving smoothing of the image's gray plane (truncated-kernel bilateral filter, the bilateral "
     "grid with --grid, or the OpenCL filter with its fixed widths with --gpu, the CPU filter when no OpenCL "
     "device is there).",
     runBilateral});

// The defaults quoted in this help text are computed in runPyramid; the two have to be changed
// together.
umbrix::cli::CliRegistrar pyramidRegistrar(
    {"kernel pyramid", "--levels N [--ss S] [--sr R] [--grid] IN OUTDIR",
     "Writes the gray detail pyramid of the image as OUTDIR/level0.png ... (level k smooths level k-1 with "
     "spatial width S * 2^(k-1), range width R; defaults S = max(2, longest side / 200), R = 0.1).",
     runPyramid});

}  // namespace
