#pragma once
// How exported pictures are encoded, and what each file format can hold.
#include <string>
#include <string_view>

namespace umbrix {

enum class TiffCompression { Zip, Lzw, None, PackBits };

struct ImageWriteOptions {
    // TIFF: zip (deflate, compressed on all cores) by default, at a fast level.
    TiffCompression tiffCompression = TiffCompression::Zip;
    int zipLevel = 1;        // 1 (fastest) ... 9
    int pngLevel = 6;        // zlib level 0 (none) ... 9
    int jpegQuality = 92;    // JPEG and WebP, 1 ... 100
    // The encoder by its OpenImageIO format name ("jpeg", "tiff", ...); empty:
    // the one the file's extension names.
    std::string formatName;
    // Bits a channel in the file (8 or 16); 0: the bitmap's own.
    int depth = 0;
};

// "none", "zip", "lzw" or "packbits" (any case); false for anything else.
bool parseTiffCompression(std::string_view text, TiffCompression* out);
const char* tiffCompressionName(TiffCompression c);

// The largest integer depth (8 or 16 bits a channel) the format of `path`
// (by its extension) stores; 0 when no encoder writes that extension.
int maximumExportDepth(const std::string& path);

}  // namespace umbrix
