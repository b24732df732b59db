#pragma once
// Pictures and contexts shared by the tone effect tests.
#include <cstddef>
#include <memory>
#include <vector>

#include "imaging/CamData.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace tonetest {

// A colour picture with a dark disc on a lighter gradient, fine noise and
// an alpha lane that is not 1, so map, lookup and alpha faults show.
inline std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            const float dx = float(x) - 0.35f * float(w), dy = float(y) - 0.55f * float(h);
            const bool disc = dx * dx + dy * dy < 0.06f * float(w * w);
            const float noise = float((x * 37 + y * 101) % 17) / 170.0f;
            const float base = disc ? 0.08f : 0.25f + 0.7f * float(x) / float(w);
            px[0] = 0.75f;
            px[1] = base + noise;
            px[2] = base * 0.9f + 0.05f;
            px[3] = base * 0.7f + noise * 0.5f;
        }
    return img;
}

// A picture of one colour.
inline std::shared_ptr<QBImage> makeFlat(int w, int h, float a, float r, float g, float b) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        p[4 * i] = a;
        p[4 * i + 1] = r;
        p[4 * i + 2] = g;
        p[4 * i + 3] = b;
    }
    return img;
}

// Half-size box average (w and h even).
inline std::shared_ptr<QBImage> halfSize(const QBImage& src) {
    const std::size_t w = src.imageWidth() / 2, h = src.imageHeight() / 2, sw = src.imageWidth();
    auto img = QBImage::createWithSize(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t l = 0; l < 4; ++l) {
                const float* s = src.data();
                const float v = s[((2 * y) * sw + 2 * x) * 4 + l] + s[((2 * y) * sw + 2 * x + 1) * 4 + l] +
                                s[((2 * y + 1) * sw + 2 * x) * 4 + l] + s[((2 * y + 1) * sw + 2 * x + 1) * 4 + l];
                img->data()[(y * w + x) * 4 + l] = v * 0.25f;
            }
    return img;
}

// The rectangle (x, y, w, h) of `src`, origin at the bottom left.
inline std::shared_ptr<QBImage> cutOut(const QBImage& src, int x, int y, int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    const std::size_t sw = src.imageWidth();
    const std::size_t top = src.imageHeight() - std::size_t(y + h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w * 4; ++c)
            img->data()[std::size_t(r) * std::size_t(w) * 4 + std::size_t(c)] =
                src.data()[(top + std::size_t(r)) * sw * 4 + std::size_t(x) * 4 + std::size_t(c)];
    return img;
}

inline std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

}  // namespace tonetest
