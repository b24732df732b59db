// The vector forms of the tone row loops against their plain form, bit for
// bit (their expf and powf must give the C library's results): on row
// lengths that leave every kind of tail, with out-of-range and non-finite
// lanes, in place and into another row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/adaptive/AdaptiveKernels.h"
#include "effects/tone/ToneKernels.h"
#include "imaging/CExposure.h"

namespace {

using umbrix::tone::RowIsa;

std::vector<RowIsa> vectorForms() {
    std::vector<RowIsa> forms;
    for (RowIsa isa : {RowIsa::Avx2, RowIsa::Avx512})
        if (umbrix::tone::rowIsaAvailable(isa)) forms.push_back(isa);
    return forms;
}

const char* nameOf(RowIsa isa) { return isa == RowIsa::Avx2 ? "avx2" : "avx512"; }

// Row lengths around both vector widths, and a long one.
const std::vector<std::size_t> kCounts{1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 200};

// A row of A, R, G, B pixels: mostly 0..1 with some values past both ends,
// and NaN, infinities, -0, tiny values and exact 0, 1 and -1 in places.
std::vector<float> makeRow(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> inside(0.0f, 1.0f), wide(-0.3f, 1.4f);
    std::vector<float> row(count * 4);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 0 ? 0.25f + float(i % 7) : (i % 5 ? inside(rng) : wide(rng));
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f, -1.0f, 1e-30f};
    for (std::size_t i = 0; i < count; i += 3) row[4 * i + 1 + i % 3] = values[(i / 3) % 8];
    return row;
}

// Largest difference between two rows; NaN against NaN counts as equal,
// NaN against a number as infinite.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (a[i] == b[i]) continue;
        const float d = std::fabs(a[i] - b[i]);
        worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : std::max(worst, d);
    }
    return worst;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs `row(isa, in, out, count)` in place and into a separate row whose A
// lanes hold 9: both must agree, and the separate row's A lanes stay 9 unless
// the row loop writes A.
template <typename Row>
std::vector<float> run(RowIsa isa, const std::vector<float>& input, Row row, bool writesAlpha) {
    const std::size_t count = input.size() / 4;
    std::vector<float> inPlace = input;
    row(isa, inPlace.data(), inPlace.data(), count);
    std::vector<float> separate(input.size(), 9.0f);
    row(isa, input.data(), separate.data(), count);
    for (std::size_t i = 0; i < input.size(); i += 4) {
        if (writesAlpha) continue;
        EXPECT_EQ(separate[i], 9.0f) << "A lane written at pixel " << i / 4;
        separate[i] = inPlace[i];
    }
    EXPECT_TRUE(sameBits(inPlace, separate)) << "in place and into another row differ";
    return inPlace;
}

// Compares each vector form with the plain form on every row length.
template <typename Row>
void compareForms(const std::string& what, Row row, bool writesAlpha = false) {
    for (RowIsa isa : vectorForms())
        for (std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << what << " " << nameOf(isa) << " count " << count);
            const std::vector<float> input = makeRow(count, unsigned(count * 7 + 1));
            const std::vector<float> plain = run(RowIsa::Plain, input, row, writesAlpha);
            const std::vector<float> vec = run(isa, input, row, writesAlpha);
            EXPECT_TRUE(sameBits(plain, vec)) << "largest difference " << maxDifference(plain, vec);
        }
}

// A map row of `count` values over the whole range the map effects make
// (negative highlights values included), with exact 0 and 1 in places.
std::vector<float> makeMap(std::size_t count) {
    std::vector<float> map(count);
    for (std::size_t i = 0; i < count; ++i)
        map[i] = i % 9 == 0 ? float(i % 2) : -0.25f + 1.25f * float((i * 37) % 101) / 100.0f;
    return map;
}

}  // namespace

TEST(ToneKernels, ExposureCurveIsTheSameInEveryForm) {
    if (vectorForms().empty()) GTEST_SKIP() << "no vector form on this processor";
    const auto& curve = exposureInstanceD();
    for (float a : {0.65f, 1.0f, 1.05f, 1.5f})
        compareForms("exposure " + std::to_string(a), [&](RowIsa isa, const float* in, float* out, std::size_t n) {
                         umbrix::tone::exposureRow(isa, curve, in, out, n, a);
                     });
}

TEST(ToneKernels, WhitesAndBlacksAgreeWithThePlainForm) {
    if (vectorForms().empty()) GTEST_SKIP() << "no vector form on this processor";
    const auto& curve = exposureInstanceD();
    for (float whites : {-100.0f, 0.0f, 10.0f, 100.0f})
        for (float blacks : {-100.0f, -10.0f, 100.0f}) {
            const float wf = umbrix::tone::whitesFactor(whites), bf = umbrix::tone::blacksFactor(blacks);
            compareForms("whites/blacks", [&](RowIsa isa, const float* in, float* out, std::size_t n) {
                             umbrix::tone::whitesBlacksRow(isa, curve, in, out, n, wf, bf);
                         });
        }
}

TEST(ToneKernels, MidtonesMapAgreesWithThePlainForm) {
    for (RowIsa isa : vectorForms())
        for (std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << nameOf(isa) << " count " << count);
            const std::vector<float> input = makeRow(count, unsigned(count));
            std::vector<float> plain(count, -5.0f), vec(count + 1, -5.0f);
            umbrix::tone::midtonesMapRow(RowIsa::Plain, input.data(), plain.data(), count);
            umbrix::tone::midtonesMapRow(isa, input.data(), vec.data(), count);
            EXPECT_EQ(vec[count], -5.0f) << "wrote past the row";
            vec.pop_back();
            EXPECT_TRUE(sameBits(plain, vec)) << "largest difference " << maxDifference(plain, vec);
        }
}

TEST(ToneKernels, MidtonesAndHighlightsAgreeWithThePlainForm) {
    for (float slider : {-100.0f, -30.0f, 10.0f, 100.0f}) {
        const float t0 = umbrix::tone::rangeStrength(slider);
        for (bool table : {false, true})
            compareForms("range " + std::to_string(slider) + (table ? " columns" : ""), [&](RowIsa isa, const float* in, float* out, std::size_t n) {
                             const std::vector<float> map = makeMap(2 * n + 1);
                             std::vector<int32_t> columns(n);
                             for (std::size_t x = 0; x < n; ++x) columns[x] = int32_t((x * 5 + 3) % (2 * n + 1));
                             umbrix::tone::rangeRow(isa, in, out, n, map.data(), table ? columns.data() : nullptr, t0);
                         });
    }
}

TEST(ToneKernels, ShadowsAgreeWithThePlainForm) {
    // Lift with and without the boost, deepen, and slider 0 (exponent 1).
    for (float slider : {-100.0f, -40.0f, 0.0f, 20.0f, 100.0f}) {
        const float s = umbrix::tone::shadowsStrength(slider), k = umbrix::tone::shadowsGain(s);
        for (bool table : {false, true})
            compareForms("shadows " + std::to_string(slider) + (table ? " columns" : ""),
                         [&](RowIsa isa, const float* in, float* out, std::size_t n) {
                             // Map values 0.5 .. 1 as the effect makes them, and some outside.
                             std::vector<float> map = makeMap(2 * n + 1);
                             for (float& v : map) v = 0.5f + 0.5f * v;
                             std::vector<int32_t> columns(n);
                             for (std::size_t x = 0; x < n; ++x) columns[x] = int32_t((x * 5 + 3) % (2 * n + 1));
                             umbrix::tone::shadowsRow(isa, in, out, n, map.data(), table ? columns.data() : nullptr,
                                                      s, k);
                         },
                         true);
    }
}

TEST(ToneKernels, AdaptiveGainAgreesWithThePlainForm) {
    using umbrix::adaptive::Mode;
    for (Mode mode : {Mode::Brightness, Mode::Contrast})
        for (float a : {-1.4f, -0.5f, 0.25f, 1.0f, 1.4f}) {
            if (mode == Mode::Brightness && std::fabs(a) > 1.0f) continue;
            const bool invert = a < 0.0f;
            const float k = 1.0f - 0.65f * std::fabs(a);
            for (float floor : {0.0f, -0.3f})
                compareForms("gain", [&](RowIsa isa, const float* in, float* out, std::size_t n) {
                                 std::vector<float> luma(n), base(n);
                                 for (std::size_t x = 0; x < n; ++x) {
                                     // Zero, tiny, ordinary and large values of both planes.
                                     luma[x] = x % 11 == 0 ? 0.0f : 0.02f + float((x * 13) % 29) / 25.0f;
                                     base[x] = x % 13 == 0 ? 1e-39f : (x % 17 == 0 ? 30.0f : 0.01f + float((x * 7) % 31) / 28.0f);
                                 }
                                 umbrix::adaptive::gainRow(isa, mode, in, out, n, luma.data(), base.data(), floor,
                                                           invert, a, k);
                             });
        }
}

TEST(ToneKernels, AdaptiveLumaAndFloorAgreeWithThePlainForm) {
    for (RowIsa isa : vectorForms())
        for (std::size_t count : kCounts)
            for (bool invert : {false, true}) {
                SCOPED_TRACE(testing::Message() << nameOf(isa) << " count " << count << " invert " << invert);
                const std::vector<float> input = makeRow(count, unsigned(count + 5));
                std::vector<float> plain(count + 1, -5.0f), vec(count + 1, -5.0f);
                const float plainFloor = umbrix::adaptive::lumaRow(RowIsa::Plain, input.data(), plain.data(), count, invert);
                const float vecFloor = umbrix::adaptive::lumaRow(isa, input.data(), vec.data(), count, invert);
                EXPECT_EQ(vec[count], -5.0f) << "wrote past the row";
                EXPECT_TRUE(sameBits(plain, vec));
                EXPECT_EQ(plainFloor, vecFloor);
                EXPECT_LE(plainFloor, 0.0f);
            }
}

TEST(ToneKernels, AdaptiveStrengthZeroRowsAgreeWithThePlainForm) {
    for (float floor : {0.0f, -0.3f})
        compareForms("clamp", [&](RowIsa isa, const float* in, float* out, std::size_t n) {
            umbrix::adaptive::clampRow(isa, in, out, n, floor);
        });
    for (RowIsa isa : vectorForms())
        for (std::size_t count : kCounts) {
            const std::vector<float> input = makeRow(count, unsigned(count + 11));
            EXPECT_EQ(umbrix::adaptive::floorRow(isa, input.data(), count),
                      umbrix::adaptive::floorRow(RowIsa::Plain, input.data(), count))
                << nameOf(isa) << " count " << count;
        }
}

TEST(ToneKernels, AtStrengthZeroTheMapDoesNotMatter) {
    // The effects skip building the map at strength 0 and pass a constant
    // row: any map must give the same bits, non-finite lanes included.
    const std::size_t count = 200;
    const std::vector<float> input = makeRow(count, 3);
    std::vector<float> map = makeMap(count);
    map[5] = std::numeric_limits<float>::quiet_NaN();
    map[6] = 7.0f;
    const std::vector<float> zeros(count, 0.0f), neutral(count, 0.5f);
    for (RowIsa isa : {RowIsa::Plain, RowIsa::Avx2, RowIsa::Avx512}) {
        if (!umbrix::tone::rowIsaAvailable(isa)) continue;
        std::vector<float> a = input, b = input, c = input, d = input;
        umbrix::tone::rangeRow(isa, input.data(), a.data(), count, map.data(), nullptr, 0.0f);
        umbrix::tone::rangeRow(isa, input.data(), b.data(), count, zeros.data(), nullptr, 0.0f);
        EXPECT_TRUE(sameBits(a, b)) << "midtones and highlights";
        umbrix::tone::shadowsRow(isa, input.data(), c.data(), count, map.data(), nullptr, 0.0f, 0.0f);
        umbrix::tone::shadowsRow(isa, input.data(), d.data(), count, neutral.data(), nullptr, 0.0f, 0.0f);
        EXPECT_TRUE(sameBits(c, d)) << "shadows";
    }
}

TEST(ToneKernels, LongRowsMatchTheLibraryEverywhere) {
    // A quarter of a million pixels: about one float power or exponential in
    // 20000 lies so near a rounding boundary that a result computed our own
    // way (however accurately) rounds otherwise than the library's; those
    // lanes must come from the library too.
    const std::size_t count = std::size_t(1) << 18;
    const std::vector<float> input = makeRow(count, 99);
    std::vector<float> luma(count), base(count);
    for (std::size_t x = 0; x < count; ++x) {
        luma[x] = 0.01f + float(x % 1000) / 900.0f;
        base[x] = 0.001f + float((x * 7919) % 1200) / 1000.0f;
    }
    const std::vector<float> map = makeMap(count);
    const auto& curve = exposureInstanceD();
    for (RowIsa isa : vectorForms()) {
        SCOPED_TRACE(nameOf(isa));
        auto both = [&](auto row) {
            std::vector<float> plain = input, vec = input;
            row(RowIsa::Plain, plain.data());
            row(isa, vec.data());
            return sameBits(plain, vec);
        };
        EXPECT_TRUE(both([&](RowIsa f, float* p) {
            umbrix::tone::rangeRow(f, p, p, count, map.data(), nullptr, umbrix::tone::rangeStrength(100));
        })) << "midtones brighten";
        EXPECT_TRUE(both([&](RowIsa f, float* p) {
            umbrix::tone::whitesBlacksRow(f, curve, p, p, count, umbrix::tone::whitesFactor(60),
                                          umbrix::tone::blacksFactor(-60));
        })) << "whites and blacks";
        EXPECT_TRUE(both([&](RowIsa f, float* p) {
            umbrix::adaptive::gainRow(f, umbrix::adaptive::Mode::Brightness, p, p, count, luma.data(), base.data(),
                                      0.0f, false, 0.8f, 1.0f - 0.65f * 0.8f);
        })) << "adaptive brightness";
        std::vector<float> plainMap(count), vecMap(count);
        umbrix::tone::midtonesMapRow(RowIsa::Plain, input.data(), plainMap.data(), count);
        umbrix::tone::midtonesMapRow(isa, input.data(), vecMap.data(), count);
        EXPECT_TRUE(sameBits(plainMap, vecMap)) << "midtones map";
    }
}
