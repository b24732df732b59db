/*
 * Bakes two ICC profiles into lookup tables and one 3x3 matrix, then applies them to rows of
 * pixels. create() does all the checking and curve sampling through Little CMS and hands the
 * object out only once it is complete and const. After that convertRow() and encode() merely read
 * members and touch no profile. A sample passes through linear_, then matrix_ (skipped for gray),
 * then encode_. Both readers end in inverseLookup() and toCode(), so they share one rounding and
 * clamping rule.
 */
#include "imaging/MatrixShaperTransform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace umbrix {

namespace {

// The inverse-curve table covers linear values 2^-48 .. 1 in 1024 buckets a
// binade: the bucket of a positive float is its bit pattern shifted right by
// 13, less the bucket of 2^-48.
constexpr std::uint32_t kLowBits = (127u - 48u) << 23;  // 2^-48
// 79 * 1024 = 80896: the shift by 13 keeps the exponent and the top 10 of the 23 mantissa bits.
constexpr std::uint32_t kBase = kLowBits >> 13;
// 130048 - 80896 = 49152 buckets, 48 binades of 1024. The value 1.0 itself lands on index
// kBuckets, one past these.
constexpr std::uint32_t kBuckets = (0x3f800000u >> 13) - kBase;  // up to 1.0
// Scales the 13 mantissa bits below the bucket number (0..8191) to a position within the bucket.
constexpr float kFraction = 1.0f / 8192.0f;

bool plainClass(cmsHPROFILE p) {
    switch (cmsGetDeviceClass(p)) {
        case cmsSigInputClass:
        case cmsSigDisplayClass:
        case cmsSigOutputClass:
        case cmsSigColorSpaceClass: return true;
        default: return false;
    }
}

// The curve stays owned by the profile: callers must not free it, and it is valid only while the
// profile is open.
const cmsToneCurve* curveTag(cmsHPROFILE p, cmsTagSignature sig) {
    if (!cmsIsTag(p, sig)) return nullptr;
    return static_cast<const cmsToneCurve*>(cmsReadTag(p, sig));
}

// Each colorant fills a column, so m times a linear RGB vector gives XYZ. On false, m may be
// partly filled.
bool readColorants(cmsHPROFILE p, double m[3][3]) {
    const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        if (!cmsIsTag(p, sigs[c])) return false;
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, sigs[c]));
        if (!xyz) return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool invert3(const double a[3][3], double out[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Written as a negated test so that a NaN determinant is refused along with a near-zero one.
    if (!(std::fabs(det) > 1e-12)) return false;
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// Linear light of every code value of a `bits`-bit sample, as Little CMS
// evaluates the curve for it.
bool sampleCurve(const cmsToneCurve* curve, int bits, std::vector<float>* out) {
    // 256 or 65536 entries, one for each value a sample can hold, so convertRow() can index
    // without a range check.
    const std::size_t n = std::size_t(1) << bits;
    const float scale = 1.0f / static_cast<float>(n - 1);
    out->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = cmsEvalToneCurveFloat(curve, static_cast<float>(i) * scale);
        if (!std::isfinite(v)) return false;
        (*out)[i] = v;
    }
    return (*out)[0] == 0.0f;
}

// The inverse of a target curve at every bucket start, as Little CMS inverts
// and evaluates it for an output profile. Entry 0 is black itself, which
// values below the table's range (and negative ones) take.
bool sampleInverse(const cmsToneCurve* curve, std::vector<float>* out) {
    // Entry 0 stands for everything up to 2^-48, which fits only a curve that maps 0 to exactly 0.
    if (cmsEvalToneCurveFloat(curve, 0.0f) != 0.0f) return false;
    cmsToneCurve* inverse = cmsReverseToneCurve(curve);
    if (!inverse) return false;
    // Two extra entries: index kBuckets for 1.0, and one above it as the upper neighbour when 1.0
    // is interpolated.
    out->resize(kBuckets + 2);
    // A bad value is noted here rather than returned at once, because the reversed curve is owned
    // by this function and must still be freed.
    bool ok = true;
    for (std::uint32_t i = 0; i < kBuckets + 2; ++i) {
        // Rebuilds the float a bucket starts at: i = 1024 gives (80896 + 1024) << 13, the bit
        // pattern of 2^-47.
        const float y = i == 0 ? 0.0f : std::bit_cast<float>((i + kBase) << 13);
        const float v = cmsEvalToneCurveFloat(inverse, y);
        if (!std::isfinite(v)) ok = false;
        (*out)[i] = v;
    }
    cmsFreeToneCurve(inverse);
    return ok;
}

inline float inverseLookup(const float* table, float y) {
    float v = y > 0x1p-48f ? y : 0x1p-48f;  // NaN, negative and tiny values: black
    v = v < 1.0f ? v : 1.0f;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    // The two clamps keep i within 0..kBuckets, so table[i + 1] exists. For 0.75 the shifted bits
    // are 129536, which gives i = 48640 and f = 0.
    const std::uint32_t i = (b >> 13) - kBase;
    const float f = static_cast<float>(b & 8191u) * kFraction;
    const float lo = table[i], hi = table[i + 1];
    return lo + f * (hi - lo);
}

inline std::uint16_t toCode(float v) {
    // NaN fails this comparison and becomes 0, so the cast below never sees it.
    v = v > 0.0f ? v : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    // Adding 0.5 makes the truncation round to nearest; 1.0 gives 65535.5 and so still 65535.
    return static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
}

}  // namespace

std::shared_ptr<const MatrixShaperTransform> MatrixShaperTransform::create(cmsHPROFILE source, cmsHPROFILE target,
                                                                           bool gray, int bits) {
    if (!source || !target || (bits != 8 && bits != 16)) return nullptr;
    const cmsColorSpaceSignature space = gray ? cmsSigGrayData : cmsSigRgbData;
    if (cmsGetColorSpace(source) != space || cmsGetColorSpace(target) != space) return nullptr;
    if (!plainClass(source) || !plainClass(target)) return nullptr;
    // Lookup tables take precedence over the matrix in Little CMS.
    if (cmsIsTag(source, cmsSigAToB0Tag) || cmsIsTag(source, cmsSigDToB0Tag) || cmsIsTag(target, cmsSigBToA0Tag) ||
        cmsIsTag(target, cmsSigBToD0Tag))
        return nullptr;
    // RGB colorants are multiplied directly as XYZ, so both profiles must connect through XYZ.
    // Gray reads no colorants and skips the test.
    if (!gray && (cmsGetPCS(source) != cmsSigXYZData || cmsGetPCS(target) != cmsSigXYZData)) return nullptr;

    // Plain new, because std::make_shared cannot reach the private constructor. Any later refusal
    // simply drops the half-filled object.
    std::shared_ptr<MatrixShaperTransform> t(new MatrixShaperTransform);
    t->gray_ = gray;
    t->bits_ = bits;
    if (gray) {
        const cmsToneCurve* in = curveTag(source, cmsSigGrayTRCTag);
        const cmsToneCurve* out = curveTag(target, cmsSigGrayTRCTag);
        if (!in || !out || !sampleCurve(in, bits, &t->linear_[0]) || !sampleInverse(out, &t->encode_[0]))
            return nullptr;
        t->matrix_ = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        return t;
    }
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const cmsToneCurve* in = curveTag(source, trcs[c]);
        const cmsToneCurve* out = curveTag(target, trcs[c]);
        if (!in || !out || !sampleCurve(in, bits, &t->linear_[c]) || !sampleInverse(out, &t->encode_[c]))
            return nullptr;
    }
    double src[3][3], dst[3][3], inv[3][3];
    // Only the target matrix is inverted: source RGB goes to XYZ, and from there back to target
    // RGB.
    if (!readColorants(source, src) || !readColorants(target, dst) || !invert3(dst, inv)) return nullptr;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Summed in double and narrowed once, so float rounding does not build up in the
            // product.
            double s = 0;
            for (int k = 0; k < 3; ++k) s += inv[r][k] * src[k][c];
            t->matrix_[3 * r + c] = static_cast<float>(s);
        }
    return t;
}

// Gray fills only encode_[0], so the channel is ignored there; for RGB it must be 0..2 and is not
// checked.
std::uint16_t MatrixShaperTransform::encode(int channel, float linear) const {
    return toCode(inverseLookup(encode_[gray_ ? 0 : channel].data(), linear));
}

void MatrixShaperTransform::convertRow(const std::uint8_t* src, std::size_t width, int step, int first,
                                       bool swapped, std::uint16_t* dst) const {
    // Blocks of pixels in three passes (gather through the curve tables,
    // matrix, inverse curves), so that the arithmetic runs over plain arrays.
    constexpr std::size_t kBlock = 256;
    // Scratch space on the stack: concurrent calls on one object share only tables that no longer
    // change.
    alignas(64) float lin[3][kBlock];
    alignas(64) float out[3][kBlock];
    const int channels = gray_ ? 1 : 3;
    const std::size_t stride = static_cast<std::size_t>(step);
    for (std::size_t x0 = 0; x0 < width; x0 += kBlock) {
        // The last block may be short: a width of 600 runs as 256, 256 and 88.
        const std::size_t n = std::min(kBlock, width - x0);
        for (int c = 0; c < channels; ++c) {
            const float* table = linear_[c].data();
            float* l = lin[c];
            if (bits_ == 8) {
                // Offsets count samples, here equal to bytes: with step 4 and first 1, green of
                // pixel 256 is at byte 1026.
                const std::uint8_t* s = src + x0 * stride + first + c;
                for (std::size_t i = 0; i < n; ++i) l[i] = table[s[i * stride]];
            } else {
                const std::uint8_t* s = src + 2 * (x0 * stride + first + c);
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint16_t v;
                    // Copied bytewise because the row pointer need not be aligned for 16-bit
                    // reads.
                    std::memcpy(&v, s + 2 * i * stride, 2);
                    // Swapped before the lookup, as the table is indexed by host-order values:
                    // 0x1234 becomes 0x3412.
                    if (swapped) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
                    l[i] = table[v];
                }
            }
        }
        std::uint16_t* d = dst + 4 * x0;
        if (gray_) {
            const float* e = encode_[0].data();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint16_t v = toCode(inverseLookup(e, lin[0][i]));
                d[4 * i + 1] = d[4 * i + 2] = d[4 * i + 3] = v;
            }
            continue;
        }
        const float* m = matrix_.data();
        for (int r = 0; r < 3; ++r) {
            const float m0 = m[3 * r], m1 = m[3 * r + 1], m2 = m[3 * r + 2];
            float* o = out[r];
            // Results go to a separate array because each of the three rows still needs all the
            // original lin values.
            for (std::size_t i = 0; i < n; ++i) o[i] = m0 * lin[0][i] + m1 * lin[1][i] + m2 * lin[2][i];
        }
        for (int c = 0; c < 3; ++c) {
            const float* e = encode_[c].data();
            const float* o = out[c];
            // The matrix can give values below 0 or above 1 for colours outside the target gamut;
            // the lookup clamps them.
            for (std::size_t i = 0; i < n; ++i) d[4 * i + 1 + c] = toCode(inverseLookup(e, o[i]));
        }
    }
}

}  // namespace umbrix
