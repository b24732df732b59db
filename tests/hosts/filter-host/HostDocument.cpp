/*
 * Holds an image as separate planes of raw bytes and moves it to and from image files. Both
 * directions pass through an interleaved 16-bit buffer covering 0..65535, so the image library
 * handles the file's own format while sample and setSample handle the planar layout. 16-bit
 * documents use 0..32768 instead, and the two scalings round so that a stored value survives
 * saving and loading.
 */
#include "hosts/filter-host/HostDocument.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>

namespace umbrix::filterhost {

HostDocument::HostDocument(int width, int height, int depth, int planes)
    : width_(width), height_(height), depth_(depth),
      mode_(depth == 16 ? std::int16_t(qbImageModeRGB48) : std::int16_t(qbImageModeRGBColor)) {
    // The depth is in bits and the planes are in bytes, so a 4 by 2 plane at 16 bits takes 16
    // bytes.
    planes_.assign(std::size_t(planes),
                   std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * std::size_t(depth / 8)));
}

std::uint32_t HostDocument::sample(int k, int x, int y) const {
    const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    const std::uint8_t* p = plane(k);
    if (depth_ == 8) return p[i];
    std::uint16_t v;
    // The planes are byte vectors, so memcpy reads the two bytes without an aliased or misaligned
    // access.
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

void HostDocument::setSample(int k, int x, int y, std::uint32_t v) {
    const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    std::uint8_t* p = plane(k);
    if (depth_ == 8) {
        // Keeps the low byte only: 256 is stored as 0, so callers must pass values in range.
        p[i] = std::uint8_t(v);
    } else {
        const std::uint16_t s = std::uint16_t(v);
        std::memcpy(p + 2 * i, &s, 2);
    }
}

bool HostDocument::load(const std::string& path, std::string* error) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + OIIO::geterror();
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const int w = spec.width, h = spec.height, ch = spec.nchannels;
    // The area is computed in 64 bits so that large sides cannot overflow before the comparison
    // with 2^28 pixels.
    if (w <= 0 || h <= 0 || ch < 1 || ch > 4 || std::int64_t(w) * h > (std::int64_t(1) << 28)) {
        if (error) *error = "unsupported image layout in " + path;
        return false;
    }
    const bool eight = spec.format == OIIO::TypeDesc::UINT8;
    std::vector<std::uint16_t> px(std::size_t(w) * std::size_t(h) * std::size_t(ch));
    if (!in->read_image(0, 0, 0, ch, OIIO::TypeDesc::UINT16, px.data())) {
        if (error) *error = "cannot read " + path + ": " + in->geterror();
        return false;
    }
    // Two channels are taken as grey plus a fourth plane, so one or three channels give 3 planes
    // and two or four give 4.
    const int outPlanes = (ch == 2 || ch == 4) ? 4 : 3;
    *this = HostDocument(w, h, eight ? 8 : 16, outPlanes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < outPlanes; ++k) {
                int src = k;
                // Planes 0 to 2 repeat the grey channel; plane 3, present only with two channels,
                // takes channel 1.
                if (ch <= 2) src = k < 3 ? 0 : 1;
                const std::uint32_t v = px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(ch) +
                                           std::size_t(src)];
                // An 8-bit 200 arrives as 51400, and (51400 + 128) / 257 gives 200 again. At 16
                // bits the largest sum, 65535 * 32768 + 32767, is 2147483647 and still fits 32
                // bits; it yields 32768.
                setSample(k, x, y, eight ? (v + 128) / 257 : (v * 32768u + 32767u) / 65535u);
            }
    if (const OIIO::ParamValue* icc = spec.find_attribute("ICCProfile")) {
        const auto* b = static_cast<const std::uint8_t*>(icc->data());
        icc_.assign(b, b + icc->type().size());
    }
    return true;
}

bool HostDocument::save(const std::string& path, std::string* error) const {
    if (depth_ != 8 && depth_ != 16) {
        if (error) *error = "only 8 and 16-bit documents are written";
        return false;
    }
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        if (error) *error = "no writer for " + path;
        return false;
    }
    const int ch = planes();
    OIIO::ImageSpec spec(width_, height_, ch, depth_ == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    if (!icc_.empty()) spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc_.size())), icc_.data());
    std::vector<std::uint16_t> px(std::size_t(width_) * std::size_t(height_) * std::size_t(ch));
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            for (int k = 0; k < ch; ++k) {
                const std::uint32_t v = sample(k, x, y);
                // Multiplying by 257 maps 255 to 65535. For 16 bits, 16384 becomes 32768, and the
                // clamp catches samples stored above 32768, which would otherwise wrap in the
                // cast.
                px[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * std::size_t(ch) + std::size_t(k)] =
                    std::uint16_t(depth_ == 8 ? v * 257 : std::min<std::uint32_t>((v * 65535u + 16384u) / 32768u, 65535u));
            }
    if (!out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT16, px.data()) || !out->close()) {
        if (error) *error = "cannot write " + path + ": " + out->geterror();
        return false;
    }
    return true;
}

}  // namespace umbrix::filterhost
