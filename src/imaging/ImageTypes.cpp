#include "imaging/ImageTypes.h"

#include <algorithm>
#include <cctype>

namespace umbrix {

namespace {
std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!r.empty() && r[0] == '.') r.erase(0, 1);
    return r;
}
}  // namespace

const std::vector<ImageTypeEntry>& imageTypeTable() {
    static const std::vector<ImageTypeEntry> table = {
        {kTypeJPEG, "jpeg", {"jpg", "jpeg", "jpe", "jfif"}},
        {kTypeTIFF, "tiff", {"tif", "tiff"}},
        {kTypePNG, "png", {"png"}},
        {kTypeJPEG2000, "jpeg2000", {"jp2", "j2k", "jpf"}},
        {kTypeBMP, "bmp", {"bmp", "dib"}},
        {kTypeGIF, "gif", {"gif"}},
        {kTypeHEIF, "heif", {"heic", "heif", "avif"}},
        {kTypeWebP, "webp", {"webp"}},
        {kTypeOpenEXR, "openexr", {"exr"}},
        {kTypeTGA, "targa", {"tga", "tpic"}},
        {kTypePSD, "psd", {"psd"}},
        {kTypeDNG, "raw", {"dng"}},
        {kTypeCameraRaw, "raw",
         {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef",
          "ptx", "srw", "x3f", "mrw", "3fr", "fff", "iiq", "mos", "kdc", "dcr", "erf", "mef",
          "rwl", "raw", "rw1", "k25", "mdc", "bay", "cap", "sti"}},
    };
    return table;
}

std::string typeIdentifierForFormat(std::string_view formatName, std::string_view extension) {
    const std::string fmt = lower(formatName);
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

}  // namespace umbrix
