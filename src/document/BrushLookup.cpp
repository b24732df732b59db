/*
 * Builds the soft round brush stamp for an inner and outer radius, and keeps the latest one for
 * reuse. createLookup rebuilds when a radius changes: buildTable works out the falloff by
 * distance, then buildStamp spreads it over a square of bytes. A single cache entry serves all
 * callers, and its mutex is held during the whole build.
 */
#include "document/BrushLookup.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The largest stamp side built; a larger dab cannot be allocated sensibly
// (a gigabyte of stamp) and is not placed.
constexpr float kMaxStampSide = 32768.0f;

struct BrushCache {
    std::mutex mutex;
    std::int32_t table[256] = {};
    std::shared_ptr<const BrushStamp> stamp;
    float previousInner = -1.0f;
    float previousOuter = -1.0f;
    std::uint64_t builds = 0;
};

BrushCache& cache() {
    static BrushCache c;
    return c;
}

// Strict: neighbouring floats already differ by about 3e-8 of their sum, above the 1e-8 limit, so
// even the smallest change of radius causes a rebuild.
bool sameRadius(float a, float b) {
    if (a == b) return true;
    if (a == 0.0f || b == 0.0f) return false;
    const float diff = std::fabs(a - b);
    return diff >= 1.1754944e-38f && diff / (std::fabs(a) + std::fabs(b)) < 1e-8f;
}

// Entry i is the strength at i/256 of the outer radius: full inside `inner`, then a Gaussian
// falloff. With inner 5 and outer 10, entry 128 is still 255, while entry 192 (t = 0.75, u about
// 1.36) is 40.
void buildTable(std::int32_t* table, float inner, float outer) {
    const float a = inner / outer;
    const float b = (outer - inner) / outer;
    const float c = 1.0f - b;
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) * 0.00390625f;
        float value;
        if (a > t) {
            value = 1.0f;
        } else if (double(b) < 1e-6) {
            value = 0.0f;
        } else {
            const float tc = t - c;
            const auto u = static_cast<float>(double(tc) * 2.718281828459045 / double(b));
            value = std::exp(-u * u);
        }
        table[i] = static_cast<std::int32_t>(value * 255.0f);
    }
    // buildStamp sends everything at or beyond the outer radius to this entry, so it must be zero
    // to keep the square's corners empty.
    table[255] = 0;
}

std::shared_ptr<const BrushStamp> buildStamp(const std::int32_t* table, float outer) {
    // An outer radius of 10 gives side 21 with its centre at pixel 10.
    const float sideF = std::floor(2.0f * outer + 1.0f);
    // Written as a negation so that a NaN side is refused too.
    if (!(sideF >= 1.0f) || sideF > kMaxStampSide) return nullptr;
    auto stamp = std::make_shared<BrushStamp>();
    stamp->side = static_cast<std::size_t>(sideF);
    const std::size_t side = stamp->side;
    stamp->bytes.reset(new (std::nothrow) std::uint8_t[side * side]);
    if (!stamp->bytes) return nullptr;
    const float c0 = std::floor(outer);
    const float scale = 255.0f / outer;
    for (std::size_t j = 0; j < side; ++j) {
        const float dy = c0 - float(j);
        std::uint8_t* row = stamp->bytes.get() + j * side;
        for (std::size_t i = 0; i < side; ++i) {
            const float dx = c0 - float(i);
            const float d = std::sqrt(dx * dx + dy * dy) * scale;
            const float index = std::floor(d);
            // With outer 10, a pixel 5 away from the centre gives 127.5 and reads entry 127.
            row[i] = static_cast<std::uint8_t>(table[index < 255.0f ? static_cast<int>(index) : 255]);
        }
    }
    return stamp;
}

}  // namespace

// `table` must have room for 256 entries. The stamp is null when it is too large or allocation
// fails, and the next call then tries again. Callers share ownership, so a stamp in use survives a
// later rebuild.
std::shared_ptr<const BrushStamp> createLookup(std::int32_t* table, float inner, float outer) {
    BrushCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!sameRadius(inner, c.previousInner) || !sameRadius(outer, c.previousOuter) || !c.stamp) {
        buildTable(c.table, inner, outer);
        c.previousInner = inner;
        c.previousOuter = outer;
        c.stamp.reset();
        c.stamp = buildStamp(c.table, outer);
        ++c.builds;
    }
    std::memcpy(table, c.table, sizeof(c.table));
    return c.stamp;
}

std::uint64_t brushLookupBuildCount() {
    BrushCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.builds;
}
