/*
 * Paints a landscape entirely from formulas and stamps a star or a figure over an existing
 * picture. For each pixel, make hands shade the pixel's centre in units of the picture's height,
 * and shade lays its layers from back to front, so a later block hides what an earlier one drew.
 * Most shapes follow one path: a signed distance, negative inside, becomes a coverage in cover,
 * and mix blends the colour by it. Texture comes from hash through valueNoise and fbm, which keep
 * no state, so the same size gives the same scene. drawMark uses the same distance helpers but
 * changes the image it is given.
 */
#include "presets/QBPresetScene.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/QBImage.h"

namespace {

struct Rgb {
    float r, g, b;
};

// t is not clamped here: 0 keeps a, 1 gives b, and a value outside that range would overshoot both
// colours.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Rises from 0 at e0 to 1 at e1 with a level slope at both ends. e0 must be below e1, since equal
// edges would divide by zero; falling ramps are written as 1 - smooth(...).
float smooth(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Lattice hash in 0..1.
float hash(std::int32_t x, std::int32_t y) {
    // Unsigned arithmetic lets the products wrap by definition, and negative cells convert without
    // trouble.
    std::uint32_t h = std::uint32_t(x) * 0x27d4eb2dU ^ std::uint32_t(y) * 0x165667b1U;
    h ^= h >> 15;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    // Keeps 24 bits, which a float holds exactly, so both 0 and 1 can occur.
    return float(h & 0xffffffU) / float(0xffffff);
}

// Blends the hashes of the four lattice corners around the point. floor, not truncation, picks the
// cell because fbm's offsets can make y negative: -0.3 belongs to cell -1 at fraction 0.7. The
// eased fractions keep cell borders from showing as creases.
float valueNoise(float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = std::int32_t(fx), iy = std::int32_t(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
    // Bilinear blend written out: at tx = ty = 1 the terms cancel down to d.
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

// Fractal noise in about 0..1 starting at `frequency` (cycles per scene
// unit); octaves finer than two pixels are left out, so small pictures do not
// alias.
float fbm(float x, float y, float frequency, float pixel, int octaves = 5) {
    float sum = 0, weight = 0, amplitude = 1, f = frequency;
    for (int i = 0; i < octaves; ++i) {
        // An octave counts fully while one cycle spans three pixels or more, by half at two, and
        // not at all at one. With pixel = 0.01 and frequency 40, the octaves at 40, 84 and 176.4
        // get 0.75, about 0.1 and 0, so the loop ends at the third.
        const float fade = clamp01(1.0f / (f * pixel * 2.0f) - 0.5f);
        if (fade <= 0) break;
        // The shift per octave keeps the lattices from lining up. Subtracting 0.5 centres the
        // noise, so a faded octave pulls the sum towards the mean and does not darken it.
        sum += amplitude * fade * (valueNoise(x * f + float(i) * 17.3f, y * f - float(i) * 9.1f) - 0.5f);
        // The weight grows by the full amplitude, not the faded one, so detail lost in small
        // pictures flattens the result towards 0.5 and is not stretched back.
        weight += amplitude;
        amplitude *= 0.55f;
        f *= 2.1f;
    }
    // With no octave used the answer is plain mid-grey, which also avoids a division by zero.
    return weight > 0 ? 0.5f + sum / weight : 0.5f;
}

// Coverage of a shape from its signed distance (negative inside).
float cover(float distance, float pixel) { return clamp01(0.5f - distance / pixel); }

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float box(float x, float y, float x0, float y0, float x1, float y1) {
    const float dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
    // Inside, both values are negative and the larger one belongs to the nearest side. Outside,
    // only the positive parts count, which gives the true distance to a side or a corner.
    if (dx <= 0 && dy <= 0) return std::max(dx, dy);
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
}

// Distance to a convex polygon wound counter-clockwise (in y-down units):
// the largest distance beyond any edge line. Exact inside and near the
// edges, which is all the anti-aliasing needs.
float convex(float x, float y, const float (*p)[2], int n) {
    float d = -1e9f;
    for (int i = 0; i < n; ++i) {
        const float ax = p[i][0], ay = p[i][1], bx = p[(i + 1) % n][0], by = p[(i + 1) % n][1];
        const float ex = bx - ax, ey = by - ay;
        // The cross product divided by the edge's length is the distance from that edge's line,
        // positive on the outer side. The largest one decides, so the point is inside only if it
        // is inside all edges.
        d = std::max(d, ((x - ax) * ey - (y - ay) * ex) / std::hypot(ex, ey));
    }
    return d;
}

// Orientation-independent convex distance: tries both windings.
float polygon(float x, float y, const float (*p)[2], int n) {
    float area = 0;
    // Twice the signed area; only its sign matters. It is positive for the winding in which convex
    // is negative inside.
    for (int i = 0; i < n; ++i) area += p[i][0] * p[(i + 1) % n][1] - p[(i + 1) % n][0] * p[i][1];
    if (area > 0) return convex(x, y, p, n);
    // Reversing the vertices turns the sign round; the roof in shade, listed along the eaves and
    // then up to the ridge, takes this way. The buffer limits n to 8.
    float q[8][2];
    for (int i = 0; i < n; ++i) q[i][0] = p[n - 1 - i][0], q[i][1] = p[n - 1 - i][1];
    return convex(x, y, q, n);
}

// The scene at (x, y), in units of the picture's height (x runs to the
// aspect ratio), y downward; `px` is one pixel in these units.
Rgb shade(float x, float y, float aspect, float px) {
    // Sky: deep blue above, pale at the horizon, clouds.
    const float horizon = 0.56f;
    // Below the horizon the sky stays at its pale end until the hills cover it.
    Rgb c = mix(Rgb{0.14f, 0.32f, 0.70f}, Rgb{0.66f, 0.78f, 0.90f}, smooth(0.0f, horizon, y));
    {
        // Scaling y more than x makes the clouds wider than they are tall.
        const float n = fbm(x * 0.9f, y * 2.2f, 3.0f, px);
        const float band = smooth(0.02f, 0.12f, y) * (1.0f - smooth(0.30f, 0.42f, y));
        const float cloud = smooth(0.50f, 0.70f, n) * band;
        const Rgb cloudColour = mix(Rgb{0.97f, 0.97f, 0.98f}, Rgb{0.70f, 0.72f, 0.78f}, smooth(0.55f, 0.9f, n));
        c = mix(c, cloudColour, cloud);
    }
    // Sun with a warm glow.
    {
        const float sx = 0.80f * aspect, sy = 0.17f;
        const float d = std::hypot(x - sx, y - sy);
        // The glow peaks at 0.45 and falls with the squared distance: at 0.11 from the centre
        // about 0.16 is left.
        const float glow = std::exp(-d * d / 0.012f) * 0.45f;
        c = mix(c, Rgb{1.0f, 0.93f, 0.70f}, clamp01(glow));
        c = mix(c, Rgb{1.0f, 0.98f, 0.88f}, cover(d - 0.045f, px));
    }
    // Far hills: blue-green in the haze.
    {
        // The two waves add up to at most 0.053, so the ridge stays between 0.447 and 0.553, above
        // the horizon at 0.56, and no strip of sky shows below it.
        const float ridge = 0.50f + 0.035f * std::sin(3.1f * x + 1.0f) + 0.018f * std::sin(7.7f * x + 0.3f);
        const float t = fbm(x, y, 14.0f, px);
        const Rgb hill = mix(Rgb{0.34f, 0.48f, 0.50f}, Rgb{0.44f, 0.56f, 0.56f}, t);
        // y grows downward, so ridge - y is negative below the ridge and the hill fills everything
        // under it.
        c = mix(c, hill, cover(ridge - y, px));
    }
    // Near hills: grass with yellow fields and darker hedges.
    {
        const float ridge = 0.60f + 0.045f * std::sin(2.3f * x + 2.4f) + 0.015f * std::sin(9.0f * x);
        const float grass = fbm(x, y, 40.0f, px);
        const float fields = smooth(0.52f, 0.58f, fbm(x * 0.6f, y * 2.5f, 4.0f, px));
        Rgb g = mix(Rgb{0.22f, 0.44f, 0.14f}, Rgb{0.40f, 0.60f, 0.22f}, grass);
        g = mix(g, Rgb{0.78f, 0.70f, 0.28f}, fields * smooth(0.60f, 0.70f, y) * (1.0f - smooth(0.74f, 0.80f, y)));
        // The sine's peaks lie about 0.052 apart in y, and only values above 0.975 are drawn,
        // which leaves thin lines bent by the inner sine.
        const float hedge = std::abs(std::sin(y * 60.0f + std::sin(x * 5.0f) * 2.0f));
        g = mix(g, Rgb{0.12f, 0.26f, 0.09f}, smooth(0.975f, 1.0f, hedge) * smooth(0.62f, 0.66f, y) * 0.5f);
        // Nearer ground is greener and shows blades of grass.
        const float blades = fbm(x * 3.0f, y * 0.7f, 60.0f, px);
        g = mix(g, mix(Rgb{0.16f, 0.36f, 0.10f}, Rgb{0.52f, 0.70f, 0.26f}, blades), smooth(0.80f, 0.95f, y));
        c = mix(c, g, cover(ridge - y, px));
    }
    // The path from the front to the house's door.
    {
        const float centre = 0.27f * aspect + (y - 0.72f) * 1.1f + 0.03f * std::sin(y * 18.0f);
        // The half width grows from 0.012 at the door to 0.11 at the bottom edge, for perspective.
        // Further up it would turn negative, but the test on y below stops the path before that.
        const float half = 0.012f + (y - 0.72f) * 0.35f;
        if (y > 0.715f) {
            const float d = std::abs(x - centre) - half;
            const float grit = fbm(x, y, 90.0f, px);
            const Rgb path = mix(Rgb{0.58f, 0.48f, 0.36f}, Rgb{0.76f, 0.68f, 0.54f}, grit);
            c = mix(c, path, cover(d, px));
        }
    }
    // The house: brick walls, slate roof, chimney, lit windows, a door.
    {
        const float x0 = 0.15f * aspect, x1 = 0.36f * aspect, top = 0.47f, bottom = 0.72f;
        const float wall = box(x, y, x0, top, x1, bottom);
        // Coverage is already 0 half a pixel outside the wall, so this skips the brick work
        // without cutting the soft edge.
        if (wall < px) {
            const float row = (y - top) / 0.016f;
            // Shifts every other course by half a brick. Just above the wall the row is -1 and the
            // remainder -1, which still counts as odd.
            const float shift = (int(std::floor(row)) % 2) ? 0.5f : 0.0f;
            const float col = (x - x0) / 0.034f + shift;
            const float mortar = std::max(smooth(0.82f, 0.92f, row - std::floor(row)),
                                          smooth(0.90f, 0.97f, col - std::floor(col)));
            const float tone = 0.85f + 0.3f * hash(int(std::floor(col)), int(std::floor(row)));
            Rgb brick = scale(Rgb{0.60f, 0.22f, 0.14f}, tone);
            // Mortar is at full strength up to a pixel size of 0.00375 (about 267 rows) and weaker
            // in smaller pictures: 0.375 at 100 rows, where the joints would otherwise flicker
            // into patterns.
            brick = mix(brick, Rgb{0.74f, 0.68f, 0.60f}, mortar * clamp01(0.03f / (px * 8.0f)));
            // The side away from the sun lies in shade.
            brick = scale(brick, x < x0 + 0.25f * (x1 - x0) ? 0.72f : 1.0f);
            c = mix(c, brick, cover(wall, px));
            // Windows: two up, one down beside the door.
            const float wins[3][2] = {{0.19f, 0.52f}, {0.30f, 0.52f}, {0.19f, 0.61f}};
            for (const auto& w : wins) {
                const float cx = w[0] * aspect, cy = w[1];
                const float frame = box(x, y, cx - 0.030f, cy - 0.030f, cx + 0.030f, cy + 0.030f);
                c = mix(c, Rgb{0.90f, 0.88f, 0.82f}, cover(frame, px));
                const float glass = box(x, y, cx - 0.024f, cy - 0.024f, cx + 0.024f, cy + 0.024f);
                const Rgb lit = mix(Rgb{0.96f, 0.78f, 0.36f}, Rgb{0.80f, 0.52f, 0.18f}, (y - cy + 0.024f) / 0.048f);
                c = mix(c, lit, cover(glass, px));
                // The smaller of the two distances forms an endless cross; multiplying by the
                // pane's coverage below confines it to the glass.
                const float bars = std::min(std::abs(x - cx), std::abs(y - cy)) - 0.003f;
                c = mix(c, Rgb{0.90f, 0.88f, 0.82f}, cover(bars, px) * cover(glass, px));
            }
            const float door = box(x, y, 0.275f * aspect, 0.59f, 0.315f * aspect, bottom);
            c = mix(c, Rgb{0.30f, 0.17f, 0.09f}, cover(door, px));
        }
        // The eaves reach 0.03 past each wall and 0.005 below its top, so no gap opens between
        // wall and roof.
        const float roof[3][2] = {{x0 - 0.03f, top + 0.005f}, {x1 + 0.03f, top + 0.005f}, {(x0 + x1) * 0.5f, 0.33f}};
        const float chimney = box(x, y, x1 - 0.09f, 0.33f, x1 - 0.06f, 0.42f);
        // Drawn before the roof so that the roof can hide its foot.
        c = mix(c, Rgb{0.46f, 0.20f, 0.14f}, cover(chimney, px));
        const float roofDistance = polygon(x, y, roof, 3);
        if (roofDistance < px) {
            const float tiles = smooth(0.85f, 0.95f, (y - 0.33f) / 0.02f - std::floor((y - 0.33f) / 0.02f));
            Rgb slate = mix(Rgb{0.24f, 0.27f, 0.33f}, Rgb{0.12f, 0.13f, 0.17f}, tiles * clamp01(0.02f / (px * 6.0f)));
            slate = mix(slate, Rgb{0.36f, 0.40f, 0.48f}, 0.5f * smooth(0.45f, 0.75f, fbm(x, y, 50.0f, px)));
            c = mix(c, slate, cover(roofDistance, px));
        }
    }
    // The tree beside the house.
    {
        const float tx = 0.45f * aspect;
        const float trunk = box(x, y, tx - 0.012f, 0.46f, tx + 0.012f, 0.735f);
        c = mix(c, Rgb{0.30f, 0.20f, 0.12f}, cover(trunk, px));
        // The minimum of several distances is their union, so four circles make one crown.
        float crown = circle(x, y, tx, 0.40f, 0.10f);
        crown = std::min(crown, circle(x, y, tx - 0.07f, 0.45f, 0.07f));
        crown = std::min(crown, circle(x, y, tx + 0.07f, 0.44f, 0.075f));
        crown = std::min(crown, circle(x, y, tx + 0.01f, 0.31f, 0.07f));
        // A ragged edge of leaves.
        crown += (fbm(x, y, 30.0f, px, 3) - 0.5f) * 0.035f;
        const float leaves = fbm(x, y, 45.0f, px);
        Rgb green = mix(Rgb{0.07f, 0.20f, 0.06f}, Rgb{0.30f, 0.52f, 0.16f}, smooth(0.3f, 0.75f, leaves));
        // Lit from the upper right.
        green = scale(green, 0.75f + 0.5f * clamp01((x - tx) * 4.0f + (0.40f - y) * 4.0f + 0.5f));
        c = mix(c, green, cover(crown, px));
    }
    // Flowers in the front grass: white and yellow dots.
    {
        const float cell = 0.03f;
        const float gx = std::floor(x / cell), gy = std::floor(y / cell);
        if (y > 0.82f) {
            // The offsets make this choice independent of the hashes that place the dot. About 28
            // % of the cells pass 0.72, and those above 0.8 are white, the rest yellow.
            const float h = hash(int(gx) + 911, int(gy) + 37);
            // Small pictures show the meadow without the dots.
            if (h > 0.72f && y > 0.85f && px < 0.006f) {
                const float cx = (gx + hash(int(gx), int(gy) + 5)) * cell, cy = (gy + hash(int(gx) + 3, int(gy))) * cell;
                const Rgb petal = h > 0.8f ? Rgb{0.96f, 0.94f, 0.90f} : Rgb{0.95f, 0.80f, 0.20f};
                c = mix(c, petal, cover(circle(x, y, cx, cy, 0.005f), px));
            }
        }
    }
    // The figure's shadow on the grass, then the figure: red coat, dark
    // trousers, skin, dark hair.
    {
        const float fx = 0.70f * aspect, feet = 0.90f;
        // An ellipse scaled to 0 at its rim, so it is no true distance; the factor 0.02 below
        // brings it near the scene's units for cover. It sits left of the feet, away from the sun.
        const float shadow = std::hypot((x - fx + 0.05f) / 0.09f, (y - feet) / 0.012f) - 1.0f;
        c = mix(c, scale(c, 0.55f), cover(shadow * 0.02f, px) * 0.9f);
        const float legL = box(x, y, fx - 0.028f, 0.78f, fx - 0.006f, feet);
        const float legR = box(x, y, fx + 0.006f, 0.78f, fx + 0.028f, feet);
        c = mix(c, Rgb{0.13f, 0.16f, 0.28f}, cover(std::min(legL, legR), px));
        const float coat[4][2] = {{fx - 0.040f, 0.655f}, {fx + 0.040f, 0.655f}, {fx + 0.055f, 0.80f}, {fx - 0.055f, 0.80f}};
        const float coatDistance = polygon(x, y, coat, 4);
        const float folds = fbm(x, y, 70.0f, px, 3);
        c = mix(c, mix(Rgb{0.56f, 0.07f, 0.06f}, Rgb{0.82f, 0.16f, 0.11f}, folds), cover(coatDistance, px));
        const float armL[4][2] = {{fx - 0.040f, 0.660f}, {fx - 0.030f, 0.665f}, {fx - 0.060f, 0.765f}, {fx - 0.072f, 0.760f}};
        const float armR[4][2] = {{fx + 0.030f, 0.665f}, {fx + 0.040f, 0.660f}, {fx + 0.072f, 0.760f}, {fx + 0.060f, 0.765f}};
        const float arms = std::min(polygon(x, y, armL, 4), polygon(x, y, armR, 4));
        c = mix(c, Rgb{0.62f, 0.09f, 0.07f}, cover(arms, px));
        const float hands = std::min(circle(x, y, fx - 0.066f, 0.770f, 0.009f), circle(x, y, fx + 0.066f, 0.770f, 0.009f));
        c = mix(c, Rgb{0.86f, 0.64f, 0.52f}, cover(hands, px));
        const float neck = box(x, y, fx - 0.008f, 0.635f, fx + 0.008f, 0.66f);
        c = mix(c, Rgb{0.80f, 0.58f, 0.46f}, cover(neck, px));
        const float head = circle(x, y, fx, 0.615f, 0.026f);
        const Rgb skin = mix(Rgb{0.90f, 0.70f, 0.58f}, Rgb{0.74f, 0.52f, 0.42f}, clamp01((fx - x) / 0.05f + 0.5f));
        c = mix(c, skin, cover(head, px));
        // The maximum intersects a slightly larger circle with the area above a slanting line, so
        // the hair leaves the face free and reaches lower on the left.
        const float hair = std::max(circle(x, y, fx, 0.608f, 0.029f), y - 0.605f + (x - fx) * 0.2f);
        c = mix(c, Rgb{0.22f, 0.13f, 0.07f}, cover(hair, px));
    }
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

}  // namespace

// Zero sizes are raised to 1, since the height is a divisor. At 300 by 200, aspect is 1.5 and px
// 0.005, and the last column's centre lies at x = 1.4975.
std::shared_ptr<QBImage> QBPresetScene::make(std::size_t width, std::size_t height) {
    width = std::max<std::size_t>(width, 1);
    height = std::max<std::size_t>(height, 1);
    auto image = QBImage::createWithSize(width, height);
    float* data = image->data();
    const float h = float(height), aspect = float(width) / h, px = 1.0f / h;
    // Each task writes only its own row and shade depends on its arguments alone, so the rows need
    // no lock.
    tbb::parallel_for(std::size_t(0), height, [&](std::size_t row) {
        float* p = data + row * width * 4;
        for (std::size_t col = 0; col < width; ++col, p += 4) {
            const Rgb c = shade((float(col) + 0.5f) * px, (float(row) + 0.5f) * px, aspect, px);
            p[0] = 1.0f;
            p[1] = c.r;
            p[2] = c.g;
            p[3] = c.b;
        }
    });
    return image;
}

// Paints over the image in place, and an empty image is left as it is. The mark is placed from the
// right edge, so it keeps its size and margin at any aspect ratio.
void QBPresetScene::drawMark(QBImage& image, Mark mark) {
    const std::size_t width = image.imageWidth(), height = image.imageHeight();
    if (width == 0 || height == 0) return;
    float* data = image.data();
    const float h = float(height), px = 1.0f / h, aspect = float(width) / h;
    // Centre and size of the mark, in units of the height.
    const float cx = aspect - 0.27f, cy = 0.70f, r = 0.22f;
    float star[10][2];
    for (int i = 0; i < 10; ++i) {
        // Starts at -90 degrees, which is up because y runs downward, and steps by 36 degrees;
        // even points are tips, odd ones notches.
        const float a = float(M_PI) * (-0.5f + float(i) / 5.0f);
        const float rr = (i % 2) ? r * 0.42f : r;
        star[i][0] = cx + rr * std::cos(a);
        star[i][1] = cy + rr * std::sin(a);
    }
    // A star is five triangles about a pentagon.
    auto starDistance = [&](float x, float y) {
        float inner[5][2];
        for (int i = 0; i < 5; ++i) inner[i][0] = star[2 * i + 1][0], inner[i][1] = star[2 * i + 1][1];
        float d = polygon(x, y, inner, 5);
        for (int i = 0; i < 5; ++i) {
            // The notch before the tip, the tip, and the notch after it; adding 9 modulo 10 steps
            // back by one, so i = 0 takes points 9, 0 and 1.
            const float tri[3][2] = {{star[(2 * i + 9) % 10][0], star[(2 * i + 9) % 10][1]},
                                     {star[2 * i][0], star[2 * i][1]},
                                     {star[2 * i + 1][0], star[2 * i + 1][1]}};
            d = std::min(d, polygon(x, y, tri, 3));
        }
        return d;
    };
    auto figureDistance = [&](float x, float y) {
        const float head = circle(x, y, cx, cy - r * 0.55f, r * 0.30f);
        // Cutting the disc flat at the bottom leaves shoulders. The gap of about 0.022 between
        // head and body is narrower than the rim, so it shows dark.
        const float body = std::max(circle(x, y, cx, cy + r * 0.55f, r * 0.70f), y - (cy + r * 0.75f));
        return std::min(head, body);
    };
    tbb::parallel_for(std::size_t(0), height, [&](std::size_t row) {
        float* p = data + row * width * 4;
        const float y = (float(row) + 0.5f) * px;
        for (std::size_t col = 0; col < width; ++col, p += 4) {
            const float x = (float(col) + 0.5f) * px;
            const float d = mark == Mark::Star ? starDistance(x, y) : figureDistance(x, y);
            // The dark shape is the mark grown by 0.035 and also lies under the fill, so it must
            // be blended first; what stays visible is a rim that sets the mark off from any
            // background.
            const float edge = cover(d - 0.035f, px), fill = cover(d, px);
            // Starts at 1 to leave the first float of the pixel, which make sets to 1, unchanged.
            for (int k = 1; k < 4; ++k) {
                p[k] = p[k] + (0.08f - p[k]) * edge;
                p[k] = p[k] + (0.97f - p[k]) * fill;
            }
        }
    });
}
