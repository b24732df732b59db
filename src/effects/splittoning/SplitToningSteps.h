#pragma once
// Small single-precision steps shared by the pixel-at-a-time form of split
// toning and its chunked form. Written with selects rather than branches.

namespace umbrix::splittoning {

inline constexpr float kOneThird = 1.0f / 3.0f;
inline constexpr float kOneSixth = 1.0f / 6.0f;
inline constexpr float kTwoThirds = 2.0f / 3.0f;

// 0..1; NaN -> 0.
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The hue-to-channel step of HSL -> RGB for one channel's hue offset t.
inline float hueLane(float p, float q, float t) {
    t = t < 0.0f ? t + 1.0f : t;
    t = t > 1.0f ? t - 1.0f : t;
    const float rising = p + (q - p) * 6.0f * t;
    const float falling = p + (q - p) * (kTwoThirds - t) * 6.0f;
    const float late = t < kTwoThirds ? falling : p;
    const float early = t < 0.5f ? q : late;
    return t < kOneSixth ? rising : early;
}

}  // namespace umbrix::splittoning
