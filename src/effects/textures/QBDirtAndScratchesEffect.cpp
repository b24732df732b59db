/*
 * Blends a texture over a picture and supplies the parameters that steer it. processImage gathers
 * strength, texture and crop and hands them to overlay, which derives a Mapping from picture
 * pixels to texels and picks the blend mode once for the whole picture. overlayRows then runs
 * overlayRow for each row, which samples the texture bilinearly and adds a weighted change to each
 * colour. On x86-64 with AVX2 a vector version does the bulk of a row and the plain loop the rest;
 * both must keep the same operations in the same order, or their results drift apart.
 */
#include "effects/textures/QBDirtAndScratchesEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/model/QBEffectRegistration.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/VectorSupport.h"
#include "platform/foundation/Localization.h"

namespace {

// Both comparisons are false for NaN, so NaN passes through; clampUnit4 orders its operands to
// match.
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The values are those of QBTexture's blendMode, so they must not be renumbered. A mode not listed
// here is drawn as Multiply by overlay's default case.
enum Mode { Normal = 0, SoftLight = 1, Overlay = 3, Multiply = 4, Screen = 5 };

// Returns the amount to add to c, not the blended colour. A negative a therefore pushes the
// picture away from the blend result, and a of 0 leaves c as it is.
template <int M>
inline float change(float c, float t, float a) {
    if constexpr (M == Normal) {
        // Full strength goes only half way to the texture: c 0.2, t 0.8 and a 1 give 0.3, so the
        // pixel becomes 0.5.
        return (t - c) * a * 0.5f;
    } else {
        float r;
        if constexpr (M == SoftLight) {
            // The floor at zero keeps a negative colour from turning the root into NaN. With c
            // 0.25 and t 0.75 the upper branch gives 0.125 + 0.5 x 0.5 = 0.375; at t 0.5 it yields
            // c itself, so mid grey changes nothing.
            r = t < 0.5f ? (1.0f - 2.0f * t) * c * c + 2.0f * c * t
                         : 2.0f * c * (1.0f - t) + (2.0f * t - 1.0f) * float(std::sqrt(double(c > 0.0f ? c : 0.0f)));
        } else if constexpr (M == Overlay) {
            // Here the picture, not the texture, selects the branch: with t 0.75, c 0.25 gives
            // 0.375 and c 0.75 gives 0.875.
            r = c < 0.5f ? 2.0f * c * t : 1.0f - 2.0f * (1.0f - c) * (1.0f - t);
        } else if constexpr (M == Screen) {
            r = c + t - c * t;
        } else {
            r = c * t;
        }
        return (r - c) * a;
    }
}

// Pixel x lies at the fraction x * ax + bx of the texture's last column index, tw - 1. The
// vertical pair works alike, but on rows counted from the bottom of the picture.
struct Mapping {
    float ax, bx, ay, by;
    int tw, th;
};

#if defined(__x86_64__)
// Names avx2 but not fma: a fused multiply-add rounds once instead of twice and would break the
// bit equality with the plain loop.
#define TX_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// clamp01 for four lanes: NaN and signed zeros come through as in clamp01.
TX_AVX2 __m128 clampUnit4(__m128 v) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v)); }

// change<M> for the four lanes of a pixel, the same operations in the same order.
template <int M>
TX_AVX2 __m128 change4(__m128 c, __m128 t, __m128 a) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    if constexpr (M == Normal) {
        return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(t, c), a), half);
    } else {
        __m128 r;
        if constexpr (M == SoftLight) {
            const __m128 low = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, t)), c), c),
                                          _mm_mul_ps(_mm_mul_ps(two, c), t));
            // The mask turns zero, negative and NaN lanes into 0, as the plain test c > 0 does.
            const __m128 positive = _mm_and_ps(_mm_cmpgt_ps(c, _mm_setzero_ps()), c);
            const __m128 root = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(positive)));
            const __m128 high = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(two, c), _mm_sub_ps(one, t)),
                                           _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, t), one), root));
            // Takes low where the comparison holds; a NaN texel compares false and gets high, like
            // the plain conditional.
            r = _mm_blendv_ps(high, low, _mm_cmplt_ps(t, half));
        } else if constexpr (M == Overlay) {
            const __m128 low = _mm_mul_ps(_mm_mul_ps(two, c), t);
            const __m128 high = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(two, _mm_sub_ps(one, c)), _mm_sub_ps(one, t)));
            r = _mm_blendv_ps(high, low, _mm_cmplt_ps(c, half));
        } else if constexpr (M == Screen) {
            r = _mm_sub_ps(_mm_add_ps(c, t), _mm_mul_ps(c, t));
        } else {
            r = _mm_mul_ps(c, t);
        }
        return _mm_mul_ps(_mm_sub_ps(r, c), a);
    }
}

// overlayRow's pixels eight at a time: texel columns and weights for eight
// pixels in one go, then each pixel's four lanes together, all with the
// plain loop's operations in its order. Returns the pixels done.
template <int M>
[[gnu::target("avx2")]] std::size_t overlayRowAvx2(const float* in, float* out, std::size_t width, const float* row0,
                                                   const float* row1, float fy, const Mapping& m, float a) {
    const __m256 lastU = _mm256_set1_ps(float(m.tw - 2)), scale = _mm256_set1_ps(float(m.tw - 1));
    const __m256 ax = _mm256_set1_ps(m.ax), bx = _mm256_set1_ps(m.bx), one = _mm256_set1_ps(1.0f);
    const __m256 fy8 = _mm256_set1_ps(fy), gy8 = _mm256_set1_ps(1.0f - fy);
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128 a4 = _mm_set1_ps(a);
    alignas(32) int32_t ix[8];
    alignas(32) float w00[8], w10[8], w01[8], w11[8];
    std::size_t x = 0;
    for (; x + 8 <= width && x + 8 <= (std::size_t(1) << 24); x += 8) {
        // float(x) is exact below 2^24, as in the plain loop.
        const __m256 xf = _mm256_add_ps(_mm256_set1_ps(float(x)), lane);
        const __m256 u = _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(xf, ax), bx));
        // Only the index is clamped, so that column ix + 1 still exists; fx below comes from the
        // unclamped u, as in overlayRow.
        const __m256i iu = _mm256_cvttps_epi32(_mm256_min_ps(lastU, _mm256_max_ps(_mm256_setzero_ps(), u)));
        const __m256 fx = _mm256_sub_ps(u, _mm256_cvtepi32_ps(iu));
        const __m256 gx = _mm256_sub_ps(one, fx);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), iu);
        _mm256_store_ps(w00, _mm256_mul_ps(gx, gy8));
        _mm256_store_ps(w10, _mm256_mul_ps(fx, gy8));
        _mm256_store_ps(w01, _mm256_mul_ps(gx, fy8));
        _mm256_store_ps(w11, _mm256_mul_ps(fx, fy8));
        for (int k = 0; k < 8; ++k) {
            const float* t00 = row0 + std::size_t(ix[k]) * 4;
            const float* t01 = row1 + std::size_t(ix[k]) * 4;
            const __m128 t = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(t00), _mm_set1_ps(w00[k])),
                                      _mm_mul_ps(_mm_loadu_ps(t00 + 4), _mm_set1_ps(w10[k]))),
                           _mm_mul_ps(_mm_loadu_ps(t01), _mm_set1_ps(w01[k]))),
                _mm_mul_ps(_mm_loadu_ps(t01 + 4), _mm_set1_ps(w11[k])));
            const __m128 c = _mm_loadu_ps(in + (x + std::size_t(k)) * 4);
            const __m128 res = clampUnit4(_mm_add_ps(c, change4<M>(c, t, a4)));
            // Lane 0 is alpha: the blend computed for it is dropped in favour of the picture's own
            // clamped alpha.
            _mm_storeu_ps(out + (x + std::size_t(k)) * 4, _mm_blend_ps(res, clampUnit4(c), 1));
        }
    }
    // A width of 19 returns 16 here, leaving three pixels to the plain loop.
    return x;
}
#undef TX_AVX2
#endif

template <int M>
void overlayRow(const float* in, float* out, std::size_t width, std::size_t rPrime, const float* tex,
                std::size_t texRow, const Mapping& m, float a, bool vector) {
    // Turns the bottom-up row into a top-down texture row. With picture, original and texture all
    // 100 rows high and no crop, the top row has rPrime 99 and v = 99 - 99 = 0.
    const float v = float(m.th - 1) * (1.0f - (m.ay * float(rPrime) + m.by));
    // Stopping at th - 2 keeps row1 inside the texture. For v = 99 of 100 rows, iy is 98 and fy is
    // 1, which lands exactly on the last row.
    const float vl = std::clamp(v, 0.0f, float(m.th - 2));
    const int iy = int(vl);
    const float fy = v - float(iy);
    const float* row0 = tex + std::size_t(iy) * texRow;
    const float* row1 = row0 + texRow;
    const float umax = float(m.tw - 2);
    std::size_t x = 0;
#if defined(__x86_64__)
    if (vector && umbrix::kernels::vectorSupport().avx2) x = overlayRowAvx2<M>(in, out, width, row0, row1, fy, m, a);
#endif
    for (; x < width; ++x) {
        const float u = float(m.tw - 1) * (float(x) * m.ax + m.bx);
        const int ix = int(std::clamp(u, 0.0f, umax));
        const float fx = u - float(ix);
        const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
        const float* t00 = row0 + std::size_t(ix) * 4;
        const float* t01 = row1 + std::size_t(ix) * 4;
        const float* p = in + x * 4;
        float* o = out + x * 4;
        const float alpha = clamp01(p[0]);
        float res[3];
        // Starts at 1 because channel 0 is alpha; the texture's alpha is not used. All reads of
        // the pixel precede its stores, so in and out may be the same buffer.
        for (int ch = 1; ch < 4; ++ch) {
            const float t = t00[ch] * w00 + t00[ch + 4] * w10 + t01[ch] * w01 + t01[ch + 4] * w11;
            const float c = p[ch];
            res[ch - 1] = clamp01(c + change<M>(c, t, a));
        }
        o[0] = alpha;
        o[1] = res[0];
        o[2] = res[1];
        o[3] = res[2];
    }
}

template <int M>
void overlayRows(const float* in, float* out, std::size_t width, std::size_t height, std::size_t rowFloats,
                 const float* tex, std::size_t texRow, const Mapping& m, float a, bool vector) {
    // Each iteration writes its own output row and only reads the texture, so rows need no order
    // among themselves.
    umbrix::kernels::forEachRow(int32_t(height), [&](int32_t r) {
        const std::size_t rPrime = height - 1 - std::size_t(r);
        overlayRow<M>(in + std::size_t(r) * rowFloats, out + std::size_t(r) * rowFloats, width, rPrime, tex, texRow,
                      m, a, vector);
    });
}

}  // namespace

QBParameterList QBDirtAndScratchesEffect::defaultParameters() {
    QBValueList values{umbrix::archive::Object(QBTexturesManager::defaultManager()->defaultTexture())};
    return {QBCustomCellParameter::parameterWithCellClass(kCellClass, values),
            QBParameter::parameterWithName(umbrix::Localization::string("Amount", "Amount"), -100, 100, 0,
                                           amountIdentifier())};
}

std::shared_ptr<QBCustomCellParameter> QBDirtAndScratchesEffect::textureParameter() {
    const auto& list = parameters();
    // The texture cell is found by position, so it must stay first in defaultParameters.
    return list.empty() ? nullptr : std::dynamic_pointer_cast<QBCustomCellParameter>(list[0]);
}

// A missing parameter, an empty list or a value of another type all end in the fallback, since
// callers use the result without a null test.
std::shared_ptr<QBTexture> QBDirtAndScratchesEffect::texture() {
    if (auto p = textureParameter())
        if (auto values = p->values(); values && !values->empty())
            if (auto t = values->front().as<QBTexture>()) return t;
    return QBTexturesManager::defaultManager()->defaultTexture();
}

// A null texture is stored as a new empty one, so the cell's list keeps one entry.
void QBDirtAndScratchesEffect::setTexture(const std::shared_ptr<QBTexture>& texture, bool prepareUndo) {
    if (auto p = textureParameter())
        p->updateValues(QBValueList{umbrix::archive::Object(texture ? texture : QBTexture::emptyTexture())},
                        prepareUndo);
}

// A new Amount matters to the parent only while a texture is held. Testing the cell first avoids
// isEmpty, which resolves the texture and may read its file.
void QBDirtAndScratchesEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    *notifyParent = &parameter == textureParameter().get() || !texture()->isEmpty();
}

bool QBDirtAndScratchesEffect::hasChangedValues() {
    if (!texture()->isEmpty()) return true;
    auto amount = parameterWithIdentifier(amountIdentifier());
    return amount && amount->value() != amount->defaultValue();
}

// Maps -100..100 to -1..1: 50 gives 1.5 - 1 = 0.5. Zero is answered directly, so it does not hang
// on the rounding of 0.01f.
float QBDirtAndScratchesEffect::strength(float amount) {
    return amount == 0.0f ? 0.0f : (amount + 100.0f) * 0.01f - 1.0f;
}

void QBDirtAndScratchesEffect::overlay(const float* in, float* out, std::size_t width, std::size_t height,
                                       std::size_t rowFloats, const float* texture, std::size_t tw, std::size_t th,
                                       std::size_t textureRowFloats, int32_t blendMode, float a,
                                       umbrix::Size originalSize, umbrix::Rect cropRect, bool vector) {
    // An empty picture would divide by zero in the scales below.
    if (width == 0 || height == 0) return;
    double ow = originalSize.width, oh = originalSize.height;
    umbrix::Rect crop = cropRect;
    // Without a usable context the picture is the whole original.
    if (!(ow > 0 && oh > 0 && crop.size.width > 0 && crop.size.height > 0 && std::isfinite(ow) && std::isfinite(oh))) {
        ow = double(width);
        oh = double(height);
        crop = umbrix::Rect(0, 0, ow, oh);
    }
    // The divisor tw - 1 cancels the factor overlayRow applies, and needs a texture of at least 2
    // x 2. With tw 500, an original 1000 wide and a crop from 200, 400 wide, shown in 200 pixels,
    // x = 10 gives u = (200 + 10 x 2) x 0.5 = 110.
    const double sx = double(tw) / ow / double(tw - 1), sy = double(th) / oh / double(th - 1);
    Mapping m;
    m.bx = float(crop.origin.x * sx);
    m.ax = float((crop.size.width / double(width)) * sx);
    m.by = float(crop.origin.y * sy);
    m.ay = float((crop.size.height / double(height)) * sy);
    m.tw = int(tw);
    m.th = int(th);
    switch (blendMode) {
        case Normal: overlayRows<Normal>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a, vector); break;
        case SoftLight: overlayRows<SoftLight>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a, vector); break;
        case Overlay: overlayRows<Overlay>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a, vector); break;
        case Screen: overlayRows<Screen>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a, vector); break;
        default: overlayRows<Multiply>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a, vector); break;
    }
}

void QBDirtAndScratchesEffect::processImage(const std::shared_ptr<QBImage>& input,
                                            const std::shared_ptr<QBImage>& output,
                                            const std::shared_ptr<QBImage>& /*thumbnail*/,
                                            QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const std::size_t W = input->imageWidth(), H = input->imageHeight();
    auto parameter = parameterWithIdentifier(amountIdentifier());
    const float a = strength(parameter ? parameter->value() : 0.0f);
    auto tex = texture();
    // isEmpty resolves the reference first; one that cannot be loaded loses its ID and path and so
    // counts as empty. Resolving may also reset the blend mode, so blendMode is read only
    // afterwards.
    std::shared_ptr<QBImage> image = tex->isEmpty() ? nullptr : tex->image();
    if (!image || image->imageWidth() < 2 || image->imageHeight() < 2) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }
    // Without a preprocessor these zero sizes make overlay treat the picture as the whole
    // original.
    umbrix::Size original{0, 0};
    umbrix::Rect crop(0, 0, 0, 0);
    if (preprocessor) {
        original = preprocessor->originalSize();
        crop = preprocessor->cropRect();
    }
    // Strides are passed in floats, not bytes. The output is addressed with the input's size and
    // stride, so both images must share one layout.
    overlay(input->data(), output->data(), W, H, input->bytesPerRow() / sizeof(float), image->data(),
            image->imageWidth(), image->imageHeight(), image->bytesPerRow() / sizeof(float), tex->blendMode(), a,
            original, crop);
}

QB_REGISTER_EFFECT(QBDirtAndScratchesEffect)
