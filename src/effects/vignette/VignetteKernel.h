#pragma once
// Pixel work of the vignette: the outline, its span table, the feathered mask
// and the per-pixel darkening or brightening. Free functions so that tests and
// benchmarks can look at every stage; QBVignetteEffect strings them together.
//
// Coordinates: the outline is laid out in the frame of the whole original
// image scaled to working resolution (OW x OH, y counting upwards), so a
// cropped render shows a window of the same vignette.
#include <cstdint>
#include <vector>

#include "imaging/kernels/PixelViews.h"
#include "imaging/kernels/ScratchBuffer.h"

namespace umbrix::vignette {

// Slider values mapped to the working quantities (single precision).
struct VignetteSettings {
    float p = 0;  // signed outside strength: > 0 lightens, < 0 darkens
    float m = 0;  // outline size, 0.125 .. 0.8
    float r = 0;  // roundness, -1 .. 1
    float g = 0;  // feather, 0.05 .. 2.25
    float c = 0;  // inside brightening, 0 .. 0.5
    float u = 0;  // 1 - centre x
    float v = 0;  // 1 - centre y
};

// Amount -100..100, size 0..100, roundness -100..100, feather -100..100,
// luminosity 0..100; centre relative to the original image (0.5, 0.5 middle).
VignetteSettings vignetteSettings(float amount, float size, float roundness, float feather, float luminosity,
                                  double centreX, double centreY);

// The working image (W x H) inside the original image (ow x oh) through the
// crop rectangle (origin cx, cy; width cw), all in original pixels.
struct VignetteFrame {
    int32_t width = 0;
    int32_t height = 0;
    double originalWidth = 0;
    double originalHeight = 0;
    double cropX = 0;
    double cropY = 0;
    double cropWidth = 0;
};

// One mask row of the outline: columns left <= x < right are inside.
struct VignetteSpan {
    int32_t left = 0;
    int32_t right = 0;
    int32_t y = 0;
};

// The outline in mask-independent form: spans of consecutive rows (y counts
// upwards from the working image's bottom edge) and the feather radius.
struct VignetteOutline {
    std::vector<VignetteSpan> spans;  // empty: the picture has no inside
    int32_t featherRadius = 0;        // Rf
    int32_t frameWidth = 0;           // OW
    int32_t frameHeight = 0;          // OH
    bool valid = true;                // false: the frame cannot be laid out
};

VignetteOutline vignetteOutline(const VignetteSettings& settings, const VignetteFrame& frame);

// A vignette mask (0 inside, 255 outside), rows from the bottom up: the
// hard one MW x MH bytes, the feathered one only the W x H middle of it that
// the picture shows. Empty (no data) when the outline has no inside: every
// pixel is then outside.
struct VignetteMask {
    umbrix::kernels::ScratchBuffer<std::uint8_t> bytes;
    int32_t width = 0;   // MW = W + 4 Rf (hard), W (feathered)
    int32_t height = 0;  // MH = H + 4 Rf (hard), H (feathered)
    bool empty() const { return bytes.data() == nullptr; }
    // The mask weight byte of working-image pixel (x, y), y counted from the top row.
    const std::uint8_t* rowForImageRow(int32_t y, int32_t imageWidth, int32_t imageHeight) const {
        const int32_t xo = width / 2 - imageWidth / 2;
        const int32_t yo = height / 2 - imageHeight / 2;
        return bytes.data() + std::size_t(height - 1 - (yo + y)) * std::size_t(width) + std::size_t(xo);
    }
};

// Draws the spans into an MW x MH mask (unblurred).
VignetteMask vignetteHardMask(const VignetteOutline& outline, int32_t imageWidth, int32_t imageHeight);
// Draws and feathers (three box blurs of radius Rf/4, Rf/2, Rf over the hard
// mask, edges repeated) and keeps the W x H middle. Each blur is taken only
// where the next one (or the picture) reads it, which the 2 Rf border
// holds, so the middle is the same as that of the three blurs of the whole.
VignetteMask vignetteMask(const VignetteOutline& outline, int32_t imageWidth, int32_t imageHeight);

// Darkens or brightens every pixel of `source` into `destination` (same size,
// may be the same buffer) through the mask; alpha is copied. An empty mask
// counts as outside everywhere.
void applyVignette(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                   const VignetteMask& mask, const VignetteSettings& settings);
// The same, one pixel at a time (the rows of applyVignette run eight pixels
// a step where the processor allows; both give the same bits).
void applyVignettePlain(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                        const VignetteMask& mask, const VignetteSettings& settings);

// s / d for the window sums of a byte box mean (s at most 255 d) without a
// division: the high half of s x m, m = 2^64 / d rounded up. s m / 2^64
// exceeds s / d by s (m d - 2^64) / (d 2^64) < s / 2^64, which stays below
// 1 / d, so never reaches the next whole number, while s d < 2^64.
class WindowDivider {
public:
    explicit WindowDivider(std::uint64_t d)
        : _m(d > 1 && d < (std::uint64_t(1) << 28) ? ~std::uint64_t(0) / d + 1 : 0) {}
    // Whether the quotients are exact for every s up to 255 d (else divide).
    bool exact() const { return _m != 0; }
    std::uint64_t operator()(std::uint64_t s) const {
        return std::uint64_t((unsigned __int128)s * _m >> 64);
    }

private:
    std::uint64_t _m;
};

// Which compiled form the byte box blur runs: the best this processor has,
// at most AVX2, or the plain loops. All give the same bytes.
enum class BlurForm { Best, Avx2, Plain };

// Box mean of one byte plane with edge replication, equal byte for byte to
// fast_blur over the whole plane, but spread over all cores.
void parallelByteBoxBlur(const std::uint8_t* source, std::uint8_t* destination, int32_t width, int32_t height,
                         int32_t radius, BlurForm form = BlurForm::Best);
// The same means for the ow x oh part of the plane at column ox, row oy
// only, written to `destination` as a packed ow x oh plane (windows reaching
// past the plane's edges repeat its edge pixels, as above).
void byteBoxBlurRegion(const std::uint8_t* source, int32_t width, int32_t height, std::uint8_t* destination,
                       int32_t ox, int32_t oy, int32_t ow, int32_t oh, int32_t radius,
                       BlurForm form = BlurForm::Best);

}  // namespace umbrix::vignette
