/*
 * Sharpening, tone, vignette and masking kernels that run over whole float images. Most follow one
 * pattern: check that the sizes match, return early on an empty source, build a blurred picture or
 * mask, then combine it with the source row by row. Nothing is kept between calls; intermediates
 * live in local buffers, or in the destination when it does not overlap the source. A mask or blur
 * therefore has to be complete before the last pass starts to overwrite the destination, and that
 * pass must read a pixel before writing it. The clarity and vignette kernels work on bytes in
 * between.
 */
#include "imaging/kernels/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/accel/Accel.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelSupport.h"
#include "imaging/kernels/ScratchBuffer.h"

using namespace umbrix::kernels;

namespace {

// The string literal is a non-null pointer and so true; it only adds its text to the asserted
// expression.
void checkSameSize(bool same) { UMBRIX_KERNEL_ASSERT(same && "destination and source differ in size"); }

// The text is used as the printf format, so it must contain exactly one conversion for a long,
// such as %li.
void logError(const char* text, long code) {
    std::fprintf(stderr, text, code);
    std::fputc('\n', stderr);
}

// The largest box radius the tone kernels pass to the running-sum blurs:
// beyond it the first column sums alone would cost more than the picture.
constexpr int64_t kMaxBlurRadius = 1 << 16;

// Odd box size of the unsharp masks: r when r is odd, else r + 1 (at least 1).
int32_t oddBoxSize(int32_t r) {
    // Zero and negative sizes give 1, 4 gives 5 and 5 stays 5. INT32_MAX is odd itself, so r + 1
    // cannot overflow.
    if (r < 1) return 1;
    return (r % 2 != 0) ? r : (r == INT32_MAX ? r : r + 1);
}

// Step 3 of the unsharp masks over one row: out may be the blurred row.
void unsharpRow(float* out, const float* s, const float* b, int32_t width, float amount) {
    for (int32_t x = 0; x < width; ++x) {
        const float* sp = s + 4 * std::size_t(x);
        const float* bp = b + 4 * std::size_t(x);
        float* o = out + 4 * std::size_t(x);
        // All four lanes are computed into locals before the first store, because the output row
        // may be the source row or the blurred row. With amount 0.5, a source value of 0.6 over a
        // blurred 0.4 becomes 0.6 + 0.5 x 0.2 = 0.7.
        const float a = sp[kLaneA];
        const float r = sp[kLaneR] + amount * (sp[kLaneR] - bp[kLaneR]);
        const float g = sp[kLaneG] + amount * (sp[kLaneG] - bp[kLaneG]);
        const float bl = sp[kLaneB] + amount * (sp[kLaneB] - bp[kLaneB]);
        o[kLaneA] = unitClamp(a);
        o[kLaneR] = unitClamp(r);
        o[kLaneG] = unitClamp(g);
        o[kLaneB] = unitClamp(bl);
    }
}

// The blurred picture B of the unsharp masks goes into the destination, or
// into a scratch when the destination is the source.
template <typename Blur>
void unsharp(ImageARGBF destination, ConstImageARGBF source, float amount, Blur&& blur) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    ScratchBuffer<float> scratch;
    ImageARGBF blurred = destination;
    // Blurring into a destination that shares memory with the source would destroy the S values
    // that the row pass still needs, so that case gets its own buffer.
    if (overlaps(destination, source)) {
        scratch = ScratchBuffer<float>(source.elementCount());
        blurred = ImageARGBF(scratch.data(), source.width(), source.height());
    }
    // The callback has to fill the whole blurred picture, since the row pass below reads every
    // pixel of it.
    blur(blurred);
    forEachRow(source.height(), [&](int32_t y) {
        unsharpRow(destination.row(y), source.row(y), blurred.row(y), source.width(), amount);
    });
}

float luma2989(const float* p) { return 0.2989f * p[kLaneR] + 0.587f * p[kLaneG] + 0.114f * p[kLaneB]; }

// A scratch A,R,G,B image of the source's size, or the destination itself
// when it does not overlap the source.
struct WorkImage {
    // The view may point into this storage, so it is valid only as long as the WorkImage lives.
    ScratchBuffer<float> storage;
    ImageARGBF view;
    WorkImage(ImageARGBF destination, ConstImageARGBF source, bool mayUseDestination) {
        if (mayUseDestination && !overlaps(destination, source)) {
            view = destination;
        } else {
            storage = ScratchBuffer<float>(source.elementCount());
            view = ImageARGBF(storage.data(), source.width(), source.height());
        }
    }
};

// Turns a computed size into an odd box size: 0 gives 1, 100 gives 101, 195 stays 195. Anything
// above 2^20 becomes 2^20 + 1, which is odd already and fits the 32-bit result.
int32_t oddUp(int64_t k) {
    if (k < 1) return 1;
    if (k > (1 << 20)) k = (1 << 20) + 1;
    return int32_t(k % 2 == 0 ? k + 1 : k);
}

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Kept out of line with unaliased pointers so that it compiles to a vector
// compare and blend (a branch per pixel mispredicts on noisy pictures). In
// place, d == s, is fine: each value is read before it is written.
void thresholdRow(float* d, const float* s, int32_t n, float threshold, float below, float above) {
    for (int32_t x = 0; x < n; ++x) {
        // A NaN compares false and therefore gets the `above` value.
        const bool less = s[x] < threshold;
        d[x] = less ? below : above;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Unsharp masks

void PXFX_UnsharpMaskF(ImageARGBF destination, ConstImageARGBF source, int32_t radius, float amount) {
    const int32_t k = oddBoxSize(radius);
    unsharp(destination, source, amount, [&](ImageARGBF blurred) {
        if (auto err = umbrix::accel::boxConvolveARGBFFFF(blurred, source, k, k)) {
            logError("PXFX_UnsharpMaskF error %li", err);
            // With the source standing in for its own blur, S - B is 0, so a failed convolution
            // still yields the clamped source instead of leftover buffer contents.
            copyRows(blurred, source);
        }
    });
}

// The radius goes to the box blur as given; the rounding to an odd size applies only to the float
// variant above.
void PXFX_UnsharpMaskF_2(ImageARGBF destination, ConstImageARGBF source, int32_t radius, float amount) {
    unsharp(destination, source, amount, [&](ImageARGBF blurred) { PXFX_BoxBlur_ARGBFFFF(blurred, source, radius); });
}

// ---------------------------------------------------------------------------
// Shadows and highlights

void PXFX_LightenShadowsF(ImageARGBF destination, ConstImageARGBF source, float amount, float size) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t w = source.width();
    const int32_t h = source.height();

    // 1. The inverse-luma mask (in the destination unless that is the source).
    WorkImage mask(destination, source, true);
    forEachRow(h, [&](int32_t y) {
        const float* s = source.row(y);
        float* m = mask.view.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const float* p = s + 4 * std::size_t(x);
            // A luma of 0.2 gives 0.8, while every luma from 0.5 up gives 0.5, the value that
            // means no lift. Because 0.5 is the first argument, std::max also returns 0.5 for a
            // NaN luma.
            const float v = unitClamp(std::max(0.5f, 1.0f - luma2989(p)));
            float* o = m + 4 * std::size_t(x);
            o[kLaneA] = p[kLaneA];
            o[kLaneR] = v;
            o[kLaneG] = v;
            o[kLaneB] = v;
        }
    });

    // 2. Blurred mask.
    const auto radius = truncClamp(double(float(w) * (2.0f * size) * 0.15f * 0.25f), 0, kMaxBlurRadius);
    // The blur needs an output apart from its input, and the mask may already occupy the
    // destination, so this buffer is always allocated.
    ScratchBuffer<float> blurredStorage(source.elementCount());
    const ImageARGBF blurred(blurredStorage.data(), w, h);
    PXFX_FastBlurARGBFFFF(blurred, mask.view, uint32_t(radius));

    // 3. Soft light with the blend value the mask picks, then a contrast gain.
    const float lift = 25.0f * amount * amount;
    // For amount 0, lift is 0 and the gain is 1; q then falls to its floor of 0.5, where the blend
    // returns the source value unchanged.
    const float gain = 1.0f + 0.15f * amount;
    const bool invert = amount < 0.0f;
    forEachRow(h, [&](int32_t y) {
        const float* s = source.row(y);
        const float* mrow = blurred.row(y);
        float* out = destination.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const float* p = s + 4 * std::size_t(x);
            // The three colour lanes of the mask are equal, so this luma gives back the mask
            // value, up to the weights summing to 0.9999.
            const float mu = luma2989(mrow + 4 * std::size_t(x));
            const float t = std::log((mu - 0.5f) * lift + 1.5f);
            // The floor keeps q at 0.5 or more before the inversion, and also catches a NaN from
            // the root of a negative logarithm. For mu = 1 and amount 0.4, lift is 4, t = ln 3.5 =
            // 1.253 and q = 1.119 - 0.207 = 0.912.
            float q = std::max(0.5f, std::sqrt(t) - 0.70710677f + 0.5f);
            // A negative amount mirrors q around 0.5, which selects the darkening formula below:
            // 0.912 becomes 0.088.
            if (invert) q = 1.0f - q;
            float* o = out + 4 * std::size_t(x);
            for (int lane = 0; lane < 4; ++lane) {
                // Alpha uses a blend value of 1 and no contrast gain, so an alpha of 0 or 1 comes
                // out unchanged in both formulas.
                const float ql = lane == kLaneA ? 1.0f : q;
                const float sv = p[lane];
                // Below 0.5 the value is pulled towards its square, otherwise towards its square
                // root. With q = 0.912, a source of 0.25 gives 0.044 + 0.412 = 0.456, which a gain
                // of 1.06 around 0.5 moves to about 0.453.
                const float f = q < 0.5f ? (1.0f - 2.0f * ql) * sv * sv + 2.0f * ql * sv
                                         : 2.0f * sv * (1.0f - ql) + (2.0f * ql - 1.0f) * std::sqrt(sv);
                const float c = lane == kLaneA ? 1.0f : 0.5f;
                const float k = lane == kLaneA ? 1.0f : gain;
                o[lane] = unitClamp((f - c) * k + c);
            }
        }
    });
}

// The luminance image is read only in the last pass. It must not share memory with a destination
// that is separate from the source, because the blurred mask is written there first.
void PXFX_DarkenHighlightsF(ImageARGBF destination, ConstImageARGBF source, const ConstImageARGBF* luminance,
                            float amount, float size) {
    checkSameSize(destination.sameSize(source));
    if (luminance) checkSameSize(luminance->sameSize(source));
    if (source.empty()) return;
    // Returning here saves the mask and its blur, and leaves only negative amounts (or NaN) for
    // the two darker branches below.
    if (amount == 0.0f) {
        copyRows(destination, source);
        return;
    }
    const int32_t w = source.width();
    const int32_t h = source.height();

    // 1. Mask in the first lane; the other lanes are 0 and never read.
    ScratchBuffer<float> maskStorage(source.elementCount());
    const ImageARGBF mask(maskStorage.data(), w, h);
    forEachRow(h, [&](int32_t y) {
        const float* s = source.row(y);
        float* m = mask.row(y);
        for (int32_t x = 0; x < w; ++x) {
            float* o = m + 4 * std::size_t(x);
            // A luma of 0.6 maps to 0, 1 to 0.667 and 0 to -1. The negative part is kept through
            // the blur and only cut off when t is clamped.
            o[0] = (luma2989(s + 4 * std::size_t(x)) - 0.6f) * 1.6666666f;
            o[1] = 0.0f;
            o[2] = 0.0f;
            o[3] = 0.0f;
        }
    });

    // 2. Blurred mask, in the destination unless that is the source.
    const auto inner = truncClamp(double(float(w) * size * 0.2f * 0.25f), 0, kMaxBlurRadius);
    // The second radius is derived from the truncated first one: width 4000 and size 0.5 give
    // inner = 100 and radius = 50.
    const auto radius = truncClamp(double(2.0f * float(inner) * 0.25f), 0, kMaxBlurRadius);
    WorkImage blurred(destination, source, true);
    PXFX_FastBlurARGBFFFF(blurred.view, mask, uint32_t(radius));

    // 3. Per pixel, reading the mask before the destination pixel is written.
    const float twoA = 2.0f * amount;
    forEachRow(h, [&](int32_t y) {
        const float* s = source.row(y);
        const float* mrow = blurred.view.row(y);
        const float* lrow = luminance ? luminance->row(y) : nullptr;
        float* out = destination.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const float* p = s + 4 * std::size_t(x);
            const float m = mrow[4 * std::size_t(x)];
            float* o = out + 4 * std::size_t(x);
            const float alpha = p[kLaneA];
            if (amount > 0.0f) {
                // Where the blurred mask is negative, t is 0 and the pixel keeps its colour.
                // Otherwise the curve p + t p (1 - p) holds 0 and 1 in place and raises what lies
                // between: p = 0.8 with t = 0.5 gives 0.88.
                const float t = unitClamp(m * twoA);
                for (int lane = kLaneR; lane <= kLaneB; ++lane) o[lane] = p[lane] * (1.0f + t) - p[lane] * p[lane] * t;
            } else if (lrow) {
                // Both the mask's sign and the amount's matter: amount is negative here, so -m x
                // twoA is positive just where the mask is, and darker areas again get t = 0.
                const float t = unitClamp(-m * twoA);
                const float l = luma2989(lrow + 4 * std::size_t(x));
                const float q = 1.0f - (1.0f - l) * t;
                for (int lane = kLaneR; lane <= kLaneB; ++lane) {
                    const float s2 = p[lane] * p[lane];
                    const float s4 = s2 * s2;
                    // The eighth power matters only near white, where it gives back part of what q
                    // removes. With l = 0.5 and t = 1, p = 0.8 becomes 0.4 + 0.168 = 0.568. The
                    // result is not clamped.
                    o[lane] = p[lane] * q + s4 * s4 * t;
                }
            } else {
                const float t = unitClamp(-m * twoA);
                for (int lane = kLaneR; lane <= kLaneB; ++lane) {
                    const float sv = p[lane];
                    // At t = 1 this is sv / (8 - 7 sv), which keeps 0 and 1 fixed and pulls the
                    // middle down hard: 0.5 becomes 0.5 / 4.5 = 0.111.
                    o[lane] = (1.0f - t) * sv + t * sv / (8.0f - 8.0f * sv + sv);
                }
            }
            o[kLaneA] = alpha;
        }
    });
}

// ---------------------------------------------------------------------------
// Clarity

void PXFX_ClarityF(ImageARGBF destination, ConstImageARGBF source, float amount) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t w = source.width();
    const int32_t h = source.height();
    // Scales both box sizes with the picture: width 2048 gives s = 2, hence boxes of 101 and 41
    // after rounding up to odd.
    const float s = float(w) * 0.0009765625f;

    ScratchBuffer<std::uint8_t> originalBytes(source.elementCount());
    ScratchBuffer<std::uint8_t> blurredBytes(source.elementCount());
    ScratchBuffer<std::uint8_t> overlayBytes(source.elementCount());
    const ImageARGB8 original(originalBytes.data(), w, h);
    const ImageARGB8 blurred(blurredBytes.data(), w, h);
    const ImageARGB8 overlay(overlayBytes.data(), w, h);

    if (auto err = umbrix::accel::convertPlanarFtoPlanar8(asPlanar(original), asPlanar(source)))
        logError("PXFX_ClarityF vImageConvert_PlanarFtoPlanar8 error %li", err);
    const int32_t k1 = oddUp(truncClamp(double(50.0f * s), 0, 1 << 20));
    if (auto err = umbrix::accel::boxConvolveARGB8888(blurred, original, k1, k1))
        logError("PXFX_ClarityF error %li", err);

    // 3. Mid-range limit in A, the difference in R.
    forEachRow(h, [&](int32_t y) {
        const std::uint8_t* o = original.row(y);
        const std::uint8_t* b = blurred.row(y);
        std::uint8_t* hp = overlay.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = 4 * std::size_t(x);
            const int lo = int(0.299f * float(o[i + kLaneR]) + 0.587f * float(o[i + kLaneG]) +
                               0.114f * float(o[i + kLaneB]));
            const int lb = int(0.299f * float(b[i + kLaneR]) + 0.587f * float(b[i + kLaneG]) +
                               0.114f * float(b[i + kLaneB]));
            // 128 stands for no difference, so 60..195 admits differences from -68 to +67. Pixels
            // at stronger edges get a limit of 0, which keeps the overlay weak around them.
            const int d = lo + 128 - lb;
            hp[i + kLaneA] = (d >= 60 && d <= 195) ? 255 : 0;
            hp[i + kLaneR] = std::uint8_t(clampByte(d));
            hp[i + kLaneG] = 0;
            hp[i + kLaneB] = 0;
        }
    });

    // 4. The limit blurred (into the first blur's buffer, no longer read).
    const int32_t k2 = oddUp(truncClamp(double(20.0f * s), 0, 1 << 20));
    const ImageARGB8 weight = blurred;
    if (auto err = umbrix::accel::boxConvolveARGB8888(weight, overlay, k2, k2))
        logError("PXFX_ClarityF error %li", err);

    // 5. Overlay of the difference, weighted by the blurred limit.
    forEachRow(h, [&](int32_t y) {
        const std::uint8_t* o = original.row(y);
        const std::uint8_t* m = weight.row(y);
        std::uint8_t* hp = overlay.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = 4 * std::size_t(x);
            // A negative amount clamps to weight 0, which leaves the original byte in place. A
            // full limit of 255 with amount 0.5 gives 127.
            const int mw = int(truncClamp(double(float(m[i + kLaneA]) * amount), 0, 255));
            // The difference must be read before the lane loop, which overwrites this same R byte
            // with the result.
            const int v = hp[i + kLaneR];
            hp[i + kLaneA] = 255;
            for (int lane = kLaneR; lane <= kLaneB; ++lane) {
                const int c = o[i + std::size_t(lane)];
                // With v = 148, c = 100 gives 29600 / 255 = 116; at weight 127 the next line then
                // mixes it to 27532 / 255 = 107. A difference of 128 returns nearly c itself.
                const int ov = clampByte(c < 127 ? 2 * c * v / 255 : 255 - 2 * (255 - c) * (255 - v) / 255);
                hp[i + std::size_t(lane)] = std::uint8_t((ov * mw + c * (255 - mw)) / 255);
            }
        }
    });

    // The destination is first written here, long after the source was converted, which is what
    // makes an in-place call work.
    if (auto err = umbrix::accel::convertPlanar8toPlanarF(asPlanar(destination), asPlanar(ConstImageARGB8(overlay))))
        logError("PXFX_ClarityF vImageConvert_Planar8toPlanarF error %li", err);
}

// ---------------------------------------------------------------------------
// Vignette

void PXFX_VignetteF(ImageARGBF destination, ConstImageARGBF source, float amount, float size, float roundness,
                    float feather) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t W = source.width();
    const int32_t H = source.height();
    const double hx = double(W / 2);
    const double hy = double(H / 2);

    // 2. Corner shape.
    double Y0, X0, a = 0.0, b = 0.0;
    const double r = roundness;
    // Written as a negated test so that NaN also lands here, where a non-finite value acts like
    // roundness 0. At 0, q is 1 and u is 0, so the corner spans the full half width and half
    // height; at -1 it shrinks to a tenth of the shorter side.
    if (!(r > 0.0)) {
        const double q = std::isfinite(r) ? r + 1.0 : 1.0;
        const double u = double(float(std::min(W, H)) / 10.0f) * (1.0 - q);
        Y0 = hy * q + u;
        X0 = u + q * hx;
    } else {
        // Moves the curve's ends so that both half-extents approach their mean. A 400 x 200
        // picture at roundness 1 has c = 150, a = 50 and b = -50, so the curve runs from (50, 100)
        // to (200, -50), 150 in each direction from the centre.
        const double c = (hx + hy) * 0.5;
        Y0 = hy;
        X0 = hx;
        a = (hx - c) * r;
        b = (hy - c) * r;
    }

    // 3. Scaled about the centre.
    const double z = double(size) + 0.5;
    const double Ys = (Y0 - hy) * z + hy;
    const double Ye = (b - hy) * z + hy;
    const double Xa = (a - hx) * z + hx;
    const int64_t limit = 16 * (int64_t(W) + int64_t(H));
    // About one curve point per row of the corner's height, bounded so that extreme parameters
    // cannot request huge vectors. With N = 0 the point loops do not run, so the division by N is
    // never reached.
    const int64_t N = truncClamp(Ys - Ye, 0, limit);

    // 4. Points of the cubic Bezier, and how far they overshoot the picture.
    const double p0x = Xa, p0y = Ys;
    // The first control point shares its x with the start and the second shares its y with the
    // end, so the curve leaves vertically and arrives horizontally, joining its mirror images
    // without a kink.
    const double p1x = Xa, p1y = ((b + Y0) / 2.5 - hy) * z + hy;
    const double p2x = ((a + X0) / 2.5 - hx) * z + hx, p2y = Ye;
    const double p3x = (X0 - hx) * z + hx, p3y = Ye;
    std::vector<double> px(static_cast<std::size_t>(N)), py(static_cast<std::size_t>(N));
    int64_t overshoot = 0;
    for (int64_t i = 0; i < N; ++i) {
        const double t = double(i) / double(N);
        const double mt = 1.0 - t;
        const double w0 = mt * mt * mt, w1 = 3.0 * mt * mt * t, w2 = 3.0 * mt * t * t, w3 = t * t * t;
        px[std::size_t(i)] = w0 * p0x + w1 * p1x + w2 * p2x + w3 * p3x;
        py[std::size_t(i)] = w0 * p0y + w1 * p1y + w2 * p2y + w3 * p3y;
        // Only the top-left corner is computed, so negative coordinates are the only way the curve
        // can leave the picture.
        for (double v : {px[std::size_t(i)], py[std::size_t(i)]})
            if (v < 0.0) overshoot = std::max(overshoot, -truncClamp(v, -limit, 0));
    }

    // 5. Feather and padding (kept within a few picture sizes).
    const int64_t F = truncClamp(double(W / 10) * double(feather), 0, 2 * int64_t(std::max(W, H)));
    // The border has to hold both the part of the curve outside the picture and the reach of the
    // feather.
    const int64_t pad = std::min<int64_t>(overshoot + F, 4 * int64_t(std::max(W, H)));
    const int64_t MW = W + 2 * pad;
    const int64_t MH = H + 2 * pad;

    // 6. Row table, filled in point order so the highest index wins.
    std::vector<int64_t> rows(std::size_t(MH), -1);
    for (int64_t i = 0; i < N; ++i) {
        // An x outside the mask is moved to its edge, whereas a y outside it drops the point. The
        // negated comparisons also drop a NaN y before it is converted to an integer.
        const int64_t x = truncClamp(px[std::size_t(i)] + double(pad), 0, MW - 1);
        const double yv = py[std::size_t(i)] + double(pad);
        if (!(yv > -1.0) || !(yv < double(MH))) continue;
        const int64_t y = int64_t(yv);
        rows[std::size_t(y)] = x;
        // The lower half is the mirror image of the upper one; the left-right mirroring happens
        // when the mask rows are filled from both ends.
        rows[std::size_t(MH - 1 - y)] = x;
    }
    const int64_t e = truncClamp(Ye + double(pad), -limit - MH, limit + MH);
    const int64_t start = std::clamp<int64_t>(e, 0, MH - 1);
    int64_t end = MH - 1 - e;
    // These two corrections keep the loop within 0 .. MH - 1: a shape starting above the mask is
    // filled down to the last row, and one starting below it is not filled at all.
    if (e < 1) end = MH - 1;
    if (MH - 1 - e < 0) end = 0;
    // Neighbouring curve points can skip a row; such a gap takes the inset of the row above it.
    // Going downwards lets one value carry over several empty rows.
    for (int64_t p = start + 1; p <= end; ++p)
        if (rows[std::size_t(p)] == -1 && rows[std::size_t(p - 1)] != -1) rows[std::size_t(p)] = rows[std::size_t(p - 1)];
    // Rows the shape never reaches get just over half the width, so the runs from both ends meet
    // and cover the row: for MW = 101, 51 + 51 = 102.
    for (int64_t& v : rows)
        if (v == -1) v = MW / 2 + 1;

    // 7. The mask: each row's first and last row[y] bytes are 255.
    const std::size_t maskBytes = std::size_t(MW) * std::size_t(MH);
    // Only the two ends of each row are written in step 7, so the bytes between them have to be 0
    // beforehand, or the clear middle would be blended too.
    ScratchBuffer<std::uint8_t> mask(maskBytes, true);
    ScratchBuffer<std::uint8_t> mask2(maskBytes);
    forEachRow(int32_t(MH), [&](int32_t y) {
        const int64_t n = std::min(rows[std::size_t(y)], MW);
        std::uint8_t* m = mask.data() + std::size_t(y) * std::size_t(MW);
        std::memset(m, 255, std::size_t(n));
        std::memset(m + (MW - n), 255, std::size_t(n));
    });

    // 8. Three box passes.
    const auto view = [&](std::uint8_t* p) {
        return ByteChannel(p, int32_t(MW), int32_t(MH), std::ptrdiff_t(MW), 1);
    };
    std::vector<int32_t> sums(static_cast<std::size_t>(MW));
    const auto r1 = int32_t(F / 4), r2 = int32_t(F / 2), r3 = int32_t(F);
    // The passes alternate between the two buffers, and an odd number of them leaves the result in
    // mask2, which step 9 reads. Adding or removing a pass means changing that too. A feather
    // width of 50 gives radii 12, 25 and 50.
    fast_blur(view(mask.data()), view(mask2.data()), r1, r1, sums.data());
    fast_blur(view(mask2.data()), view(mask.data()), r2, r2, sums.data());
    fast_blur(view(mask.data()), view(mask2.data()), r3, r3, sums.data());

    // 9. Blend towards white or black.
    const float strength = std::fabs(amount);
    const float target = amount > 0.0f ? 1.0f : 0.0f;
    forEachRow(H, [&](int32_t y) {
        // Skips the padding on the top and left, so that m[x] lines up with picture pixel x.
        const std::uint8_t* m = mask2.data() + std::size_t(y + pad) * std::size_t(MW) + std::size_t(pad);
        const float* s = source.row(y);
        float* o = destination.row(y);
        for (int32_t x = 0; x < W; ++x) {
            // The factor is 1 / 255, so t runs from 0 to |amount|. At a full mask byte and amount
            // -0.5, a red of 0.8 goes halfway to black, 0.4. Colours are not clamped.
            const float t = float(m[x]) * 0.003921569f * strength;
            const std::size_t i = 4 * std::size_t(x);
            const float R = s[i + kLaneR], G = s[i + kLaneG], B = s[i + kLaneB];
            o[i + kLaneA] = 1.0f;
            o[i + kLaneR] = R + (target - R) * t;
            o[i + kLaneG] = G + (target - G) * t;
            o[i + kLaneB] = B + (target - B) * t;
        }
    });
}

// ---------------------------------------------------------------------------
// Gray, focus mask, threshold

void rgbaToGrayscale(PlaneF destination, ConstImageARGBF source) {
    checkSameSize(destination.width() == source.width() && destination.height() == source.height());
    if (source.empty()) return;
    const int32_t w = source.width();
    forEachRow(source.height(), [&](int32_t y) {
        const float* s = source.row(y);
        float* d = destination.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const float* p = s + 4 * std::size_t(x);
            // The factor is slightly under a third, so white comes out as 0.999.
            d[x] = (p[kLaneR] + p[kLaneG] + p[kLaneB]) * 0.333f;
        }
    });
}

void PXFX_FocusMask(ImageARGBF destination, ConstImageARGBF source, float /*unused*/, float threshold, float amount) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t w = source.width();
    const int32_t h = source.height();
    ScratchBuffer<float> grayStorage(source.pixelCount());
    ScratchBuffer<float> edgeStorage(source.pixelCount());
    const PlaneF gray(grayStorage.data(), w, h);
    const PlaneF edge(edgeStorage.data(), w, h);
    rgbaToGrayscale(gray, source);
    // The weights of each kernel sum to 0, so flat areas produce 0 and only local change remains.
    static constexpr float kLaplace8[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    static constexpr float kLaplace4[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    if (auto err = umbrix::accel::filterPlanarF(edge, gray, kLaplace8, 3, 3))
        logError("PXFX_FocusMask error %li", err);
    // The two planes trade roles here: the gray values are no longer needed once the first filter
    // has run, so its buffer takes the second result, and the blur then goes back into edge.
    if (auto err = umbrix::accel::filterPlanarF(gray, edge, kLaplace4, 3, 3))
        logError("PXFX_FocusMask error %li", err);
    PXFX_GaussianBlurF(edge, gray, 5.0f);
    const float gain = (1.0f - amount);
    forEachRow(h, [&](int32_t y) {
        const float* s = source.row(y);
        const float* bl = edge.row(y);
        float* o = destination.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = 4 * std::size_t(x);
            const float m = bl[x] < threshold ? 1.0f : 0.0f;
            // The pixel is copied to locals first so that the stores below also work when
            // destination and source are the same image.
            const float A = s[i + kLaneA], R = s[i + kLaneR], G = s[i + kLaneG], B = s[i + kLaneB];
            o[i + kLaneA] = A;
            o[i + kLaneR] = R * gain * m * amount;
            o[i + kLaneG] = G;
            o[i + kLaneB] = B;
        }
    });
}

void PXFX_Binarization(PlaneF destination, ConstPlaneF source, int32_t invert, float threshold) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const float below = invert != 0 ? 0.0f : 1.0f;
    // The two outputs are complements, so invert only swaps them: at threshold 0.5, a source of
    // 0.3 gives 1 normally and 0 when inverted. A value equal to the threshold counts as above.
    const float above = 1.0f - below;
    const int32_t w = source.width();
    forEachRow(source.height(), [&](int32_t y) { thresholdRow(destination.row(y), source.row(y), w, threshold, below, above); });
}
