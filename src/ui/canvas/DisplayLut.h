#pragma once
// The display lookup: a 128 x 128 x 128 grid of RGBA bytes that maps a colour
// of the working space (sRGB) to the monitor's colours, built with Little CMS
// (working profile -> monitor profile, perceptual). The shader samples it
// trilinearly; `sample` does the same on the processor, with GL's texel rule,
// for tests and for pictures drawn without the shader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace umbrix {

class DisplayLut {
public:
    static constexpr int kSize = 128;
    // Monitor profiles larger than this are refused.
    static constexpr std::size_t kMaxProfileBytes = 16u << 20;

    // Builds the lookup for a monitor profile. No bytes: no lookup, no
    // warning (the monitor is taken as sRGB). Bytes that are too large, not a
    // profile, not RGB, or that give no transform: no lookup and a warning.
    static DisplayLut build(const std::vector<std::uint8_t>& monitorProfile);

    // True when the lookup exists; otherwise the picture is shown as it is.
    bool managed() const { return !grid_.empty(); }
    // Why the monitor profile was refused (empty when it was not).
    const std::string& warning() const { return warning_; }
    // kSize^3 x 4 bytes: b slowest, then g, r fastest; the fourth byte 255.
    const std::uint8_t* data() const { return grid_.data(); }
    std::size_t byteCount() const { return grid_.size(); }

    // The bytes of grid point (r, g, b) before the transform: i x 255 / 127,
    // integer division.
    static std::uint8_t gridByte(int i) { return static_cast<std::uint8_t>(i * 255 / (kSize - 1)); }
    // The untransformed grid in the lookup's layout.
    static std::vector<std::uint8_t> identityGrid();

    // Where the shader looks up colour c (0..1): c x 127/128 + 0.5/128 puts
    // grid point i exactly on c = i / 127. With `centred` false, the colour
    // itself is the texture coordinate.
    static float textureCoordinate(float c, bool centred = true);
    // The lookup sampled at a colour (0..1 each) the way GL's linear filter
    // with clamp-to-edge does it; answers values 0..255. Without a lookup
    // the colour itself (x 255).
    std::array<float, 3> sample(float r, float g, float b, bool centred = true) const;

    // 256 RGBA entries: grey level v through the lookup's grey axis, rounded,
    // fourth byte 255. One-byte grey tiles are drawn through it.
    std::vector<std::uint8_t> greyRamp() const;

    // A wide-gamut monitor profile made with Little CMS (Rec. 2020 primaries,
    // D65, the sRGB tone curve), for the gallery and tests.
    static std::vector<std::uint8_t> wideGamutProfile();

private:
    std::vector<std::uint8_t> grid_;
    std::string warning_;
};

}  // namespace umbrix
