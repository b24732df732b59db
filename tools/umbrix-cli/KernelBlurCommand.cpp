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
using umbrix::cli::failure;
using umbrix::cli::usageError;

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    OIIO::TypeDesc format = OIIO::TypeDesc::UINT8;
    std::vector<float> samples;  // interleaved as in the file
};

bool readPicture(const std::string& path, Picture& p, std::string& error) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        error = "cannot read '" + path + "': " + OIIO::geterror();
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1 ||
        spec.width > 65535 || spec.height > 65535) {
        error = "'" + path + "' has no readable image plane";
        return false;
    }
    p.width = spec.width;
    p.height = spec.height;
    p.channels = std::min(spec.nchannels, 4);
    p.format = spec.format;
    p.samples.resize(std::size_t(p.width) * std::size_t(p.height) * std::size_t(p.channels));
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.samples.data())) {
        error = "cannot decode '" + path + "': " + in->geterror();
        return false;
    }
    return true;
}

bool writePicture(const std::string& path, const Picture& p, std::string& error) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        error = "cannot write '" + path + "': " + OIIO::geterror();
        return false;
    }
    const std::size_t n = p.samples.size();
    auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    const bool floatFormat = ext == ".exr" || ext == ".hdr" || ext == ".pfm";
    const bool eightOnly = ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif" || ext == ".webp";
    bool ok = false;
    if (floatFormat) {
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::FLOAT);
        ok = out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, p.samples.data());
    } else if (eightOnly || p.format == OIIO::TypeDesc::UINT8) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t(std::lround(unit(p.samples[i]) * 255.0f));
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::UINT8);
        ok = out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, bytes.data());
    } else {
        std::vector<std::uint16_t> words(n);
        for (std::size_t i = 0; i < n; ++i) words[i] = std::uint16_t(std::lround(unit(p.samples[i]) * 65535.0f));
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::UINT16);
        ok = out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT16, words.data());
    }
    if (!ok) error = "cannot write '" + path + "': " + out->geterror();
    if (!out->close() && ok) {
        error = "cannot finish '" + path + "': " + out->geterror();
        ok = false;
    }
    return ok;
}

enum class Kind { Fast, Gauss, FastGauss, Box8 };

// Interleaved file samples <-> A,R,G,B floats (gray fills R, G and B).
std::vector<float> toARGB(const Picture& p) {
    const std::size_t pixels = std::size_t(p.width) * std::size_t(p.height);
    std::vector<float> argb(pixels * 4);
    const int nc = p.channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* s = &p.samples[i * std::size_t(nc)];
        float* d = &argb[i * 4];
        const bool color = nc >= 3;
        d[kLaneA] = nc == 4 ? s[3] : nc == 2 ? s[1] : 1.0f;
        d[kLaneR] = s[0];
        d[kLaneG] = color ? s[1] : s[0];
        d[kLaneB] = color ? s[2] : s[0];
    }
    return argb;
}

void fromARGB(Picture& p, const std::vector<float>& argb) {
    const std::size_t pixels = std::size_t(p.width) * std::size_t(p.height);
    const int nc = p.channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        float* d = &p.samples[i * std::size_t(nc)];
        const float* s = &argb[i * 4];
        d[0] = s[kLaneR];
        if (nc >= 3) {
            d[1] = s[kLaneG];
            d[2] = s[kLaneB];
        }
        if (nc == 4) d[3] = s[kLaneA];
        if (nc == 2) d[1] = s[kLaneA];
    }
}

// One channel of the interleaved samples as a plane, and back.
std::vector<float> channelPlane(const Picture& p, int c) {
    std::vector<float> plane(std::size_t(p.width) * std::size_t(p.height));
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = p.samples[i * std::size_t(p.channels) + std::size_t(c)];
    return plane;
}
void setChannel(Picture& p, int c, const std::vector<float>& plane) {
    for (std::size_t i = 0; i < plane.size(); ++i) p.samples[i * std::size_t(p.channels) + std::size_t(c)] = plane[i];
}

void blurPicture(Picture& p, Kind kind, int radius, float sigma) {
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
    const std::vector<float> argb = toARGB(p);
    std::vector<float> out(argb.size());
    ImageARGBF dst(out.data(), w, h);
    ConstImageARGBF src(argb.data(), w, h);
    switch (kind) {
        case Kind::Fast: PXFX_FastBlurARGBFFFF(dst, src, uint32_t(radius)); break;
        case Kind::Gauss: PXFX_GaussianBlurARGBFFFF(dst, src, sigma); break;
        default: PXFX_BoxBlur_ARGBFFFF(dst, src, radius); break;
    }
    // The blurs also run over alpha; a file without alpha keeps none.
    fromARGB(p, out);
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

    Picture picture;
    std::string error;
    if (!readPicture(paths[0], picture, error)) return usageError(error);
    blurPicture(picture, kind, radius, sigma);
    if (!writePicture(paths[1], picture, error)) return failure(error);
    return 0;
}

umbrix::cli::CliRegistrar registrar({"kernel blur", "--kind fast|gauss|fastgauss|box8 --radius R IN OUT",
                                     "Blurs an image with one of the blur kernels.", run});

}  // namespace
