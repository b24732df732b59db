// The fused blend-and-mix loops of every instruction set this processor runs
// against the scalar formulas, bit for bit, on edge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/blend/CompositeKernels.h"
#include "imaging/blend/LayerComposite.h"
#include "imaging/blend/MaskSampler.h"
#include "imaging/blend/PX_Blend.h"

using namespace umbrix::blend;
using detail::CompositeIsa;
using detail::CompositeStores;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 0, 0.5 and 1 with their neighbours, the division edges, values outside
// 0..1, signed zeros, a subnormal, infinities and NaN.
const std::vector<float> kEdges = {0.0f,        -0.0f,       0.5f,        1.0f,        0.25f,      0.75f,
                                   0.49999997f, 0.50000006f, 0.99999994f, 1.00000012f, 1e-40f,     1e-7f,
                                   -0.5f,       -1.0f,       1.5f,        2.0f,        kInf,       -kInf,
                                   kNaN,        0.3f,        0.1f};

// base and layer hold four floats a pixel, alpha first; weights holds one float a pixel and count
// is in pixels. The indexing in reference and the calls to the loops depend on these units.
struct Fixture {
    std::vector<float> base, layer, weights;
    std::size_t count = 0;
};

// Every pair of edge values on the colour lanes (and mixed pairs on the other
// lanes, for the modes that read whole pixels), the same over grey bases, then
// random pixels; a count that is no multiple of any vector width.
Fixture makeFixture() {
    Fixture f;
    const std::size_t n = kEdges.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // Lane 1 blends edge i with edge j and lane 2 the reverse, so both orders of a pair
            // meet in one pixel. With i = 0 and j = 3, lane 1 has base 0 under layer 1 and lane 2
            // has base 1 under layer 0. The modulo keeps the shifted indices of the outer lanes
            // inside the table.
            f.base.insert(f.base.end(), {kEdges[(i + 3) % n], kEdges[i], kEdges[j], kEdges[(i + j) % n]});
            f.layer.insert(f.layer.end(), {kEdges[(j + 5) % n], kEdges[j], kEdges[i], kEdges[(7 * i + j) % n]});
        }
    // Grey bases (R = G = B, what a layer is usually composited onto), which
    // Soft Light takes one root a pixel for, and bases grey but for one lane.
    for (int odd = 0; odd < 3; ++odd)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // Pass 0 gives a grey base, pass 1 changes the second colour lane and pass 2 the
                // third. A shortcut for grey pixels must therefore compare all three lanes before
                // it is taken.
                const float g = kEdges[i], o = odd == 0 ? g : kEdges[j];
                f.base.insert(f.base.end(), {kEdges[(j + 3) % n], g, odd == 1 ? o : g, odd == 2 ? o : g});
                f.layer.insert(f.layer.end(),
                               {kEdges[(i + 5) % n], kEdges[j], kEdges[(j + 1) % n], kEdges[(j + 2) % n]});
            }
    // The range reaches a little past 0..1 so that the clamp is exercised. The exact values may
    // differ between standard libraries, which does no harm because the reference is computed from
    // the same fixture.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.1f, 1.1f);
    for (int k = 0; k < 97; ++k) {
        const float grey = d(rng);
        f.base.insert(f.base.end(), {d(rng), grey, grey, grey});
        f.layer.insert(f.layer.end(), {d(rng), d(rng), d(rng), d(rng)});
    }
    for (int k = 0; k < 4 * 301; ++k) {
        f.base.push_back(d(rng));
        f.layer.push_back(d(rng));
    }
    // The parts add up to 441 + 1323 + 97 + 301 = 2162 pixels, which leaves two over after groups
    // of four.
    f.count = f.base.size() / 4;
    float table[256];
    fillMaskWeights(table, 0.8f);
    // Since 37 is odd, 256 consecutive pixels visit all 256 table entries, and neighbours get
    // quite different weights: pixel 1 takes entry 37, pixel 7 entry 3.
    for (std::size_t p = 0; p < f.count; ++p) f.weights.push_back(table[(p * 37) % 256]);
    return f;
}

// The scalar definition: the pixel formula, alpha from the layer, then the mix.
std::vector<float> reference(std::int32_t mode, const Fixture& f, float opacity, bool weighted) {
    std::vector<float> out(f.count * 4);
    for (std::size_t i = 0; i < f.count; ++i) {
        // Lane 0 starts as the layer's alpha and the colour lanes as 0 before blendPixel is
        // called.
        float blended[4] = {f.layer[4 * i], 0, 0, 0};
        blendPixel(mode, &f.base[4 * i], &f.layer[4 * i], blended);
        // A weight replaces the opacity instead of multiplying it, so the opacity must already be
        // part of the weight table.
        const float w = weighted ? f.weights[i] : opacity;
        for (int k = 0; k < 4; ++k) {
            const float b = f.base[4 * i + k];
            // For base 0.25, blended 0.75 and weight 0.8 this gives 0.65. The argument order
            // matters: with the value first, std::max and std::min pass a NaN through and keep
            // -0.0, and the loops are held to the same results.
            out[4 * i + k] = std::min(std::max(b + (blended[k] - b) * w, 0.0f), 1.0f);
        }
    }
    return out;
}

// Same bits, or both NaN. Returns the first differing float, or -1.
long firstDifference(const float* got, const float* expected, std::size_t n) {
    // The index returned counts floats, so dividing it by 4 gives the pixel. NaNs match whatever
    // their bits; other values are compared as bytes, because == would take 0.0 and -0.0 as equal.
    for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(got[j]) && std::isnan(expected[j])) continue;
        if (std::memcmp(&got[j], &expected[j], sizeof(float)) != 0) return long(j);
    }
    return -1;
}

// The list may be empty. The first test then skips itself, while the loops over this list in the
// other tests simply do not run.
std::vector<CompositeIsa> supportedIsas() {
    std::vector<CompositeIsa> isas;
    for (CompositeIsa isa : {CompositeIsa::kBaseline, CompositeIsa::kAvx2, CompositeIsa::kAvx512})
        if (detail::compositeIsaSupported(isa)) isas.push_back(isa);
    return isas;
}

const char* isaName(CompositeIsa isa) {
    return isa == CompositeIsa::kAvx512 ? "AVX-512" : isa == CompositeIsa::kAvx2 ? "AVX2" : "baseline";
}

}  // namespace

TEST(CompositeKernels, EveryInstructionSetMatchesTheScalarFormulasBitForBit) {
    const std::vector<CompositeIsa> isas = supportedIsas();
    if (isas.empty()) GTEST_SKIP() << "no fused loops on this processor";
    const Fixture f = makeFixture();
    const std::size_t floats = f.count * 4;
    for (std::int32_t mode = 0; mode <= kPXBlendModeCount; ++mode) {
        const std::int32_t m = mode == kPXBlendModeCount ? 42 : mode;  // 42: a damaged document, Normal
        for (const bool weighted : {false, true})
            for (const float opacity : {0.8f, 1.0f, 0.0f}) {
                // The fixture's weights were built for opacity 0.8, so the weighted form runs
                // once. That makes four runs a mode: three plain opacities and one weighted.
                if (weighted && opacity != 0.8f) continue;
                const std::vector<float> expected = reference(m, f, opacity, weighted);
                for (CompositeIsa isa : isas) {
                    const detail::CompositeFunction fn = detail::compositeFunction(m, isa);
                    ASSERT_NE(fn, nullptr);
                    for (const bool stream : {false, true})
                        // Output shifted by 0..3 pixels from a vector boundary:
                        // the aligned streaming part starts after a head.
                        for (std::size_t shift = 0; shift < 4; ++shift) {
                            const std::string what = std::string(PX_BlendName(m)) + " mode " +
                                                     std::to_string(m) + ", " + isaName(isa) +
                                                     (stream ? ", streaming" : "") + (weighted ? ", weighted" : "") +
                                                     ", opacity " + std::to_string(opacity) + ", shift " +
                                                     std::to_string(shift);
                            // The filler -9 cannot be a result, since results are clamped to 0..1
                            // or are NaN. Alignment skips at most 15 floats and the shift at most
                            // 12, so of the 64 spare floats at least 37 remain behind the output.
                            std::vector<float> storage(floats + 64, -9.0f);
                            // Rounds the address up to a multiple of 64 bytes and leaves it alone
                            // if it is one already. A shift of one pixel then moves the output 16
                            // bytes off that boundary.
                            auto* aligned = reinterpret_cast<float*>(
                                (reinterpret_cast<std::uintptr_t>(storage.data()) + 63) / 64 * 64);
                            float* out = aligned + 4 * shift;
                            fn(f.base.data(), f.layer.data(), out, f.count, opacity,
                               weighted ? f.weights.data() : nullptr, stream);
                            // Streaming stores are weakly ordered, so they are finished before the
                            // output is read. The call is made after cached runs as well.
                            detail::finishStreamingStores();
                            const long d = firstDifference(out, expected.data(), floats);
                            // The message is evaluated only on failure, so d is not used as an
                            // index while it is -1.
                            ASSERT_EQ(d, -1) << what << ": float " << d << " is " << out[d] << ", expected "
                                             << expected[d] << " (base " << f.base[d] << ", layer "
                                             << f.layer[d] << ")";
                            ASSERT_EQ(out[floats], -9.0f) << what << ": wrote past the end";
                            // At shift 0 the output may begin at the very start of storage, where
                            // out[-1] would lie outside the vector.
                            if (shift > 0) {
                                ASSERT_EQ(out[-1], -9.0f) << what << ": wrote before the start";
                            }
                        }
                    // In place over the layer.
                    std::vector<float> inPlace = f.layer;
                    // Layer and output are the same memory here, so a loop must read the layer
                    // pixels before it stores over them. This form is run with cached stores.
                    fn(f.base.data(), inPlace.data(), inPlace.data(), f.count, opacity,
                       weighted ? f.weights.data() : nullptr, false);
                    ASSERT_EQ(firstDifference(inPlace.data(), expected.data(), floats), -1)
                        << PX_BlendName(m) << " in place, " << isaName(isa);
                }
            }
    }
}

TEST(CompositeKernels, ShortRunsAndEveryRunLengthUpToTwoVectors) {
    // Counts below one vector go through the padded path only.
    const Fixture f = makeFixture();
    for (CompositeIsa isa : supportedIsas())
        for (std::int32_t mode : {kPXBlendSoftLight, kPXBlendLuminosity, kPXBlendColor, kPXBlendVividLight})
            for (std::size_t count = 1; count <= 9; ++count)
                for (const bool stream : {false, true}) {
                    Fixture g = f;
                    // Pixel 37 is the pair i = 1, j = 16: its colour lanes are -0.0, infinity and
                    // -infinity in the base. Pixel 39 brings NaN as edge j. The offset is in
                    // floats here, while the weights below start at plain 37.
                    const std::size_t start = 4 * 37;  // pixels with NaN, infinities and edges
                    g.base.assign(f.base.begin() + start, f.base.begin() + start + 4 * count);
                    g.layer.assign(f.layer.begin() + start, f.layer.begin() + start + 4 * count);
                    g.weights.assign(f.weights.begin() + 37, f.weights.begin() + 37 + count);
                    g.count = count;
                    // The weights were built with 0.8, so passing 0.6 would expose a loop that
                    // still used the opacity when weights are given.
                    const std::vector<float> expected = reference(mode, g, 0.6f, true);
                    // One extra float holds the filler, to catch a short run that stores a whole
                    // vector past its end.
                    std::vector<float> out(4 * count + 1, -9.0f);
                    detail::compositeFunction(mode, isa)(g.base.data(), g.layer.data(), out.data(), count, 0.6f,
                                                         g.weights.data(), stream);
                    detail::finishStreamingStores();
                    ASSERT_EQ(firstDifference(out.data(), expected.data(), 4 * count), -1)
                        << PX_BlendName(mode) << ", " << isaName(isa) << ", " << count << " pixels";
                    ASSERT_EQ(out[4 * count], -9.0f);
                }
}

TEST(CompositeKernels, LayerCompositeIsTheSameWithEveryInstructionSetAndStore) {
    // Whole-picture compositing with and without a mask, cached and streaming
    // stores: all equal to what compositeLayer itself gives, which equals the
    // scalar formulas.
    const std::size_t w = 67, h = 5, n = w * h;
    Fixture f = makeFixture();
    // Cuts the fixture to 335 pixels, all of them from the 441 edge pairs at its start.
    f.base.resize(4 * n);
    f.layer.resize(4 * n);
    f.count = n;
    std::vector<std::uint8_t> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = std::uint8_t(i * 37);
    float table[256];
    fillMaskWeights(table, 0.8f);
    f.weights.resize(n);
    // The expected weights are looked up directly by mask byte, without the sampler. This works
    // because the geometry below has crop, original and working image of equal size, so pixel (x,
    // y) reads mask byte y * w + x.
    for (std::size_t i = 0; i < n; ++i) f.weights[i] = table[mask[i]];
    const MaskSampler::RunGeometry run{0, 0, int(w), int(h), int(w), int(h), int(w), int(h)};
    const MaskSampler sampler = MaskSampler::nearest(mask.data(), int(w), int(h), run);
    for (std::int32_t mode : {kPXBlendNormal, kPXBlendSoftLight, kPXBlendMultiply, kPXBlendLuminosity,
                              kPXBlendColorBurn})
        for (const MaskSampler* m : {static_cast<const MaskSampler*>(nullptr), &sampler}) {
            // Without a mask the plain opacity 0.8 applies; with one, the weights from the table,
            // built for the same 0.8, take its place.
            const std::vector<float> expected = reference(mode, f, 0.8f, m != nullptr);
            std::vector<float> out(4 * n);
            // This entry point is not told which instruction set or stores to use, so it is
            // checked against the scalar result before the forced combinations.
            compositeLayer(mode, f.base.data(), f.layer.data(), out.data(), w, h, 0.8f, m, table);
            ASSERT_EQ(firstDifference(out.data(), expected.data(), 4 * n), -1) << PX_BlendName(mode);
            for (CompositeIsa isa : supportedIsas())
                for (CompositeStores stores : {CompositeStores::kCached, CompositeStores::kStreaming}) {
                    std::vector<float> other(4 * n, -9.0f);
                    detail::compositeLayerWith(isa, stores, mode, f.base.data(), f.layer.data(), other.data(), w, h,
                                               0.8f, m, table);
                    ASSERT_EQ(firstDifference(other.data(), expected.data(), 4 * n), -1)
                        << PX_BlendName(mode) << ", " << isaName(isa) << (m ? ", mask" : "");
                    // In place over the layer.
                    std::vector<float> inPlace = f.layer;
                    // Unlike the single-run test above, this also writes in place with streaming
                    // stores requested.
                    detail::compositeLayerWith(isa, stores, mode, f.base.data(), inPlace.data(), inPlace.data(), w,
                                               h, 0.8f, m, table);
                    ASSERT_EQ(firstDifference(inPlace.data(), expected.data(), 4 * n), -1)
                        << PX_BlendName(mode) << ", " << isaName(isa) << (m ? ", mask" : "") << ", in place";
                }
        }
}
