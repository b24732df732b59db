// umbrix-make-frame-pieces OUTDIR: draws the pieces of the built-in photo
// frames (gallery 4, frames 1 ... 11) as PNG files with alpha:
// f<frame>_g4_<ul|u|ur|l|r|dl|d|dr>.png.
// umbrix-make-frame-pieces --displacement-map FILE: writes the procedural
// frame's 512 x 512 seamless noise map.
//
// Every frame is described by one function of (depth, along): depth is the
// distance in pixels from the picture's outer edge (0 ... T), along the
// position along the edge. Strips are T pixels thick and L long, and every
// pattern along them repeats with period L, so tiles meet without a seam.
// Corners are T x T and use the nearer edge's depth (mitred look).
#include <OpenImageIO/imageio.h>

#include "DisplacementMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kGallery = 4;
constexpr float kPi = 3.14159265f;

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};

uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

float unit(uint32_t h) { return float(h & 0xffffff) / float(0xffffff); }

// Smooth value noise along a loop of `cells` cells over [0, period).
float loopNoise(float along, float period, int cells, uint32_t seed) {
    const float t = along / period * float(cells);
    const float f = std::floor(t);
    int i = int(f) % cells;
    if (i < 0) i += cells;
    const int j = (i + 1) % cells;
    const float w = t - f, s = w * w * (3 - 2 * w);
    const float a = unit(hash32(uint32_t(i) * 747796405U + seed)), b = unit(hash32(uint32_t(j) * 747796405U + seed));
    return a + (b - a) * s;
}

// Two octaves of looped noise, 0 ... 1.
float roughness(float along, float period, uint32_t seed) {
    return 0.65f * loopNoise(along, period, 12, seed) + 0.35f * loopNoise(along, period, 48, seed + 17);
}

float speck(int along, int depth, uint32_t seed) { return unit(hash32(uint32_t(along) * 2654435761U ^ uint32_t(depth) * 40503U ^ seed)); }

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

struct Frame {
    int thickness;  // T
    int length;     // L
    std::function<RGBA(float depth, float along, int ia, int id, float T, float L)> paint;
};

RGBA gray(float v, float a) { return {v, v, v, a}; }

std::vector<Frame> frames() {
    std::vector<Frame> f;
    // 1: rough black, ragged inner edge.
    f.push_back({200, 600, [](float d, float a, int, int, float T, float L) {
        const float edge = T * (0.55f + 0.3f * roughness(a, L, 11));
        return gray(0.03f, 1.0f - smoothstep(edge - 2.0f, edge + 2.0f, d));
    }});
    // 2: deckled paper, torn inner edge with a shadow line.
    f.push_back({200, 600, [](float d, float a, int ia, int id, float T, float L) {
        const float edge = T * (0.6f + 0.25f * roughness(a, L, 23));
        const float grain = 0.04f * (speck(ia, id, 5) - 0.5f);
        const float shade = 0.9f - 0.25f * smoothstep(edge - 8.0f, edge, d);
        RGBA c{0.94f * shade + grain, 0.92f * shade + grain, 0.86f * shade + grain, 0};
        c.a = 1.0f - smoothstep(edge - 1.5f, edge + 1.5f, d);
        return c;
    }});
    // 3: film rebate with sprocket holes.
    f.push_back({200, 600, [](float d, float a, int, int, float T, float L) {
        const float inner = T * 0.82f;
        if (d >= inner) return RGBA{};
        const float period = L / 6.0f;
        const float u = std::fmod(a, period) - period * 0.5f, v = d - T * 0.32f;
        const float hw = period * 0.22f, hh = T * 0.13f, rr = 6.0f;
        const float qx = std::max(std::fabs(u) - (hw - rr), 0.0f), qy = std::max(std::fabs(v) - (hh - rr), 0.0f);
        const float hole = 1.0f - smoothstep(rr - 1.0f, rr + 1.0f, std::sqrt(qx * qx + qy * qy));
        RGBA c = gray(0.05f + 0.8f * hole, 1.0f);
        c.a = 1.0f - smoothstep(inner - 1.0f, inner, d);
        return c;
    }});
    // 4: thin line on a white mat.
    f.push_back({160, 480, [](float d, float, int, int, float T, float) {
        if (d < T * 0.06f) return gray(0.1f, 1);
        if (d < T * 0.8f) return gray(0.97f, 1);
        if (d < T * 0.86f) return gray(0.12f, 1);
        return RGBA{};
    }});
    // 5: double lines.
    f.push_back({200, 400, [](float d, float, int, int, float T, float) {
        const bool line = (d > T * 0.2f && d < T * 0.3f) || (d > T * 0.55f && d < T * 0.62f);
        return line ? gray(0.08f, 1) : gray(0.98f, d < T * 0.7f ? 1.0f : 0.0f);
    }});
    // 6: scratched dark band.
    f.push_back({120, 480, [](float d, float a, int ia, int id, float T, float L) {
        const float edge = T * (0.7f + 0.2f * roughness(a, L, 31));
        const float scratch = loopNoise(a, L, 96, uint32_t(id / 3) * 977U + 3) > 0.93f ? 0.5f : 0.0f;
        RGBA c = gray(0.12f + scratch + 0.06f * speck(ia, id, 9), 0);
        c.a = 1.0f - smoothstep(edge - 3.0f, edge + 3.0f, d);
        return c;
    }});
    // 7: light leak, warm glow fading inwards.
    f.push_back({120, 480, [](float d, float a, int, int, float T, float L) {
        const float glow = std::pow(1.0f - std::clamp(d / T, 0.0f, 1.0f), 1.6f) * (0.55f + 0.45f * roughness(a, L, 41));
        return RGBA{1.0f, 0.55f + 0.3f * glow, 0.2f, glow};
    }});
    // 8: wide white with a soft inner shadow.
    f.push_back({120, 360, [](float d, float, int, int, float T, float) {
        if (d < T * 0.9f) return gray(1.0f, 1);
        return gray(0.0f, 0.25f * (1.0f - (d - T * 0.9f) / (T * 0.1f)));
    }});
    // 9: distressed white, ragged edge and grey specks.
    f.push_back({120, 480, [](float d, float a, int ia, int id, float T, float L) {
        const float edge = T * (0.6f + 0.3f * roughness(a, L, 53));
        const float s = speck(ia, id, 77);
        RGBA c = gray(s > 0.985f ? 0.45f : 0.96f - 0.04f * s, 0);
        c.a = 1.0f - smoothstep(edge - 2.0f, edge + 2.0f, d);
        return c;
    }});
    // 10: wood, grain along the strip, bevelled inner edge.
    f.push_back({120, 480, [](float d, float a, int, int, float T, float L) {
        const float wobble = 6.0f * std::sin(2 * kPi * a / L * 2) + 4.0f * roughness(a, L, 61);
        const float grain = 0.5f + 0.5f * std::sin((d + wobble) * 0.9f);
        const float bevel = d > T * 0.85f ? 0.7f : 1.0f;
        return RGBA{(0.45f + 0.15f * grain) * bevel, (0.28f + 0.1f * grain) * bevel, (0.14f + 0.05f * grain) * bevel, 1};
    }});
    // 11: soft burn, brown-black edge dissolving inwards.
    f.push_back({120, 480, [](float d, float a, int, int, float T, float L) {
        const float reach = T * (0.75f + 0.25f * roughness(a, L, 71));
        const float t = std::clamp(d / reach, 0.0f, 1.0f);
        return RGBA{0.12f, 0.07f, 0.03f, std::pow(1.0f - t, 2.2f)};
    }});
    return f;
}

bool writePiece(const std::filesystem::path& path, int w, int h, const std::function<RGBA(int x, int y)>& pixel) {
    std::vector<uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGBA c = pixel(x, y);
            uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = q(c.r), p[1] = q(c.g), p[2] = q(c.b), p[3] = q(c.a);
        }
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out) return false;
    OIIO::ImageSpec spec(w, h, 4, OIIO::TypeDesc::UINT8);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);  // straight colours, as drawn
    if (!out->open(path.string(), spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::UINT8, px.data());
    return out->close() && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--displacement-map") {
        if (writeDisplacementMap(argv[2], 512)) return 0;
        std::fprintf(stderr, "umbrix-make-frame-pieces: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: umbrix-make-frame-pieces OUTDIR | --displacement-map FILE\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "umbrix-make-frame-pieces: cannot create %s\n", dir.c_str());
        return 1;
    }
    const auto list = frames();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Frame& fr = list[i];
        const int T = fr.thickness, L = fr.length;
        const float fT = float(T), fL = float(L);
        auto at = [&](int depth, int along) {
            return fr.paint(float(depth) + 0.5f, float(along) + 0.5f, along, depth, fT, fL);
        };
        // Corners: depth to the nearer outer edge, along runs round the corner.
        auto corner = [&](bool right, bool bottom) {
            return [&, right, bottom](int x, int y) {
                const int dx = right ? T - 1 - x : x, dy = bottom ? T - 1 - y : y;
                return dx < dy ? at(dx, y) : at(dy, x);
            };
        };
        struct Item {
            const char* postfix;
            int w, h;
            std::function<RGBA(int, int)> pixel;
        };
        const std::vector<Item> items{
            {"ul", T, T, corner(false, false)},
            {"ur", T, T, corner(true, false)},
            {"dl", T, T, corner(false, true)},
            {"dr", T, T, corner(true, true)},
            {"u", L, T, [&](int x, int y) { return at(y, x); }},
            {"d", L, T, [&](int x, int y) { return at(T - 1 - y, x); }},
            {"l", T, L, [&](int x, int y) { return at(x, y); }},
            {"r", T, L, [&](int x, int y) { return at(T - 1 - x, y); }},
        };
        for (const Item& it : items) {
            const std::string name =
                "f" + std::to_string(i + 1) + "_g" + std::to_string(kGallery) + "_" + it.postfix + ".png";
            if (!writePiece(dir / name, it.w, it.h, it.pixel)) {
                std::fprintf(stderr, "umbrix-make-frame-pieces: cannot write %s\n", (dir / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
