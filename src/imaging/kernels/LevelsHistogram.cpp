/*
 * Counts the R, G and B values of a float A,R,G,B picture into bins and draws the counts as an
 * RGBA bar chart. countLevels must fill the histogram first; it works on row stripes with private
 * counters that are summed afterwards. fillLevelsBitmap then takes each channel's scale from
 * levelsPeak, works out a bar top and three shades per column, and paints the rows in parallel
 * from those tables.
 */
#include "imaging/kernels/LevelsHistogram.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/kernels/KernelParallel.h"

namespace umbrix::kernels {

namespace {

// Pixels whose bins are worked out together before they are counted.
constexpr int32_t kChunk = 256;
// Rows a counting stripe takes at least; a thumbnail of 500 rows makes 15.
constexpr int64_t kRowsPerStripe = 32;
constexpr int32_t kMaxStripes = 16;

// The bins of `n` pixels of one row, a channel each; NaN goes to the extra
// slot `bins`. Branch-free so that it vectorises.
void binChunk(const float* argb, int32_t n, int32_t bins, int32_t* r, int32_t* g, int32_t* b) {
    const float nbF = static_cast<float>(bins);
    const float lastF = static_cast<float>(bins - 1);
    auto bin = [&](float v) {
        float f = v * nbF;
        // This comparison turns NaN and negatives into 0, so the cast below is defined for every
        // input. With 256 bins, 0.5 lands in bin 128, and 1.0 or more is held at 255.
        f = f > 0.0f ? f : 0.0f;
        f = f < lastF ? f : lastF;
        const auto i = static_cast<int32_t>(f);
        return v == v ? i : bins;
    };
    for (int32_t j = 0; j < n; ++j) {
        // Lane 0 is alpha and is not counted.
        r[j] = bin(argb[4 * j + 1]);
        g[j] = bin(argb[4 * j + 2]);
        b[j] = bin(argb[4 * j + 3]);
    }
}

// Tables with one entry per bitmap column, which the rows only read. A top is the first lit row,
// counted downwards from row 0; the arrays belong to fillLevelsBitmap.
struct Columns {
    const int32_t* topR;
    const int32_t* topG;
    const int32_t* topB;
    const uint8_t* full;
    const uint8_t* grey;
    const uint8_t* edge;
};

// One bitmap row of a display type; branch-free per pixel.
template <int Type>
void fillRow(const Columns& c, int32_t y, int32_t pw, uint8_t* px) {
    for (int32_t x = 0; x < pw; ++x) {
        const bool lr = y >= c.topR[x], lg = y >= c.topG[x], lb = y >= c.topB[x];
        const uint8_t on = c.full[x];
        uint8_t r = 0, g = 0, b = 0, a = 0;
        if constexpr (Type == 0) {
            // A top equal to the bitmap height is never reached, so an empty bin draws no edge.
            const bool isEdge = (y == c.topR[x]) | (y == c.topG[x]) | (y == c.topB[x]);
            const bool all = lr & lg & lb;
            a = (lr | lg | lb) ? 255 : 0;
            r = lr ? on : 0;
            g = lg ? on : 0;
            b = lb ? on : 0;
            // Later assignments win: grey replaces the channel colours where all three bars
            // overlap, and the edge shade replaces both on the first row of a bar.
            r = all ? c.grey[x] : r;
            g = all ? c.grey[x] : g;
            b = all ? c.grey[x] : b;
            r = isEdge ? c.edge[x] : r;
            g = isEdge ? c.edge[x] : g;
            b = isEdge ? c.edge[x] : b;
        } else if constexpr (Type == 1) {
            r = lr ? on : 0;
            a = lr ? 255 : 0;
        } else if constexpr (Type == 2) {
            g = lg ? on : 0;
            a = lg ? 255 : 0;
        } else if constexpr (Type == 3) {
            b = lb ? on : 0;
            a = lb ? 255 : 0;
        } else {
            const bool all = lr & lg & lb;
            r = g = b = all ? on : 0;
            a = all ? 255 : 0;
        }
        px[4 * x + 0] = r;
        px[4 * x + 1] = g;
        px[4 * x + 2] = b;
        px[4 * x + 3] = a;
    }
}

}  // namespace

void countLevels(const float* argb, int64_t width, int64_t height, std::size_t rowBytes, int32_t bins,
                 LevelsHistogram& histogram) {
    bins = std::max<int32_t>(bins, 1);
    histogram.bins = bins;
    // Sized before the early return, so an empty picture still yields a full set of zero counts.
    histogram.counts.assign(std::size_t(bins) * 3, 0);
    histogram.width = width;
    histogram.height = height;
    if (!argb || width <= 0 || height <= 0) return;

    // 1080 rows give 33, held to 16 stripes; 20 rows give 0, raised to 1.
    const auto stripes = static_cast<int32_t>(std::clamp<int64_t>(height / kRowsPerStripe, 1, kMaxStripes));
    // Each stripe counts into its own R, G, B arrays of bins + 1 slots (the
    // last one takes NaN).
    const std::size_t slots = std::size_t(bins) + 1;
    const std::size_t perStripe = 3 * slots;
    std::vector<uint64_t>& local = histogram.scratch;
    local.assign(perStripe * std::size_t(stripes), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(argb);

    forEachIndex(stripes, [&](int32_t s) {
        const IndexSpan rows = stripeBounds(static_cast<int32_t>(height), s, stripes);
        uint64_t* cr = local.data() + perStripe * std::size_t(s);
        uint64_t* cg = cr + slots;
        uint64_t* cb = cg + slots;
        alignas(64) int32_t ir[kChunk], ig[kChunk], ib[kChunk];
        for (int32_t y = rows.begin; y < rows.end; ++y) {
            const auto* row = reinterpret_cast<const float*>(bytes + std::size_t(y) * rowBytes);
            for (int64_t x = 0; x < width; x += kChunk) {
                const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, width - x));
                binChunk(row + 4 * x, n, bins, ir, ig, ib);
                for (int32_t j = 0; j < n; ++j) {
                    ++cr[ir[j]];
                    ++cg[ig[j]];
                    ++cb[ib[j]];
                }
            }
        }
    });

    for (int32_t s = 0; s < stripes; ++s) {
        const uint64_t* src = local.data() + perStripe * std::size_t(s);
        for (int c = 0; c < 3; ++c) {
            uint64_t* dst = histogram.channel(c);
            const uint64_t* from = src + std::size_t(c) * slots;
            // Stops before slot bins, so NaN values stay out of the totals. Integer sums make the
            // result independent of the number of stripes.
            for (int32_t i = 0; i < bins; ++i) dst[i] += from[i];
        }
    }
}

uint64_t levelsPeakCap(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 1;
    // One fortieth of the pixels: 1920 x 1080 gives 51840. The floor of 1 keeps a tiny picture
    // from getting a peak of 0, which would hide its bars.
    return std::max<uint64_t>(1, uint64_t(width) * uint64_t(height) / 40);
}

uint64_t levelsPeak(const LevelsHistogram& histogram, int c) {
    if (histogram.bins < 3 || histogram.counts.size() < std::size_t(histogram.bins) * 3) return 0;
    const uint64_t* counts = histogram.channel(c);
    uint64_t peak = 0;
    // The first and last bins are left out, so a pile of black or clipped white does not flatten
    // the other bars.
    for (int32_t i = 1; i < histogram.bins - 1; ++i) peak = std::max(peak, counts[i]);
    return std::min(peak, levelsPeakCap(histogram.width, histogram.height));
}

void fillLevelsBitmap(const LevelsHistogram& histogram, int type, uint8_t* rgba, int32_t pw, int32_t ph) {
    if (!rgba || pw <= 0 || ph <= 0) return;
    const std::size_t total = std::size_t(pw) * std::size_t(ph) * 4;
    const int32_t nb = histogram.bins;
    // An unusable type or histogram gives a fully transparent bitmap instead of stale pixels.
    if (type < 0 || type > 4 || nb <= 0 || histogram.counts.size() < std::size_t(nb) * 3) {
        std::memset(rgba, 0, total);
        return;
    }

    // Per column: each channel's bar top (INT_MAX for a channel without a
    // peak: never lit) and the three shades the column can take.
    std::vector<int32_t> tops(std::size_t(pw) * 3);
    std::vector<uint8_t> shades(std::size_t(pw) * 3);
    int32_t* top[3] = {tops.data(), tops.data() + pw, tops.data() + 2 * std::size_t(pw)};
    uint8_t* full = shades.data();
    uint8_t* grey = shades.data() + pw;
    uint8_t* edge = shades.data() + 2 * std::size_t(pw);
    uint64_t peak[3];
    for (int c = 0; c < 3; ++c) peak[c] = levelsPeak(histogram, c);
    const float nbF = static_cast<float>(nb), pwF = static_cast<float>(pw);
    for (int32_t x = 0; x < pw; ++x) {
        const auto bin = std::min(static_cast<int32_t>(static_cast<float>(x) * nbF / pwF), nb - 1);
        for (int c = 0; c < 3; ++c) {
            const uint64_t count = histogram.channel(c)[bin];
            // With 100 rows and a peak of 400, a count of 100 gives 100 - 25 = 75, so rows 75 to
            // 99 are lit. Counts at or above the peak, which the end bins can exceed, fill the
            // whole column.
            if (peak[c] == 0) top[c][x] = INT_MAX;
            else if (count >= peak[c]) top[c][x] = 0;
            else top[c][x] = static_cast<int32_t>(int64_t(ph) - static_cast<int64_t>(count * uint64_t(ph) / peak[c]));
        }
        // The factor climbs from 0.7 at the left edge to just under 1 at the right, so full starts
        // at 178.
        const double f = 0.7 + 0.3 * double(x) / double(pw);
        full[x] = static_cast<uint8_t>(255.0 * f);
        grey[x] = static_cast<uint8_t>(190.0 * f);
        edge[x] = static_cast<uint8_t>(30.0 * f);
    }

    const Columns columns{top[0], top[1], top[2], full, grey, edge};
    forEachRowBlock(ph, 16, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = rgba + std::size_t(y) * std::size_t(pw) * 4;
            // The type becomes a template argument here, so it is tested once per row and not per
            // pixel.
            switch (type) {
            case 0: fillRow<0>(columns, y, pw, row); break;
            case 1: fillRow<1>(columns, y, pw, row); break;
            case 2: fillRow<2>(columns, y, pw, row); break;
            case 3: fillRow<3>(columns, y, pw, row); break;
            default: fillRow<4>(columns, y, pw, row); break;
            }
        }
    });
}

}  // namespace umbrix::kernels
