/*
 * Turns picked hues into a table of per-degree brush weights. initializeSmartBrush expands flat
 * constant arrays into the shared colour list; updateSmartBrush then tests each hue against the
 * list's detection ranges and lets setRemapFunction write the weights of the matching colours. The
 * list has to be built first, since an empty one leaves the table as it came. Nothing here locks
 * the list, so building it must not overlap with reading it.
 */
#include "document/SmartBrush.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kListEnd = 32767.0f;

// NaN fails the comparisons, so it is refused too.
bool validDegree(float d) { return d >= 0.0f && d < float(MAX_ANGLE); }

}  // namespace

std::vector<HLSColor>& colors() {
    static std::vector<HLSColor> list;
    return list;
}

std::vector<HueRange> cstyleVectorPairFF(const float* values, int count) {
    std::vector<HueRange> pairs;
    if (!values || count <= 0) return pairs;
    if (count % 2 != 0) std::fprintf(stderr, "cstyleVectorPairFF: odd number of values (%d)\n", count);
    for (int i = 0; i + 1 < count; i += 2) pairs.emplace_back(values[i], values[i + 1]);
    return pairs;
}

// A list begins after a separator, so the input must open with one: {-1, 0.5, 1, -1, 1, 32767}
// gives {0.5, 1} and {1}. Two separators in a row give an empty list, which keeps later lists at
// their colour's index.
std::vector<std::vector<float>> cstyleVectorVectorF(std::span<const float> values) {
    std::vector<std::vector<float>> lists;
    const std::size_t n = values.size();
    std::size_t i = 0;
    while (i < n && values[i] != kListEnd) {
        std::vector<float> run;
        std::size_t j = i + 1;
        while (j < n && values[j] > 0.0f && values[j] <= 1.0f) run.push_back(values[j++]);
        i = run.empty() ? i + 1 : j;
        lists.push_back(std::move(run));
    }
    return lists;
}

void initializeSmartBrush() {
    static const char* const kNames[] = {"Red",  "White", "Orange", "Yellow", "Green",
                                         "Auqa", "Blue",  "Purple", "Magenta"};
    static const float kDetection[] = {330, 30,  359, 1,   23,  45,  45,  90,  113,
                                       170, 170, 190, 190, 240, 240, 285, 285, 330};
    // Only Green differs from its detection range: a pick at 120 also gives weight to hues
    // 90..112.
    static const float kRemap[] = {330, 30,  359, 1,   23,  45,  45,  90,  90,
                                   170, 170, 190, 190, 240, 240, 285, 285, 330};
    static const float kValues[] = {-1, 0.05f, 0.1f, 0.4f, 0.8f, 1.0f, 0.8f, 0.4f, 0.1f, 0.05f,
                                    -1, 1,     -1,   1,    -1,   1,    -1,   1,    -1,   1,
                                    -1, 1,     -1,   1,    -1,   1,    kListEnd};
    // Compared letter for letter with kNames: a spelling changed in one list alone drops that
    // colour.
    static const char* const kUsed[] = {"Blank", "Red",  "White",  "Orange", "Yellow",
                                        "Green", "Auqa", "Blue", "Purple", "Magenta"};

    std::vector<HLSColor>& list = colors();
    list.clear();
    const std::vector<HueRange> detection = cstyleVectorPairFF(kDetection, int(std::size(kDetection)));
    const std::vector<HueRange> remap = cstyleVectorPairFF(kRemap, int(std::size(kRemap)));
    const std::vector<std::vector<float>> values = cstyleVectorVectorF(kValues);
    const std::size_t n = std::min({std::size(kNames), detection.size(), remap.size(), values.size()});
    for (std::size_t i = 0; i < n; ++i) {
        HLSColor color{kNames[i], detection[i], remap[i], values[i]};
        const bool used = std::any_of(std::begin(kUsed), std::end(kUsed),
                                      [&](const char* u) { return color.name == u; });
        if (used) list.push_back(std::move(color));
    }
    std::string line = "Smart brush used colors: ";
    for (const HLSColor& c : list) line += c.name + " ";
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool inRange360(float h, float first, float second) {
    if (!validDegree(first) || !validDegree(second)) {
        std::fprintf(stderr, "inRange360 error value! problem in Angle %g %g\n", double(first), double(second));
        assert(!"inRange360: range end outside 0..360");
        return false;
    }
    if (!(h >= 0.0f) || h >= float(MAX_ANGLE)) return false;
    if (first <= second) return first <= h && h <= second;
    // A wrapping range is the union of two arcs: for 330..30, both 345 and 10 pass, 180 does not.
    return h >= first || h <= second;
}

// Both ends count, hence the + 1: 23..45 covers 23 degrees and 330..30 covers 30 + 30 + 1 = 61.
float getLength360(HueRange range) {
    const float first = range.first, second = range.second;
    if (first == second) return 1.0f;
    if (second > first) return (second - first) + 1.0f;
    return second + (float(MAX_ANGLE) - first) + 1.0f;
}

bool setRemapFunction(float* table, HueRange range, const std::vector<float>& values) {
    const float first = range.first, second = range.second;
    if (!table || !validDegree(first) || !validDegree(second)) {
        std::fprintf(stderr, "setRemapFunction: range %g .. %g outside 0..360\n", double(first), double(second));
        assert(!"setRemapFunction: range end outside 0..360");
        return false;
    }
    const std::size_t n = values.size();
    if (n == 0) return false;
    // At most 360 degrees (see the bounds above).
    const auto len = first == second ? std::size_t{1} : static_cast<std::size_t>(getLength360(range));
    const auto ff = static_cast<std::size_t>(first), fs = static_cast<std::size_t>(second);
    if (n == 1 && len == 1) {
        table[ff] = values[0];
        return true;
    }
    // Every segment needs at least one degree; with fewer degrees than segments, i1 below would
    // wrap under zero as an unsigned number.
    if (n - 1 >= len) {
        std::fprintf(stderr, "setRemapFunction! remapFunction is to length %zu (for this case max %zu)\n", n, len);
        return false;
    }

    // Segments between consecutive values (one flat segment for a single value).
    float spread[MAX_ANGLE + 1] = {};
    const std::size_t m = n == 1 ? 1 : n - 1;
    for (std::size_t k = 0; k < m; ++k) {
        const float start = values[k], end = values[n == 1 ? 0 : k + 1];
        // Integer division shares the slots out without gaps or overlaps. Red's nine values over
        // 330..30 make 8 segments on 61 slots: the first takes slots 0..6 (0.05 to 0.1), the
        // fourth 22..29 and the fifth 30..37, so the peak of 1 lands on degrees 359 and 0.
        const std::size_t i0 = k * len / m, i1 = (k + 1) * len / m - 1;
        for (std::size_t i = i0; i <= i1; ++i) {
            spread[i] = i0 == i1 ? start
                                 : start + float(i - i0) * (end - start) / float(i1 - i0);
        }
    }

    // Degrees ff..fs (or ff..359 and 0..fs when wrapping). A range with
    // fractional ends can span one more whole degree than its length; that
    // degree takes the last value.
    std::size_t written = 0;
    auto put = [&](std::size_t degree) {
        table[degree] = spread[std::min(written, len - 1)];
        ++written;
    };
    if (fs >= ff) {
        for (std::size_t d = ff; d <= fs; ++d) put(d);
    } else {
        for (std::size_t d = ff; d < std::size_t(MAX_ANGLE); ++d) put(d);
        for (std::size_t d = 0; d <= fs; ++d) put(d);
    }
    return true;
}

void updateSmartBrush(const SmartBrushRecord& record) {
    if (!record.table || !record.hues) return;
    const std::vector<HLSColor>& list = colors();
    for (std::int32_t i = 0; i < record.count; ++i) {
        const float hue = record.hues[i];
        // There is no early exit, so list order matters. Hue 25 lies in Red and Orange: Red fills
        // 330..30 first, then Orange sets 23..45 to 1, replacing Red's weights on 23..30.
        for (const HLSColor& color : list) {
            if (inRange360(hue, color.detectionRange.first, color.detectionRange.second))
                setRemapFunction(record.table, color.remapRange, color.remapValues);
        }
    }
}

// The range covers 356 degrees, so the weights fall from 1 at 325, wrap after 359 and reach 0.8 at
// 320, while entries 321..324 stay zero.
std::vector<float> testRemap(bool print) {
    std::vector<float> table(MAX_ANGLE, 0.0f);
    setRemapFunction(table.data(), {325.0f, 320.0f}, {1.0f, 0.8f});
    if (print) {
        for (int i = 0; i < MAX_ANGLE; ++i)
            if (table[std::size_t(i)] != 0.0f) std::printf("%d %.4g\n", i, double(table[std::size_t(i)]));
    }
    return table;
}

// Alpha is ignored. A result of exactly 360 lies outside inRange360 and past the last index of a
// 360-entry table.
float PXPixelF2H(const float* argb) {
    const float r = argb[1], g = argb[2], b = argb[3];
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    const float delta = max - min;
    if (!(delta > 0.0f)) return 0.0f;
    float h;
    if (max == r) {
        h = (g - b) / delta;
        // Reds leaning to blue come out negative: R 1, G 0, B 0.5 gives -0.5, moved to 5.5, so 330
        // degrees.
        if (h < 0.0f) h += 6.0f;
    } else if (max != g) {
        h = (r - g) / delta + 4.0f;
    } else {
        h = (b - r) / delta + 2.0f;
    }
    return h * 60.0f;
}
