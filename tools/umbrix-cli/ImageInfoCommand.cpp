// umbrix-cli image info FILE
//
// Loads FILE as the application does (decoder or raw road) and prints the
// buffer's description line, the shooting data, the type, the properties and,
// for camera raws, the camera colour record.
#include "CliRegistry.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "imaging/QBImage.h"

using umbrix::cli::usageError;

namespace {

// The variant is tested one alternative at a time: get_if yields null for a type that is not held,
// so at most one branch writes. A value holding none of these four types gives an empty string,
// and the caller's line then ends after the equals sign. A vector holding 1 and 2.5 prints as (1,
// 2.5).
std::string formatValue(const umbrix::PropertyValue& v) {
    std::ostringstream out;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out << *i;
    } else if (const auto* d = std::get_if<double>(&v)) {
        out << *d;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        out << '"' << *s << '"';
    } else if (const auto* a = std::get_if<std::vector<double>>(&v)) {
        out << '(';
        for (size_t k = 0; k < a->size(); ++k) out << (k ? ", " : "") << (*a)[k];
        out << ')';
    }
    return out.str();
}

std::string exifSummary(const ExifData& e) {
    std::ostringstream out;
    out << "ISO " << e.iso_speed << ", ";
    // Exposures between zero and one second are shown as a reciprocal: 0.004 gives 1 / 0.004 =
    // 250, printed as "1/250 s". Zero takes the other branch, so it never becomes a divisor.
    if (e.shutter > 0 && e.shutter < 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "1/%.0f s", 1.0 / e.shutter);
        out << buf;
    } else {
        out << e.shutter << " s";
    }
    char f[32];
    std::snprintf(f, sizeof f, "f/%.1f", double(e.FNumber));
    out << ", " << f << ", " << e.focal_len << " mm";
    return out.str();
}

// The reference to a 4 by 3 array makes the compiler refuse other shapes. The loop prints rows 0
// to 2 on one line, separated by " /", and does not print row 3.
void printMatrix(const char* name, const double (&m)[4][3]) {
    std::cout << "  " << name << ":";
    for (int i = 0; i < 3; ++i) {
        std::cout << (i ? " /" : "");
        for (int j = 0; j < 3; ++j) std::cout << " " << m[i][j];
    }
    std::cout << "\n";
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) return usageError("image info: expected FILE");
    auto image = QBImage::imageWithPath(args[0]);
    if (!image) return usageError("image info: cannot open '" + args[0] + "'");
    std::cout << image->description() << "\n";
    std::cout << "EXIF: " << exifSummary(image->exifData()) << "\n";
    std::cout << "Type: " << (image->type().empty() ? "(none)" : image->type()) << "\n";
    std::cout << "Original bits per component: " << image->originalBitsPerComponent()
              << ", export depth: " << image->exportDepth() << ", alpha info: " << image->originalAlphaInfo()
              << "\n";
    std::cout << "Properties:\n";
    // Binding the result to a reference keeps it alive for the whole if statement, even if it is
    // returned by value. An image without properties leaves just the heading printed above.
    if (const auto& p = image->imageProperties()) {
        for (const auto& [k, v] : p->topLevel()) std::cout << "  " << k << " = " << formatValue(v) << "\n";
        // Groups hold their own key and value pairs, so they are indented one step deeper than the
        // top level. An empty group still gets its line, marked as empty.
        for (const auto& [g, dict] : p->groups()) {
            std::cout << "  " << g << (dict.empty() ? " (empty)" : "") << "\n";
            for (const auto& [k, v] : dict) std::cout << "    " << k << " = " << formatValue(v) << "\n";
        }
    }
    // The camera record and the preview or export mode are printed for raws only; other files end
    // after the properties.
    if (image->isRaw()) {
        const CamData c = image->camData();
        std::cout << "Camera data:\n";
        std::cout << "  default_temperature: " << c.default_temperature << " K, default_green: " << c.default_green
                  << "\n";
        std::cout << "  rgbMax: " << c.rgbMax << ", colors: " << c.colors << "\n";
        std::cout << "  pre_mul: " << c.pre_mul[0] << " " << c.pre_mul[1] << " " << c.pre_mul[2] << " "
                  << c.pre_mul[3] << "\n";
        printMatrix("cam_rgb", c.cam_rgb);
        printMatrix("rgb_cam", c.rgb_cam);
        printMatrix("cam_xyz", c.cam_xyz);
        std::cout << "  mode: " << (image->mode() == QBImage::kModePreview ? "preview" : "export") << "\n";
    }
    return 0;
}

// A namespace-scope object is constructed during static initialisation, so run is handed over as
// the last field of the record instead of being called from here.
umbrix::cli::CliRegistrar registrar({"image info", "FILE",
                                     "Loads an image or camera raw and prints its size, shooting data, "
                                     "properties and camera data.",
                                     run});

}  // namespace
