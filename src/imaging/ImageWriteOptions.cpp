/*
 * Converts TIFF compression settings to and from text, and finds the integer depth a path's format
 * can take by asking OpenImageIO for an encoder and then checking the extension.
 */
#include "imaging/ImageWriteOptions.h"

#include <OpenImageIO/imageio.h>

#include <cctype>
#include <filesystem>

namespace umbrix {

bool parseTiffCompression(std::string_view text, TiffCompression* out) {
    std::string t(text);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TiffCompression c;
    if (t == "zip") c = TiffCompression::Zip;
    else if (t == "lzw") c = TiffCompression::Lzw;
    else if (t == "none") c = TiffCompression::None;
    else if (t == "packbits") c = TiffCompression::PackBits;
    else return false;
    // Written only on success, so a caller's default survives unknown text; a null pointer makes
    // this a pure check.
    if (out) *out = c;
    return true;
}

const char* tiffCompressionName(TiffCompression c) {
    switch (c) {
        case TiffCompression::Zip: return "zip";
        case TiffCompression::Lzw: return "lzw";
        case TiffCompression::None: return "none";
        case TiffCompression::PackBits: return "packbits";
    }
    return "zip";
}

int maximumExportDepth(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto out = OIIO::ImageOutput::create(path);
    (void)OIIO::geterror();
    // The encoder is created only to learn whether one exists; no file is opened. With one
    // available, "a.JPG" gives 8 and "a.tif" gives 16.
    if (!out) return 0;
    // Formats that only hold 8 bits a channel.
    for (const char* e : {".jpg", ".jpeg", ".jpe", ".jfif", ".webp", ".gif", ".bmp", ".ico", ".tga"})
        if (ext == e) return 8;
    return 16;
}

}  // namespace umbrix
