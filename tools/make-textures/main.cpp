// Draws the bundled textures: "Paper", "Metal" and "Film" folders of four
// 1536 x 1024 PNG images each, below the folder given as the only argument.
// Every texture comes from a fixed seed through a generator of our own, so
// the output is the same on every machine and library version.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every Plane built below is kW x kH, and write() sizes its pixel buffer and image from these two
// constants, not from the plane it gets. A plane of another size must not reach it.
constexpr int kW = 1536, kH = 1024;

// PCG32 (XSH RR).
struct Pcg32 {
    uint64_t state = 0, inc = 0;
    explicit Pcg32(uint64_t seed, uint64_t seq = 54u) {
        // The increment is forced odd because a generator of this kind reaches its full period of
        // 2^64 only with an odd one. The default seq of 54 gives 109.
        inc = (seq << 1u) | 1u;
        // The first step starts from state 0, so it just leaves inc in the state. The seed is
        // added after it, and the second step mixes the seed in before a caller draws. Changing
        // this order changes every texture.
        next();
        state += seed;
        next();
    }
    uint32_t next() {
        const uint64_t old = state;
        state = old * 6364136223846793005ull + inc;
        const uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        // The top five bits of the old state choose the rotation, 0 to 31. Masking the left shift
        // with 31 turns the shift by 32 that rot 0 would ask for, which is undefined, into a shift
        // by 0.
        const uint32_t rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: at most
    // 16777215 / 16777216.
    float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

struct Plane {
    int w, h;
    std::vector<float> v;
    Plane(int w_, int h_, float fill = 0.0f) : w(w_), h(h_), v(size_t(w_) * h_, fill) {}
    // Row-major and unchecked: callers clip first, as stamp() does.
    float& at(int x, int y) { return v[size_t(y) * w + x]; }
};

// Periodic value noise of a grid of `cells` x `cells * h / w` lattice points.
Plane valueNoise(Pcg32& rng, int cellsX, int cellsY) {
    // The lattice is filled before any pixel is computed, so a call costs exactly cellsX * cellsY
    // draws. Both counts must be at least 1, or the remainders below divide by zero.
    std::vector<float> lattice(size_t(cellsX) * cellsY);
    for (float& l : lattice) l = rng.uniform();
    Plane p(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const float gy = float(y) * cellsY / kH;
        // The neighbour index wraps, so the last cell blends back to the first and the noise
        // tiles. With 5 rows of cells, y = 1023 gives gy of about 4.995, hence y0 = 4 and y1 = 0.
        const int y0 = int(gy) % cellsY, y1 = (y0 + 1) % cellsY;
        float fy = gy - std::floor(gy);
        // Easing the fraction makes the slope zero at lattice points, which hides creases between
        // cells.
        fy = fy * fy * (3 - 2 * fy);
        for (int x = 0; x < kW; ++x) {
            const float gx = float(x) * cellsX / kW;
            const int x0 = int(gx) % cellsX, x1 = (x0 + 1) % cellsX;
            float fx = gx - std::floor(gx);
            fx = fx * fx * (3 - 2 * fx);
            const float a = lattice[size_t(y0) * cellsX + x0], b = lattice[size_t(y0) * cellsX + x1];
            const float c = lattice[size_t(y1) * cellsX + x0], d = lattice[size_t(y1) * cellsX + x1];
            p.at(x, y) = (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
        }
    }
    return p;
}

Plane fbm(Pcg32& rng, int baseCells, int octaves) {
    Plane sum(kW, kH);
    float amp = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Cell counts double with each octave, and rows follow the picture's 3:2 shape: 8 columns
        // get 5 rows, 256 get 170. The lower bound of 1 matters for a single column, where the
        // division gives 0.
        const int cx = baseCells << o, cy = std::max(1, (baseCells << o) * kH / kW);
        Plane n = valueNoise(rng, cx, cy);
        for (size_t i = 0; i < sum.v.size(); ++i) sum.v[i] += n.v[i] * amp;
        total += amp;
        amp *= 0.5f;
    }
    // Dividing by the summed weights (0.875 for three octaves) makes this a weighted mean, so the
    // result stays within 0 ... 1.
    for (float& s : sum.v) s /= total;
    return sum;
}

// Soft disc of radius r with value `value` mixed in by `strength`.
void stamp(Plane& p, float cx, float cy, float r, float value, float strength) {
    // The box is clipped to the plane, so a disc may lie partly or wholly outside. In the latter
    // case the range is empty and nothing is drawn. Strokes rely on this, as they may run past the
    // border.
    const int x0 = std::max(0, int(cx - r - 2)), x1 = std::min(p.w - 1, int(cx + r + 2));
    const int y0 = std::max(0, int(cy - r - 2)), y1 = std::min(p.h - 1, int(cy + r + 2));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = std::hypot(float(x) - cx, float(y) - cy);
            // Coverage falls from 1 to 0 over one pixel around the rim: at d = r it is 0.5, which
            // smooths the edge.
            const float w = std::clamp(r + 0.5f - d, 0.0f, 1.0f) * strength;
            p.at(x, y) += (value - p.at(x, y)) * w;
        }
}

// A quadratic Bezier stroke of width `r`.
void stroke(Plane& p, Pcg32& rng, float x, float y, float length, float r, float value, float strength) {
    const float a = rng.range(0, 6.2831853f);
    const float x2 = x + std::cos(a) * length, y2 = y + std::sin(a) * length;
    // The control point is the chord's midpoint moved by up to 0.4 of the length on each axis,
    // which bends the stroke.
    const float mx = (x + x2) * 0.5f + rng.range(-length, length) * 0.4f;
    const float my = (y + y2) * 0.5f + rng.range(-length, length) * 0.4f;
    // About three steps for two pixels of length, so discs overlap and leave no gaps: length 30
    // gives 47 steps. Overlapping discs mix repeatedly, so a stroke ends up nearer to its value
    // than one stamp of that strength. The added 2 keeps the division by steps valid for tiny
    // lengths.
    const int steps = int(length * 1.5f) + 2;
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / steps, u = 1 - t;
        stamp(p, u * u * x + 2 * u * t * mx + t * t * x2, u * u * y + 2 * u * t * my + t * t * y2, r, value,
              strength);
    }
}

bool write(const std::filesystem::path& file, const Plane& l, float tr, float tg, float tb) {
    std::vector<uint8_t> px(size_t(kW) * kH * 3);
    const float tint[3] = {tr, tg, tb};
    // Clamping is needed because metal() can leave 0 ... 1. The tint scales each channel: 0.8
    // under 1, 0.97, 0.9 becomes 204, 198, 184.
    for (size_t i = 0; i < l.v.size(); ++i)
        for (int c = 0; c < 3; ++c)
            px[i * 3 + c] = uint8_t(std::lround(std::clamp(l.v[i] * tint[c], 0.0f, 1.0f) * 255.0f));
    auto out = OIIO::ImageOutput::create(file.string());
    if (!out) return false;
    OIIO::ImageSpec spec(kW, kH, 3, OIIO::TypeDesc::UINT8);
    if (!out->open(file.string(), spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::UINT8, px.data());
    // close() stands first so that it also runs after a failed write, and its own failure counts
    // too.
    return out->close() && ok;
}

Plane paper(uint64_t seed) {
    Pcg32 rng(seed);
    Plane base = fbm(rng, 8, 6);
    Plane blotch = fbm(rng, 3, 3);
    Plane p(kW, kH);
    for (size_t i = 0; i < p.v.size(); ++i) {
        // Only blotch noise above 0.55 darkens the sheet: 0.75 takes off 0.1, while 0.5 takes off
        // nothing.
        const float b = std::max(0.0f, blotch.v[i] - 0.55f) * 0.5f;
        p.v[i] = 0.75f + 0.2f * base.v[i] - b;
    }
    // The seed also sets the density: 1001 gives 3000 fibres, 1003 gives 4000 and 1004 gives 2500.
    const int fibres = 2500 + int(seed % 4) * 500;
    for (int i = 0; i < fibres; ++i)
        stroke(p, rng, rng.range(0, kW), rng.range(0, kH), rng.range(6, 30), 0.5f, 0.62f, rng.range(0.1f, 0.35f));
    return p;
}

Plane metal(uint64_t seed) {
    Pcg32 rng(seed);
    Plane p(kW, kH);
    // White noise blurred along x only: the brushed grain.
    std::vector<float> row(kW);
    const int radius = 24;
    for (int y = 0; y < kH; ++y) {
        for (float& r : row) r = rng.uniform();
        float acc = 0;
        // Primes the sum with the 49 samples around x = 0, wrapping at the left border so the
        // grain also meets itself from side to side.
        for (int k = -radius; k <= radius; ++k) acc += row[size_t((k + kW) % kW)];
        for (int x = 0; x < kW; ++x) {
            p.at(x, y) = acc / float(2 * radius + 1);
            // Slides the window by adding the sample that enters and removing the one that leaves,
            // so the cost per pixel doesn't depend on the radius.
            acc += row[size_t((x + radius + 1) % kW)] - row[size_t((x - radius + kW) % kW)];
        }
    }
    const float angle = rng.range(0, 6.2831853f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // A faint linear shading in a random direction, zero at the centre. Along x it spans
            // about -0.5 ... 0.5, which is 0.075 of brightness either way.
            const float g = (std::cos(angle) * (x - kW / 2) + std::sin(angle) * (y - kH / 2)) / kW;
            // Averaging 49 samples shrinks the noise's spread to a seventh, so contrast around 0.5
            // is stretched fourfold to make the grain visible.
            p.at(x, y) = 0.5f + (p.at(x, y) - 0.5f) * 4.0f + g * 0.15f;
        }
    for (int i = 0; i < 120; ++i) {
        const bool bright = rng.uniform() < 0.5f;
        stroke(p, rng, rng.range(0, kW), rng.range(0, kH), rng.range(40, 400), rng.range(0.4f, 1.2f),
               bright ? 0.85f : 0.15f, rng.range(0.3f, 0.8f));
    }
    return p;
}

Plane film(uint64_t seed, bool inverted) {
    Pcg32 rng(seed);
    Plane p(kW, kH, 0.0f);
    for (int i = 0; i < 900; ++i) stamp(p, rng.range(0, kW), rng.range(0, kH), rng.range(0.5f, 3.0f), 1.0f,
                                        rng.range(0.4f, 1.0f));
    for (int i = 0; i < 25; ++i)
        stroke(p, rng, rng.range(0, kW), rng.range(0, kH), rng.range(30, 160), 0.6f, 1.0f, rng.range(0.5f, 0.9f));
    for (int i = 0; i < 6; ++i) {
        const float x = rng.range(0, kW), drift = rng.range(-0.02f, 0.02f), s = rng.range(0.3f, 0.8f);
        // Scratches start in the upper half and run for 30 to 50 percent of the height. With one
        // stamp a row, the drift of at most 0.02 moves them sideways by about 10 pixels at most.
        const int y0 = int(rng.range(0, kH * 0.5f)), y1 = y0 + int(rng.range(kH * 0.3f, kH * 0.5f));
        for (int y = y0; y < std::min(y1, kH); ++y) stamp(p, x + drift * float(y - y0), float(y), 0.6f, 1.0f, s);
    }
    // Inverting comes last, so it turns the finished white marks on black into black marks on
    // white.
    if (inverted)
        for (float& v : p.v) v = 1.0f - v;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: umbrix-make-textures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code ec;
    for (const char* group : {"Paper", "Metal", "Film"}) std::filesystem::create_directories(root / group, ec);
    bool ok = true;
    for (int i = 1; i <= 4; ++i) {
        // The &= operator evaluates its right side even when ok is already false, so one failed
        // file doesn't stop the rest. Seeds differ by group and number, which gives each picture
        // its own random sequence.
        ok &= write(root / "Paper" / ("Paper " + std::to_string(i) + ".png"), paper(1000 + i), 1.0f, 0.97f, 0.9f);
        ok &= write(root / "Metal" / ("Metal " + std::to_string(i) + ".png"), metal(2000 + i), 1.0f, 1.0f, 1.0f);
        ok &= write(root / "Film" / ("Film " + std::to_string(i) + ".png"), film(3000 + i, i == 4), 1.0f, 1.0f, 1.0f);
    }
    if (!ok) std::fprintf(stderr, "umbrix-make-textures: could not write every texture\n");
    return ok ? 0 : 1;
}
