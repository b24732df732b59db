/*
 * Translates between type identifiers, format names and file extensions by walking one constant
 * table from top to bottom. The first matching row wins, so row order matters where two rows share
 * a value, as the two "raw" rows do. Incoming extensions and format names are lower-cased first,
 * while identifiers are compared exactly as given. The list of writable types is the same table
 * filtered by the encoders OpenImageIO reports.
 */
#include "imaging/ImageTypes.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>

namespace umbrix {

namespace {
// Also drops one leading dot, so ".JPG" and "jpg" both become "jpg".
std::string lower(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!r.empty() && r[0] == '.') r.erase(0, 1);
    return r;
}
}  // namespace

const std::vector<ImageTypeEntry>& imageTypeTable() {
    // Built once, on the first call, so the references handed out stay valid while the program
    // runs. Each row needs at least one extension, since the preferred one is read with front().
    static const std::vector<ImageTypeEntry> table = {
        {kTypeJPEG, "jpeg", {"jpg", "jpeg", "jpe", "jfif"}, "JPEG"},
        {kTypeTIFF, "tiff", {"tif", "tiff"}, "TIFF"},
        {kTypePNG, "png", {"png"}, "PNG"},
        {kTypeJPEG2000, "jpeg2000", {"jp2", "j2k", "jpf"}, "JPEG 2000"},
        {kTypeBMP, "bmp", {"bmp", "dib"}, "BMP"},
        {kTypeGIF, "gif", {"gif"}, "GIF"},
        {kTypeHEIF, "heif", {"heic", "heif", "avif"}, "HEIF"},
        {kTypeWebP, "webp", {"webp"}, "WebP"},
        {kTypeOpenEXR, "openexr", {"exr"}, "OpenEXR"},
        {kTypeTGA, "targa", {"tga", "tpic"}, "TGA"},
        {kTypePSD, "psd", {"psd"}, "Photoshop document"},
        {kTypeDNG, "raw", {"dng"}, "Digital negative"},
        {kTypeCameraRaw, "raw",
         {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef",
          "ptx", "srw", "x3f", "mrw", "3fr", "fff", "iiq", "mos", "kdc", "dcr", "erf", "mef",
          "rwl", "raw", "rw1", "k25", "mdc", "bay", "cap", "sti"},
         "Camera raw"},
        {kTypeSGI, "sgi", {"sgi", "rgb", "rgba", "bw", "int", "inta"}, "SGI"},
        {kTypeICO, "ico", {"ico"}, "Windows icon"},
        {kTypePBM, "pnm", {"pbm", "pgm", "ppm", "pnm", "pfm"}, "Portable bitmap"},
        {kTypeDPX, "dpx", {"dpx"}, "DPX"},
        {kTypeRadianceHDR, "hdr", {"hdr", "rgbe"}, "Radiance HDR"},
    };
    return table;
}

std::string typeIdentifierForFormat(std::string_view formatName, std::string_view extension) {
    const std::string fmt = lower(formatName);
    // Two rows carry the format name "raw", so the loop below would stop at the DNG row for every
    // raw file. The extension settles it here: "DNG" gives the DNG type, "nef" or no extension the
    // camera raw type.
    if (fmt == "raw") {
        return lower(extension) == "dng" ? kTypeDNG : kTypeCameraRaw;
    }
    for (const auto& e : imageTypeTable())
        if (fmt == e.formatName) return e.identifier;
    return {};
}

std::string typeIdentifierForExtension(std::string_view extension) {
    const std::string ext = lower(extension);
    if (ext.empty()) return {};
    for (const auto& e : imageTypeTable())
        for (const char* x : e.extensions)
            if (ext == x) return e.identifier;
    return {};
}

std::string formatNameForTypeIdentifier(std::string_view identifier) {
    for (const auto& e : imageTypeTable())
        if (identifier == e.identifier) return e.formatName;
    return {};
}

std::string preferredExtensionForTypeIdentifier(std::string_view identifier) {
    for (const auto& e : imageTypeTable())
        if (identifier == e.identifier) return e.extensions.front();
    return {};
}

std::string readableNameForTypeIdentifier(std::string_view identifier) {
    for (const auto& e : imageTypeTable())
        if (identifier == e.identifier && e.readableName) return e.readableName;
    return std::string(identifier);
}

std::vector<std::string> writableImageTypeIdentifiers() {
    // "output_format_list": the encoders' format names, comma separated.
    const std::string list = "," + std::string(OIIO::get_string_attribute("output_format_list")) + ",";
    std::vector<std::string> types;
    for (const auto& e : imageTypeTable()) {
        if (std::string_view(e.formatName) == "raw") continue;
        if (list.find("," + std::string(e.formatName) + ",") != std::string::npos) types.push_back(e.identifier);
    }
    return types;
}

}  // namespace umbrix
