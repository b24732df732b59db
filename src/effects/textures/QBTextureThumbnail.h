#pragma once
// Square thumbnails of textures for the texture picker, made in the engine as
// 8-bit R,G,B,A bitmaps (the interface only draws them).
//
// A thumbnail of side s shows the lower-left s x s part of the texture scaled
// so that its shorter side is s pixels; bordered thumbnails get a frame of
// borderWidth pixels in borderColor. Thumbnails are cached as JPEG files in
// texturesPreviewsFolderPath(), named by the MD5 of the texture file's bytes
// and the side ("<md5>_<side>.jpeg", "<md5>_<side>_bordered.jpeg"); a cached
// file is read back as it is. An empty texture gives a blank (transparent)
// square and writes no file. Failures to make folders or write files are
// ignored.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class QBTexture;

class QBTextureThumbnail {
public:
    int side = 0;
    std::vector<uint8_t> rgba;  // side x side x 4, rows top to bottom

    static std::shared_ptr<QBTextureThumbnail> squareThumbnailWithSide(QBTexture& texture, int side, bool bordered);

    // Colour as R, G, B, A in 0 ... 1; default (1.0, 0.80626225, 0.45098039, 1.0).
    static void borderColor(float rgba[4]);
    static void setBorderColor(const float rgba[4]);
    static float borderWidth();
    static void setBorderWidth(float width);

    // "$XDG_DATA_HOME (or ~/.local/share)/Quillbeck Software/Umbrix/Textures" and its "Previews";
    // both are created (with parents) on each call, failures ignored.
    static std::filesystem::path texturesFolderPath();
    static std::filesystem::path texturesPreviewsFolderPath();
};
