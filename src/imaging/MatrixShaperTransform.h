#pragma once
// The colour transform between two matrix-and-curves profiles (the kind
// sRGB, Adobe RGB, Display P3 and the ProPhoto family are), computed by our
// own row kernel instead of Little CMS's general pipeline:
//   source code value -> linear light by a per-channel table built from the
//   profile's tone curves (one entry per code value, evaluated by Little CMS),
//   linear RGB -> linear target RGB by one 3x3 matrix in float
//   (inverse target colorants x source colorants; both are D50 XYZ),
//   linear -> target code value by a table of the inverse target curve,
//   indexed by the float's exponent and top mantissa bits (relative
//   spacing 1/1024, so power curves stay exact near black) and interpolated.
// The result is within 1/65535 of Little CMS's unoptimised float transform
// with perceptual intent (matrix-and-curves profiles have no perceptual
// tables, so every intent is the colorimetric matrix) and far faster.
// Gray profiles map the gray curve through the same steps without a matrix.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lcms2.h>

namespace umbrix {

class MatrixShaperTransform {
public:
    // The transform from `source` to `target` for `bits`-bit (8 or 16)
    // source samples; gray: both profiles gray. Null when either profile is
    // anything but a plain matrix-and-curves profile of that kind (lookup
    // tables, a Lab connection for RGB, curves not starting at black, an
    // unreadable tag): Little CMS does those.
    static std::shared_ptr<const MatrixShaperTransform> create(cmsHPROFILE source, cmsHPROFILE target, bool gray,
                                                               int bits);

    // Converts one row of `width` pixels. Source samples are `bits` wide,
    // `step` samples from pixel to pixel, the colour samples start at
    // `first` (gray: one sample; R = G = B written); `swapped`: 16-bit
    // samples in the other byte order. Writes R, G, B of the destination's
    // X, R, G, B 16-bit pixels (X untouched), rounded to nearest.
    void convertRow(const std::uint8_t* src, std::size_t width, int step, int first, bool swapped,
                    std::uint16_t* dst) const;

    // The same for one float linear value through target curve `channel`
    // (0..2): the code value the row kernel would write. For tests.
    std::uint16_t encode(int channel, float linear) const;

    bool gray() const { return gray_; }
    int bits() const { return bits_; }

private:
    MatrixShaperTransform() = default;

    bool gray_ = false;
    int bits_ = 8;
    // Linear light per source code value, per channel (gray: one).
    std::array<std::vector<float>, 3> linear_;
    // Row-major 3x3, linear source RGB -> linear target RGB.
    std::array<float, 9> matrix_{};
    // Inverse target curve per channel, sampled at the bucket starts.
    std::array<std::vector<float>, 3> encode_;
};

}  // namespace umbrix
