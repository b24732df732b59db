#pragma once
// The levels histogram of a float ARGB picture and the bitmap that shows it.
//
// Counting: the R, G and B lanes of every pixel go into `bins` bins over
// 0..1: a value at or below 0 in the first bin, at or above 1 (infinity
// included) in the last, any other in trunc(value x bins); NaN counts
// nowhere. Clipped blacks and whites so stay in the end bins.
//
// Drawing (`fillLevelsBitmap`): the bars of the three channels, scaled to the
// tallest inner bin (1 .. bins - 2) capped at max(1, W x H / 40), column x
// showing bin trunc(x x bins / pw) in single precision, into a pw x ph RGBA8
// (non-premultiplied) bitmap whose row 0 is the top and whose bars stand on
// the bottom row. The display types:
//   0 combined: lit channels at 255 (their mixes where they overlap), all
//     three lit (190,190,190), a bar's top row (30,30,30)
//   1, 2, 3: red, green or blue alone
//   4 overlap: white where all three are lit
// Colours darken towards the left by f = 0.7 + 0.3 x / pw (alpha is kept);
// unlit pixels are fully transparent.
//
// Both run over rows on all cores; the results never depend on the thread
// count. Callers keep the buffers between calls (nothing is allocated per
// pixel).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace umbrix::kernels {

// Counts of the three channels, `bins` each, in the order R, G, B.
struct LevelsHistogram {
    int32_t bins = 0;
    std::vector<uint64_t> counts;
    // Picture size the counts came from.
    int64_t width = 0;
    int64_t height = 0;
    // Counting space, kept between calls.
    std::vector<uint64_t> scratch;

    const uint64_t* channel(int c) const { return counts.data() + std::size_t(c) * std::size_t(bins); }
    uint64_t* channel(int c) { return counts.data() + std::size_t(c) * std::size_t(bins); }
};

// The bin of one value (NaN: -1).
inline int32_t levelsBin(float v, int32_t bins) {
    if (v != v) return -1;
    if (v <= 0.0f) return 0;
    if (v >= 1.0f) return bins - 1;
    const auto b = static_cast<int32_t>(v * static_cast<float>(bins));
    return b < bins - 1 ? b : bins - 1;
}

// Counts a width x height float ARGB picture (`rowBytes` apart) into
// `histogram`, resized to `bins` (at least 1). Nothing is counted from a null
// buffer or an empty picture (the counts are then all zero).
void countLevels(const float* argb, int64_t width, int64_t height, std::size_t rowBytes, int32_t bins,
                 LevelsHistogram& histogram);

// max(1, W x H / 40): the most a bar may count before it fills the height.
uint64_t levelsPeakCap(int64_t width, int64_t height);
// The tallest inner bin of channel `c`, at most the cap (0: nothing to draw).
uint64_t levelsPeak(const LevelsHistogram& histogram, int c);

// Fills the pw x ph x 4 bytes at `rgba` for display type `type` (0..4; any
// other draws nothing). A histogram without bins draws nothing.
void fillLevelsBitmap(const LevelsHistogram& histogram, int type, uint8_t* rgba, int32_t pw, int32_t ph);

}  // namespace umbrix::kernels
