// umbrix-cli kernel blur: run one of the blur kernels over an image file.
//
//   umbrix-cli kernel blur --kind fast|gauss|fastgauss|box8 --radius R IN OUT
//
// One-channel images (and gray + alpha) are blurred as a float plane, others
// as an A,R,G,B float image (alpha 1 unless the file has one):
//   fast       PXFX_FastBlurPlanarF / PXFX_FastBlurARGBFFFF, radius R (integer >= 0)
//   gauss      PXFX_GaussianBlurF / PXFX_GaussianBlurARGBFFFF, sigma R (> 0)
//   fastgauss  PXFX_FastGaussianBlurPlanarF on each colour plane, radius R
//   box8       PXFX_BoxBlur_ARGBFFFF, radius R (integer)
// OUT keeps IN's channels; it is written as float for float formats (.exr,
// .hdr, .pfm), else with IN's 8 or 16 bits where the format holds them.
#include "CliRegistry.h"
#include "KernelPicture.h"

#include "imaging/kernels/Blurs.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace umbrix::kernels;
using umbrix::cli::KernelPicture;
using umbrix::cli::failure;
using umbrix::cli::usageError;

enum class Kind { Fast, Gauss, FastGauss, Box8 };

// One channel of the interleaved samples as a plane, and back.
std::vector<float> channelPlane(const KernelPicture& p, int c) {
    std::vector<float> plane(std::size_t(p.width) * std::size_t(p.height));
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = p.samples[i * std::size_t(p.channels) + std::size_t(c)];
    return plane;
}
void setChannel(umbrix::cli::KernelPicture& p, int c, const std::vector<float>& plane) {
    for (std::size_t i = 0; i < plane.size(); ++i) p.samples[i * std::size_t(p.channels) + std::size_t(c)] = plane[i];
}

void blurPicture(umbrix::cli::KernelPicture& p, Kind kind, int radius, float sigma) {
    const int w = p.width, h = p.height;
    const int colourChannels = p.channels >= 3 ? 3 : 1;
    if (kind == Kind::FastGauss || (colourChannels == 1 && kind != Kind::Box8)) {
        for (int c = 0; c < colourChannels; ++c) {
            std::vector<float> plane = channelPlane(p, c);
            std::vector<float> out(plane.size());
            PlaneF dst(out.data(), w, h);
            ConstPlaneF src(plane.data(), w, h);
            switch (kind) {
                case Kind::Fast: PXFX_FastBlurPlanarF(dst, src, radius); break;
                case Kind::Gauss: PXFX_GaussianBlurF(dst, src, sigma); break;
                default: PXFX_FastGaussianBlurPlanarF(dst, src, radius); break;
            }
            setChannel(p, c, out);
        }
        return;
    }
    const std::vector<float> argb = p.toARGB();
    std::vector<float> out(argb.size());
    ImageARGBF dst(out.data(), w, h);
    ConstImageARGBF src(argb.data(), w, h);
    switch (kind) {
        case Kind::Fast: PXFX_FastBlurARGBFFFF(dst, src, uint32_t(radius)); break;
        case Kind::Gauss: PXFX_GaussianBlurARGBFFFF(dst, src, sigma); break;
        default: PXFX_BoxBlur_ARGBFFFF(dst, src, radius); break;
    }
    // The blurs also run over alpha; a file without alpha keeps none.
    p.fromARGB(out);
}

int run(const std::vector<std::string>& args) {
    std::string kindText, radiusText;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--kind" || a == "--radius") {
            if (i + 1 >= args.size()) return usageError(a + " needs a value");
            (a == "--kind" ? kindText : radiusText) = args[++i];
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            return usageError("unknown option " + a);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) return usageError("kernel blur needs IN and OUT");
    if (kindText.empty() || radiusText.empty()) return usageError("kernel blur needs --kind and --radius");

    Kind kind;
    if (kindText == "fast") kind = Kind::Fast;
    else if (kindText == "gauss") kind = Kind::Gauss;
    else if (kindText == "fastgauss") kind = Kind::FastGauss;
    else if (kindText == "box8") kind = Kind::Box8;
    else return usageError("unknown blur kind '" + kindText + "' (fast, gauss, fastgauss, box8)");

    int radius = 0;
    float sigma = 0.0f;
    if (kind == Kind::Gauss) {
        char* end = nullptr;
        const double v = std::strtod(radiusText.c_str(), &end);
        if (end == radiusText.c_str() || *end != '\0' || !(v > 0.0) || v > 1000.0)
            return usageError("--radius for gauss is a sigma in (0, 1000], got '" + radiusText + "'");
        sigma = float(v);
    } else {
        const auto [ptr, ec] = std::from_chars(radiusText.data(), radiusText.data() + radiusText.size(), radius);
        if (ec != std::errc() || ptr != radiusText.data() + radiusText.size() || radius < 0 || radius > 100000)
            return usageError("--radius must be an integer in 0..100000, got '" + radiusText + "'");
    }

    KernelPicture picture;
    std::string error;
    if (!readKernelPicture(paths[0], picture, error)) return usageError(error);
    blurPicture(picture, kind, radius, sigma);
    if (!writeKernelPicture(paths[1], picture, error)) return failure(error);
    return 0;
}

umbrix::cli::CliRegistrar registrar({"kernel blur", "--kind fast|gauss|fastgauss|box8 --radius R IN OUT",
                                     "Blurs an image with one of the blur kernels.", run});

}  // namespace
