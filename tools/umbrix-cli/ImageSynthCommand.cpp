// umbrix-cli image synth: writes a synthetic gradient through the engine's
// export conversion, tagged with the working sRGB profile.
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "imaging/ImageProperties.h"
#include "imaging/QBCommon.h"
#include "imaging/QBImage.h"

namespace {

// Splits at the first 'x' and parses each side as a whole: "512x256" gives 512 and 256. "512x"
// fails on its empty second half, and "5x6x7" fails because the second number stops at the next
// 'x'. The width may already be overwritten when the height fails, so the results count only after
// a true return.
bool parseSize(const std::string& s, std::size_t* w, std::size_t* h) {
    const auto x = s.find('x');
    if (x == std::string::npos) return false;
    auto parse = [](const char* b, const char* e, std::size_t* out) {
        auto r = std::from_chars(b, e, *out);
        // The end pointer must reach the end of the text, which refuses trailing characters.
        // from_chars takes no leading blanks, and no minus sign for an unsigned type.
        return r.ec == std::errc() && r.ptr == e && *out > 0 && *out <= 65536;
    };
    return parse(s.data(), s.data() + x, w) && parse(s.data() + x + 1, s.data() + s.size(), h);
}

int run(const std::vector<std::string>& args) {
    int depth = 8;
    std::size_t width = 512, height = 256;
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option matches only when a value follows it. A trailing "--depth" therefore falls
        // through to the dash test below and is reported as an unknown option.
        if (a == "--depth" && i + 1 < args.size()) {
            const std::string& d = args[++i];
            if (d == "8") depth = 8;
            else if (d == "16") depth = 16;
            else return umbrix::cli::usageError("--depth must be 8 or 16");
        } else if (a == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], &width, &height))
                return umbrix::cli::usageError("--size must be WIDTHxHEIGHT (1..65536 each)");
        } else if (!a.empty() && a[0] == '-') {
            return umbrix::cli::usageError("unknown option " + a);
        } else if (out.empty()) {
            out = a;
        } else {
            return umbrix::cli::usageError("only one output file");
        }
    }
    if (out.empty()) return umbrix::cli::usageError("missing output file");

    std::shared_ptr<QBImage> img;
    try {
        // Four floats per pixel at the largest accepted size, 65536 by 65536, come to 64 GiB, so
        // running out of memory is an ordinary outcome here and gets its own message.
        img = QBImage::createWithSize(width, height);
    } catch (const std::bad_alloc&) {
        return umbrix::cli::failure("out of memory");
    }
    // R rises left to right, G bottom to top, B along the diagonal.
    float* p = img->data();
    // Dividing by width - 1 makes the last column reach exactly full scale, up to rounding: for
    // 512 columns the step is 1/511. A single column or row uses a step of 0 and so avoids
    // dividing by zero.
    const float fx = width > 1 ? 1.0f / float(width - 1) : 0.0f;
    const float fy = height > 1 ? 1.0f / float(height - 1) : 0.0f;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x, p += 4) {
            // Lanes are stored as A, R, G, B, so index 0 is the opaque alpha.
            p[0] = 1.0f;
            p[1] = float(x) * fx;
            p[2] = float(height - 1 - y) * fy;
            p[3] = 0.5f * (p[1] + p[2]);
        }
    // Depth and properties are set on the image before the bitmap for export is requested from it.
    img->setExportDepth(depth);
    auto props = std::make_shared<umbrix::ImageProperties>();
    props->set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFSoftware,
               QBCommon::applicationName());
    img->setImageProperties(props);

    auto bitmap = img->newCGImageForExport();
    if (!bitmap) return umbrix::cli::failure("export conversion failed");
    std::string error;
    // The properties are passed as a raw pointer; the shared pointers held here keep them alive
    // during the write.
    if (!bitmap->writeToFile(out, img->imageProperties().get(), &error))
        return umbrix::cli::failure("cannot write " + out + ": " + error);
    return 0;
}

umbrix::cli::CliRegistrar registrar({"image synth", "[--depth 8|16] [--size WxH] out.tif",
                                     "Writes a synthetic RGB gradient tagged with the working sRGB profile.",
                                     run});

}  // namespace
