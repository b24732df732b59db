/*
 * Turns a monitor's ICC profile into a byte grid of corrected colours and reads that grid back on
 * the processor. build() lays out identityGrid(), runs it through a Little CMS transform and
 * stores it only afterwards, so a lookup is either complete or absent. A refusal returns early
 * with a warning and an empty grid, and sample() then passes colours through unconverted.
 * greyRamp() is sample() run along the line where red, green and blue are equal.
 */
#include "ui/canvas/DisplayLut.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <lcms2.h>

#include "imaging/IccProfile.h"
#include "platform/dispatch/ParallelFor.h"

namespace umbrix {

namespace {

constexpr int N = DisplayLut::kSize;

// A Little CMS context of our own, so a bad monitor profile costs one warning
// of ours and nothing printed by the library.
void quietLog(cmsContext, cmsUInt32Number, const char*) {}

// Owns the library context. build() declares it before the profiles and the transform, and locals
// are destroyed in reverse order, so the context outlives the handles opened in it. ctx is null
// when creation fails, which build() checks.
struct Context {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    Context() {
        if (ctx) cmsSetLogErrorHandlerTHR(ctx, quietLog);
    }
    ~Context() {
        if (ctx) cmsDeleteContext(ctx);
    }
};

struct Profile {
    cmsHPROFILE p = nullptr;
    explicit Profile(cmsHPROFILE h) : p(h) {}
    ~Profile() {
        if (p) cmsCloseProfile(p);
    }
};

struct Transform {
    cmsHTRANSFORM t = nullptr;
    explicit Transform(cmsHTRANSFORM h) : t(h) {}
    ~Transform() {
        if (t) cmsDeleteTransform(t);
    }
};

}  // namespace

std::vector<std::uint8_t> DisplayLut::identityGrid() {
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(N) * N * N * 4);
    std::uint8_t* p = grid.data();
    // This nesting order is the layout that build() splits into blue planes and sample() indexes,
    // so the three must change together. gridByte(64) is 16320 / 127, cut to 128.
    for (int b = 0; b < N; ++b)
        for (int g = 0; g < N; ++g)
            for (int r = 0; r < N; ++r) {
                *p++ = gridByte(r);
                *p++ = gridByte(g);
                *p++ = gridByte(b);
                *p++ = 255;
            }
    return grid;
}

DisplayLut DisplayLut::build(const std::vector<std::uint8_t>& monitorProfile) {
    DisplayLut lut;
    if (monitorProfile.empty()) return lut;
    if (monitorProfile.size() > kMaxProfileBytes) {
        lut.warning_ = "the monitor profile is larger than 16 MiB; the picture is shown without colour management";
        return lut;
    }
    Context context;
    if (!context.ctx) {
        lut.warning_ = "cannot start colour management; the picture is shown without it";
        return lut;
    }
    Profile monitor(cmsOpenProfileFromMemTHR(context.ctx, monitorProfile.data(),
                                             static_cast<cmsUInt32Number>(monitorProfile.size())));
    if (!monitor.p) {
        lut.warning_ = "the monitor profile cannot be read; the picture is shown without colour management";
        return lut;
    }
    // An RGB colour space alone is not enough: link, abstract and named-colour profiles do not
    // describe a device, so they cannot serve as the output end of the transform.
    const cmsProfileClassSignature cls = cmsGetDeviceClass(monitor.p);
    if (cmsGetColorSpace(monitor.p) != cmsSigRgbData || cls == cmsSigLinkClass || cls == cmsSigAbstractClass ||
        cls == cmsSigNamedColorClass) {
        lut.warning_ = "the monitor profile is not an RGB device profile; the picture is shown without colour management";
        return lut;
    }
    const auto& workingBytes = workingProfileBytes();
    Profile working(cmsOpenProfileFromMemTHR(context.ctx, workingBytes.data(),
                                             static_cast<cmsUInt32Number>(workingBytes.size())));
    Transform xf(working.p ? cmsCreateTransformTHR(context.ctx, working.p, TYPE_RGBA_8, monitor.p, TYPE_RGBA_8,
                                                   INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC)
                           : nullptr);
    if (!xf.t) {
        lut.warning_ = "no colour transform to the monitor profile can be made; the picture is shown without colour management";
        return lut;
    }
    std::vector<std::uint8_t> grid = identityGrid();
    // In place, one blue plane (N x N pixels) a task. Without the copy-alpha
    // flag the fourth byte is left as it is (255).
    const std::size_t plane = static_cast<std::size_t>(N) * N;
    std::uint8_t* base = grid.data();
    // The tasks share the transform but no bytes: plane b starts at b x 16384 x 4, so plane 2
    // starts at byte 131072.
    parallelFor(N, [&](std::size_t b) {
        std::uint8_t* row = base + b * plane * 4;
        cmsDoTransform(xf.t, row, row, static_cast<cmsUInt32Number>(plane));
    });
    lut.grid_ = std::move(grid);
    return lut;
}

// Centred, c = 0 lands on 0.5/128 and c = 1 on 127.5/128, the middles of the first and last
// texels, so neither end of the range is flattened by the edge clamp.
float DisplayLut::textureCoordinate(float c, bool centred) {
    return centred ? c * (127.0f / 128.0f) + 0.5f / 128.0f : c;
}

std::array<float, 3> DisplayLut::sample(float r, float g, float b, bool centred) const {
    // NaN needs its own test because std::clamp would hand it back, and casting its floor to int
    // in axis would be undefined.
    auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    r = clamp01(r);
    g = clamp01(g);
    b = clamp01(b);
    if (!managed()) return {r * 255.0f, g * 255.0f, b * 255.0f};
    // GL: texel space x = u * N - 0.5; the two neighbours, clamped to the edge.
    struct Axis {
        int i0, i1;
        float f;
    };
    auto axis = [&](float c) {
        // Centred, this reduces to c x 127: c = 0.5 gives x = 63.5, so points 63 and 64 with f =
        // 0.5. Uncentred, c = 0 gives -0.5, and both neighbours clamp to point 0.
        const float x = textureCoordinate(c, centred) * N - 0.5f;
        const float fl = std::floor(x);
        Axis a;
        a.f = x - fl;
        a.i0 = std::clamp(static_cast<int>(fl), 0, N - 1);
        a.i1 = std::clamp(static_cast<int>(fl) + 1, 0, N - 1);
        return a;
    };
    const Axis ar = axis(r), ag = axis(g), ab = axis(b);
    auto at = [&](int ri, int gi, int bi, int ch) {
        return static_cast<float>(
            grid_[((static_cast<std::size_t>(bi) * N + gi) * N + ri) * 4 + ch]);
    };
    std::array<float, 3> out{};
    for (int ch = 0; ch < 3; ++ch) {
        auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        // Red is blended first, then green, then blue. In the names the first digit is the green
        // neighbour and the second the blue one.
        const float c00 = lerp(at(ar.i0, ag.i0, ab.i0, ch), at(ar.i1, ag.i0, ab.i0, ch), ar.f);
        const float c10 = lerp(at(ar.i0, ag.i1, ab.i0, ch), at(ar.i1, ag.i1, ab.i0, ch), ar.f);
        const float c01 = lerp(at(ar.i0, ag.i0, ab.i1, ch), at(ar.i1, ag.i0, ab.i1, ch), ar.f);
        const float c11 = lerp(at(ar.i0, ag.i1, ab.i1, ch), at(ar.i1, ag.i1, ab.i1, ch), ar.f);
        out[ch] = lerp(lerp(c00, c10, ag.f), lerp(c01, c11, ag.f), ab.f);
    }
    return out;
}

std::vector<std::uint8_t> DisplayLut::greyRamp() const {
    std::vector<std::uint8_t> ramp(256 * 4);
    for (int v = 0; v < 256; ++v) {
        const float c = v / 255.0f;
        // The three results may differ, since equal channels need not be neutral on the monitor.
        // Without a lookup, level v comes back as v.
        const auto s = sample(c, c, c);
        for (int ch = 0; ch < 3; ++ch)
            ramp[v * 4 + ch] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(s[ch]), 0.0f, 255.0f));
        ramp[v * 4 + 3] = 255;
    }
    return ramp;
}

std::vector<std::uint8_t> DisplayLut::wideGamutProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    // Parameters of Little CMS curve type 4 in the order g, a, b, c, d: (a x + b)^g from d
    // upwards, c x below it.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
    if (curve) cmsFreeToneCurve(curve);
    std::vector<std::uint8_t> bytes;
    if (!p) return bytes;
    if (cmsMLU* desc = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(desc, "en", "US", "Wide gamut monitor (generated)");
        cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
        cmsMLUfree(desc);
    }
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only asks for the size; the second fills the bytes. A
    // failure of either leaves the result empty, which build() treats as no profile.
    if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(p);
    return bytes;
}

}  // namespace umbrix
