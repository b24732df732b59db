/*
 * Turns a HostImage into four components a pixel in the target profile's colour space. render
 * first settles whether the colours must change, then either borrows the image's own pixels or
 * fills a buffer of its own row by row. Each copied row goes through the Little CMS transform, a
 * plain copy, or expandRow, which only reorders and fills in components; float rows are clamped
 * afterwards. A missing or unusable profile counts as sRGB, and a transform that cannot be made
 * leaves the colours unchanged instead of failing the render.
 */
#include "plugin/RenderedBitmap.h"

#include <lcms2.h>

#include <cstring>
#include <type_traits>

#include "imaging/IccProfile.h"
#include "platform/dispatch/ParallelFor.h"
#include "plugin/PluginHooks.h"

namespace umbrix::plugin {

namespace {

// Little CMS hands out profiles and transforms alike as void*; a deleter type for each keeps the
// two owners from being mixed up.
struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
struct TransformDeleter {
    void operator()(void* t) const {
        if (t) cmsDeleteTransform(t);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The profile of `bytes` when it opens and describes `space`; null otherwise.
Profile openProfile(const std::vector<std::uint8_t>& bytes, cmsColorSpaceSignature space) {
    if (bytes.empty()) return nullptr;
    Profile p(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    // A grey profile on an RGB picture, say, would not fit the pixel format given to the
    // transform, so it counts as no profile.
    if (p && cmsGetColorSpace(p.get()) != space) p.reset();
    return p;
}

// Grey with the sRGB tone curve: the colour space of a grey picture without
// a profile.
Profile defaultGrayProfile() {
    // Type 4 is (a*x + b)^2.4 from x = 0.04045 up and x / 12.92 below it: 0.5 gives about 0.214,
    // 0.02 about 0.00155.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (!curve) return nullptr;
    Profile p(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return p;
}

template <class T>
constexpr T fullScale() {
    // Opaque alpha: 1.0 for float, 255 for 8 bits, 65535 for 16 bits.
    if constexpr (std::is_floating_point_v<T>) return T(1);
    else return T(~T(0));
}

// One row of `channels` components to RGBA (or ARGB), no colour change.
template <class T>
void expandRow(const T* in, T* out, int width, int channels, bool argb) {
    const T full = fullScale<T>();
    // Grey 10 with alpha 20 becomes 20, 10, 10, 10 when argb is set and 10, 10, 10, 20 otherwise.
    const int r = argb ? 1 : 0, g = r + 1, b = r + 2, a = argb ? 0 : 3;
    for (int x = 0; x < width; ++x, in += channels, out += 4) {
        T cr, cg, cb, ca = full;
        if (channels <= 2) {
            cr = cg = cb = in[0];
            if (channels == 2) ca = in[1];
        } else {
            cr = in[0], cg = in[1], cb = in[2];
            if (channels == 4) ca = in[3];
        }
        out[r] = cr, out[g] = cg, out[b] = cb, out[a] = ca;
    }
}

template <class T>
void fillAlpha(T* out, int width, bool argb) {
    const T full = fullScale<T>();
    const int a = argb ? 0 : 3;
    for (int x = 0; x < width; ++x) out[4 * x + a] = full;
}

void clampRow(float* p, int count) {
    for (int i = 0; i < count; ++i) {
        const float v = p[i];
        p[i] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN becomes 0
    }
}

}  // namespace

std::unique_ptr<RenderedBitmap> RenderedBitmap::render(const HostImage& image,
                                                       const std::vector<std::uint8_t>& targetProfile) {
    const int c = image.bytesPerComponent();
    pluginLog("Depth: %ld", long(c));
    if (c != 1 && c != 2 && c != 4) {
        pluginLog("Unsupported depth : %ld", long(c));
        return nullptr;
    }
    const int w = image.width(), h = image.height(), channels = image.channels();
    const bool gray = channels <= 2;
    const bool hasAlpha = channels == 2 || channels == 4;
    const bool argb = c == 1;

    // Colour spaces: the picture's own (or sRGB) and the document's (or sRGB).
    bool same = image.iccProfile() == targetProfile;
    Profile source, target;
    // Profiles with equal bytes need no conversion, so neither is opened.
    if (!same) {
        source = openProfile(image.iccProfile(), gray ? cmsSigGrayData : cmsSigRgbData);
        target = openProfile(targetProfile, cmsSigRgbData);
        if (!source && !target) same = true;  // both are sRGB (grey with its tone curve)
    }

    std::unique_ptr<RenderedBitmap> out(new RenderedBitmap());
    out->width_ = w;
    out->height_ = h;
    out->c_ = c;
    out->rowBytes_ = std::size_t(4 * c) * std::size_t(w);

    // Already in the rendered layout: read the picture where it is.
    if (same && channels == 4 && c == 2) {
        // Only 16-bit RGBA can be borrowed: float rows still need clamping and 8-bit rows need
        // alpha moved to the front. The image's own row stride comes along with its pixels.
        out->base_ = image.bytes();
        out->rowBytes_ = image.rowBytes();
        return out;
    }

    std::size_t total = 0;
    if (!checkedMultiply(out->rowBytes_, std::size_t(h), &total) ||
        !(out->owned_ = ImageBuffer::tryAllocate(total))) {
        pluginLog("Unable to allocate result buffer");
        return nullptr;
    }
    out->base_ = out->owned_.bytes();
    std::uint8_t* dst = out->owned_.bytes();
    const std::size_t dstStride = out->rowBytes_;

    Transform transform;
    if (!same) {
        // At least one profile opened, or same would be set by now; the other side falls back to
        // sRGB.
        if (!source) source = gray ? defaultGrayProfile() : Profile(cmsCreate_sRGBProfile());
        if (!target) target = Profile(cmsCreate_sRGBProfile());
        const cmsUInt32Number inFormat =
            COLORSPACE_SH(gray ? PT_GRAY : PT_RGB) | CHANNELS_SH(gray ? 1 : 3) | EXTRA_SH(hasAlpha ? 1 : 0) |
            BYTES_SH(c == 4 ? 4 : c) | FLOAT_SH(c == 4 ? 1 : 0);
        const cmsUInt32Number outFormat = c == 4 ? TYPE_RGBA_FLT : c == 2 ? TYPE_RGBA_16 : TYPE_ARGB_8;
        // No cache: the one transform runs on several threads at once.
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (hasAlpha ? cmsFLAGS_COPY_ALPHA : 0);
        if (source && target)
            transform = Transform(cmsCreateTransform(source.get(), inFormat, target.get(), outFormat,
                                                     INTENT_PERCEPTUAL, flags));
        if (!transform) {
            pluginLog("Unable to create the colour transform; the picture is taken as it is.");
            same = true;
        }
    }

    parallelForRows(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* in = image.row(y);
            std::uint8_t* o = dst + dstStride * std::size_t(y);
            if (transform) {
                if (!hasAlpha) {
                    // Without cmsFLAGS_COPY_ALPHA the transform leaves the output's extra channel
                    // alone, so the opaque alpha has to be written here.
                    if (c == 4) fillAlpha(reinterpret_cast<float*>(o), w, argb);
                    else if (c == 2) fillAlpha(reinterpret_cast<std::uint16_t*>(o), w, argb);
                    else fillAlpha(o, w, argb);
                }
                cmsDoTransform(transform.get(), in, o, cmsUInt32Number(w));
            } else if (channels == 4 && !argb) {
                // A 16-bit row comes here only when the transform could not be made; otherwise the
                // picture was borrowed above. dstStride is the packed row length, so padding in
                // the source rows is not copied.
                std::memcpy(o, in, dstStride);
            } else if (c == 4) {
                expandRow(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(o), w, channels, argb);
            } else if (c == 2) {
                expandRow(reinterpret_cast<const std::uint16_t*>(in), reinterpret_cast<std::uint16_t*>(o), w,
                          channels, argb);
            } else {
                expandRow(in, o, w, channels, argb);
            }
            // Float values may lie outside 0..1, in the picture or after the conversion. Alpha is
            // clamped as well: 1.2 becomes 1 and -0.1 becomes 0.
            if (c == 4) clampRow(reinterpret_cast<float*>(o), 4 * w);
        }
    }, 16);
    return out;
}

}  // namespace umbrix::plugin
