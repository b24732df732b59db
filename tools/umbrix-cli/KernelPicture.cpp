/*
 * Moves pictures between image files, interleaved float samples and the A, R, G, B pixels that the
 * kernels take. Reading fills in the size, channel count and original sample type along with the
 * samples. A command then either converts to A, R, G, B and back or replaces the colour channels
 * with one plane, and both ways keep the channel layout. Writing picks the sample depth from the
 * file extension first and the remembered type second. Failures are returned as false with a
 * message that includes the path.
 */
#include "KernelPicture.h"

#include "imaging/ImageDecoder.h"
#include "imaging/ImageFileOutput.h"
#include "imaging/kernels/PixelViews.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace umbrix::cli {

using namespace umbrix::kernels;

bool readKernelPicture(const std::string& path, KernelPicture& p, std::string& error) {
    // Through the loader's checks: a regular file, the size caps, the
    // declared size against the file, short reads.
    std::string why;
    // The message is built from why in either failing case, whether opening or the size check went
    // wrong.
    auto in = umbrix::ImageDecoder::openFile(path, &why);
    if (!in || !in->checkDeclaredSize(&why)) {
        error = "cannot read '" + path + "': " + why;
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    p.width = spec.width;
    p.height = spec.height;
    // At most four channels are kept. The same count sizes the buffer and is passed to readImage,
    // so the two must stay in step.
    p.channels = std::min(spec.nchannels, 4);
    // The samples become floats, but the file's own type is remembered because the writer uses it
    // to choose 8 or 16 bits.
    p.format = spec.format;
    p.samples.resize(std::size_t(p.width) * std::size_t(p.height) * std::size_t(p.channels));
    if (!in->readImage(p.channels, OIIO::TypeDesc::FLOAT, p.samples.data(), &why)) {
        error = "cannot decode '" + path + "': " + why;
        return false;
    }
    return true;
}

// Order of choice: a float extension wins, then an 8-bit-only extension or an 8-bit input, and the
// rest gets 16 bits. A float input saved as .png is thus written with 16 bits.
bool writeKernelPicture(const std::string& path, const KernelPicture& p, std::string& error) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t n = p.samples.size();
    // Written with "greater than" tests so that NaN fails the first one and becomes 0; lround then
    // always gets a finite number in range. Float output skips this and keeps values outside 0..1.
    auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    const bool floatFormat = ext == ".exr" || ext == ".hdr" || ext == ".pfm";
    const bool eightOnly = ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif" || ext == ".webp";
    bool ok = false;
    std::string why;
    if (floatFormat) {
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::FLOAT);
        ok = umbrix::writeImageFile(path, spec, OIIO::TypeDesc::FLOAT, p.samples.data(), OIIO::AutoStride, &why);
    } else if (eightOnly || p.format == OIIO::TypeDesc::UINT8) {
        std::vector<std::uint8_t> bytes(n);
        // Rounds to nearest, with halves going up: 0.5 * 255 = 127.5 is stored as 128.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t(std::lround(unit(p.samples[i]) * 255.0f));
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::UINT8);
        ok = umbrix::writeImageFile(path, spec, OIIO::TypeDesc::UINT8, bytes.data(), OIIO::AutoStride, &why);
    } else {
        std::vector<std::uint16_t> words(n);
        for (std::size_t i = 0; i < n; ++i) words[i] = std::uint16_t(std::lround(unit(p.samples[i]) * 65535.0f));
        OIIO::ImageSpec spec(p.width, p.height, p.channels, OIIO::TypeDesc::UINT16);
        ok = umbrix::writeImageFile(path, spec, OIIO::TypeDesc::UINT16, words.data(), OIIO::AutoStride, &why);
    }
    if (!ok) error = "cannot write '" + path + "': " + why;
    return ok;
}

// Interleaved file samples <-> A,R,G,B floats (gray fills R, G and B).
std::vector<float> KernelPicture::toARGB() const {
    const KernelPicture& p = *this;
    const std::size_t pixels = std::size_t(p.width) * std::size_t(p.height);
    std::vector<float> argb(pixels * 4);
    const int nc = p.channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* s = &p.samples[i * std::size_t(nc)];
        float* d = &argb[i * 4];
        const bool color = nc >= 3;
        // Alpha is the last channel of a two- or four-channel picture; one and three channels have
        // none and become opaque.
        d[kLaneA] = nc == 4 ? s[3] : nc == 2 ? s[1] : 1.0f;
        d[kLaneR] = s[0];
        d[kLaneG] = color ? s[1] : s[0];
        d[kLaneB] = color ? s[2] : s[0];
    }
    return argb;
}

// The pixel count and channel layout come from the picture, so samples must already have its full
// size and argb must hold four floats per pixel.
void KernelPicture::fromARGB(const std::vector<float>& argb) {
    KernelPicture& p = *this;
    const std::size_t pixels = std::size_t(p.width) * std::size_t(p.height);
    const int nc = p.channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        float* d = &p.samples[i * std::size_t(nc)];
        const float* s = &argb[i * 4];
        // A gray picture takes its value from the R lane alone; G and B are dropped even if a
        // kernel made them differ.
        d[0] = s[kLaneR];
        if (nc >= 3) {
            d[1] = s[kLaneG];
            d[2] = s[kLaneB];
        }
        if (nc == 4) d[3] = s[kLaneA];
        if (nc == 2) d[1] = s[kLaneA];
    }
}

// Alpha is left as it was: two channels change only the first, four channels the first three. The
// plane must have no more values than the picture has pixels.
void KernelPicture::setGray(const std::vector<float>& plane) {
    const int colour = channels >= 3 ? 3 : 1;
    for (std::size_t i = 0; i < plane.size(); ++i)
        for (int c = 0; c < colour; ++c) samples[i * std::size_t(channels) + std::size_t(c)] = plane[i];
}

}  // namespace umbrix::cli
