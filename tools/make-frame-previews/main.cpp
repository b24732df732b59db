// umbrix-make-frame-previews PIECESDIR OUTDIR: draws, for each built-in photo
// frame (gallery 4, frames 1 ... 11), the picker's preview tile
// "frame_preview_<i>_g4" (68 x 68 points) and the frame cell's pictogram
// "frame_<i>_g4" (40 x 40 points), each at ratios 1 and 2 ("<name>.png",
// "<name>@2x.png"). Every image is the frame renderer's own overlay laid over
// a neutral grey tile, so the pictures show exactly what the effect draws.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "imaging/Bitmap8.h"

namespace {

constexpr int kFrames = 11;
// The frame's thickness as a share of the tile's side.
constexpr float kTileFrameShare = 0.13f;

// A soft vertical grey gradient with the frame overlay composited on top, as
// 8-bit R,G,B,A rows (opaque).
std::vector<unsigned char> framedTile(QBPhotoFrame& renderer, const QBFrame& frame, int side) {
    std::vector<unsigned char> rgba(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        const float t = side > 1 ? float(y) / float(side - 1) : 0.0f;
        const unsigned char g = (unsigned char)(158.0f - 46.0f * t + 0.5f);
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &rgba[(std::size_t(y) * side + x) * 4];
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    }
    // On a photo the frame is a thin band; on a small tile it is drawn
    // thicker (a fixed share of the tile) so its pattern can be told apart.
    const auto ul = renderer.loadImage(QBPhotoFrame::imageName(uint32_t(frame.frm_idx()), uint32_t(frame.gal_idx()), "ul"));
    if (!ul || ul->width == 0) return rgba;
    const float frameSize = kTileFrameShare * 5000.0f / float(ul->width);
    const umbrix::Size size{double(side), double(side)};
    const auto overlay = renderer.frameOverlay(std::size_t(side), std::size_t(side), umbrix::Rect(0, 0, side, side),
                                               size, frameSize, uint32_t(frame.gal_idx()), uint32_t(frame.frm_idx()),
                                               frame.simple_frame() != 0);
    if (!overlay) return rgba;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const unsigned char* o = overlay->pixel(std::size_t(x), std::size_t(y));  // premultiplied A,R,G,B
            unsigned char* p = &rgba[(std::size_t(y) * side + x) * 4];
            const int a = o[0];
            for (int c = 0; c < 3; ++c) p[c] = (unsigned char)std::min(255, o[1 + c] + (p[c] * (255 - a) + 127) / 255);
        }
    }
    return rgba;
}

bool writePng(const std::filesystem::path& path, const std::vector<unsigned char>& rgba, int side) {
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out) return false;
    const OIIO::ImageSpec spec(side, side, 4, OIIO::TypeDesc::UINT8);
    const std::filesystem::path tmp = path.string() + ".tmp.png";
    if (!out->open(tmp.string(), spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::UINT8, rgba.data()) && out->close();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: umbrix-make-frame-previews PIECESDIR OUTDIR\n");
        return 2;
    }
    const std::filesystem::path outDir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    QBPhotoFrame renderer{std::filesystem::path(argv[1])};
    bool ok = true;
    for (int i = 1; i <= kFrames; ++i) {
        const auto frame = QBPhotoFramesEffect::builtInFrame(i);
        if (!frame) continue;
        const std::string suffix = std::to_string(i) + "_g" + std::to_string(frame->gal_idx());
        for (const auto& [name, points] : {std::pair<std::string, int>{"frame_preview_" + suffix, 68},
                                           std::pair<std::string, int>{"frame_" + suffix, 40}}) {
            for (int ratio : {1, 2}) {
                const int side = points * ratio;
                const std::string file = name + (ratio > 1 ? "@2x.png" : ".png");
                if (!writePng(outDir / file, framedTile(renderer, *frame, side), side)) {
                    std::fprintf(stderr, "cannot write %s\n", (outDir / file).c_str());
                    ok = false;
                }
            }
        }
    }
    return ok ? 0 : 1;
}
