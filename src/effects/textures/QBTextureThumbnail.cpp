/*
 * Renders square preview bitmaps of textures and keeps them on disk as JPEG files. A request
 * resolves the texture, hashes the bytes of its file to form the cache name, and returns the
 * stored picture if one of the right size can be read. Otherwise it scales and crops the image,
 * converts it from float to 8-bit, adds the frame if asked, and stores the result before returning
 * it. The frame's colour and width are process-wide settings behind one mutex.
 */
#include "effects/textures/QBTextureThumbnail.h"

#include <OpenImageIO/imageio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "effects/textures/QBTexture.h"
#include "imaging/QBImage.h"
#include "imaging/QBMD5.h"
#include "platform/files/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

std::mutex gSettingsLock;
float gBorderColor[4] = {1.0f, 0.80626225f, 0.45098039f, 1.0f};
float gBorderWidth = 2.0f;

// All bytes are zero, alpha included, so the square is transparent; side 0 gives an empty buffer.
std::shared_ptr<QBTextureThumbnail> blank(int side) {
    auto t = std::make_shared<QBTextureThumbnail>();
    t->side = side;
    t->rgba.assign(size_t(side) * side * 4, 0);
    return t;
}

std::shared_ptr<QBTextureThumbnail> readCached(const fs::path& file, int side) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return nullptr;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return nullptr;
    const OIIO::ImageSpec& spec = in->spec();
    // The buffer is sized for side x side, so a picture of any other size counts as a miss and is
    // rendered again.
    if (spec.width != side || spec.height != side) return nullptr;
    auto t = blank(side);
    // The pixel stride of 4 bytes puts three-channel JPEG data into the R, G and B slots; alpha is
    // filled in below.
    const bool ok = in->read_image(0, 0, 0, std::min(spec.nchannels, 4), OIIO::TypeDesc::UINT8, t->rgba.data(), 4);
    in->close();
    if (!ok) return nullptr;
    if (spec.nchannels < 4)
        for (size_t i = 0; i < size_t(side) * side; ++i) t->rgba[i * 4 + 3] = 255;
    return t;
}

// The cache file is written through the atomic writer: a thumbnail cut short
// by a crash or a full disk never replaces a good one, and no temporary stays.
void writeCached(const fs::path& file, const QBTextureThumbnail& t) {
    std::vector<uint8_t> rgb(size_t(t.side) * t.side * 3);
    for (size_t i = 0; i < size_t(t.side) * t.side; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = t.rgba[i * 4 + c];
    umbrix::writeFileAtomically(file, [&](umbrix::AtomicFile& out) {
        auto encoder = OIIO::ImageOutput::create("jpg");
        if (!encoder) return false;
        OIIO::ImageSpec spec(t.side, t.side, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("Compression", "jpeg:100");
        bool ok = encoder->open(out.temporaryPath().string(), spec) &&
                  encoder->write_image(OIIO::TypeDesc::UINT8, rgb.data());
        // close() stands first so that it runs even after a failed open or write, and its own
        // failure also makes the result false.
        ok = encoder->close() && ok;
        return ok;
    });
}

}  // namespace

void QBTextureThumbnail::borderColor(float rgba[4]) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    std::copy(gBorderColor, gBorderColor + 4, rgba);
}
void QBTextureThumbnail::setBorderColor(const float rgba[4]) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    std::copy(rgba, rgba + 4, gBorderColor);
}
float QBTextureThumbnail::borderWidth() {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    return gBorderWidth;
}
void QBTextureThumbnail::setBorderWidth(float width) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gBorderWidth = width;
}

fs::path QBTextureThumbnail::texturesFolderPath() {
    fs::path base;
    // An empty variable counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    else base = fs::temp_directory_path();
    const fs::path dir = base / "Quillbeck Software" / "Umbrix" / "Textures";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path QBTextureThumbnail::texturesPreviewsFolderPath() {
    const fs::path dir = texturesFolderPath() / "Previews";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::shared_ptr<QBTextureThumbnail> QBTextureThumbnail::squareThumbnailWithSide(QBTexture& texture, int side,
                                                                                bool bordered) {
    if (side <= 0) return blank(0);
    // The cap bounds the bitmap at 4096 x 4096 x 4 bytes, which is 64 MiB.
    side = std::min(side, 4096);
    // isEmpty() resolves the texture, so the path read below is the final one.
    if (texture.isEmpty()) return blank(side);
    auto image = texture.image();
    const auto path = texture.texturePath();
    auto bytes = path ? QBTexture::readUserFile(*path) : std::nullopt;
    if (!image || !bytes) return blank(side);

    char name[96];
    std::snprintf(name, sizeof name, bordered ? "%s_%d_bordered.jpeg" : "%s_%d.jpeg",
                  umbrix::MD5OfData(*bytes).c_str(), side);
    const fs::path cache = texturesPreviewsFolderPath() / name;
    if (auto cached = readCached(cache, side)) return cached;

    // Shorter side scaled to `side`; the square is cut at the lower left.
    const int w = int(image->imageWidth()), h = int(image->imageHeight());
    const double f = double(std::min(w, h)) / double(side);
    // For a 200 x 300 image and side 100, f is 2 and the scaled size is 100 x 150; y0 is then 50
    // and rows 50 to 149 are kept. The max() keeps rounding from making either side shorter than
    // the crop.
    const int sw = std::max(side, int(std::ceil(w / f))), sh = std::max(side, int(std::ceil(h / f)));
    cv::Mat argb(h, w, CV_32FC4, image->data(), image->bytesPerRow());
    cv::Mat scaled;
    cv::resize(argb, scaled, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    auto t = blank(side);
    const int y0 = sh - side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const cv::Vec4f& p = scaled.at<cv::Vec4f>(y0 + y, x);
            uint8_t* o = &t->rgba[(size_t(y) * side + x) * 4];
            // Source pixels are A, R, G, B, so c + 1 skips alpha; clamping first keeps the rounded
            // value within 0 to 255.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::lround(std::clamp(p[c + 1], 0.0f, 1.0f) * 255.0f));
            o[3] = 255;
        }
    if (bordered) {
        float colour[4];
        borderColor(colour);
        const int bw = std::max(0, int(std::lround(borderWidth())));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // With side 100 and width 2, columns and rows 2 to 97 stay as they are. A width of
                // half the side or more paints the whole square.
                if (x >= bw && y >= bw && x < side - bw && y < side - bw) continue;
                uint8_t* o = &t->rgba[(size_t(y) * side + x) * 4];
                for (int c = 0; c < 4; ++c) o[c] = uint8_t(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f));
            }
    }
    writeCached(cache, *t);
    return t;
}
