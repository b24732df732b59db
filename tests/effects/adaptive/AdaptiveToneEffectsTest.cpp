#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/adaptive/AdaptiveTone.h"
#include "effects/adaptive/QBDynBrightnessEffect.h"
#include "effects/adaptive/QBSoftContrastEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

using Fill = float (*)(int x, int y, int lane, int w, int h);

std::shared_ptr<QBImage> makeImage(int w, int h, Fill fill) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int l = 0; l < 4; ++l) p[(std::size_t(y) * w + x) * 4 + l] = fill(x, y, l, w, h);
    return img;
}

// Soft shapes on a gradient, alpha 0.5 (so a written alpha would show).
float scene(int x, int y, int lane, int w, int h) {
    if (lane == 0) return 0.5f;
    const float fx = float(x) / float(w), fy = float(y) / float(h);
    const float dx = fx - 0.3f, dy = fy - 0.5f;
    const float disc = 0.5f / (1.0f + 60.0f * (dx * dx + dy * dy));
    const float ramp = 0.1f + 0.4f * fx;
    return std::min(1.0f, ramp + disc + 0.05f * float(lane) * fy);
}

std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

void loadContext(QBPreprocessor& pre, const std::shared_ptr<QBImage>& img, double pictureWidth, double cropWidth) {
    pre.setImage(img, nullptr, umbrix::Size{pictureWidth, 1000}, umbrix::Rect(0, 0, cropWidth, 1000),
                 CamDataDefault());
}

std::shared_ptr<QBEffect> makeEffect(const std::string& className, float value) {
    auto e = QBEffectRegistry::shared().makeEffect(className);
    if (e) e->parameters().front()->setValue(value);
    return e;
}

// Renders a copy of `src` in place, as the chain does, with a context whose
// whole picture is `pictureWidth` wide and whose crop is `cropWidth` wide.
std::vector<float> render(QBEffect& effect, const QBImage& src, double pictureWidth, double cropWidth) {
    auto img = src.copy();
    QBPreprocessor pre;
    loadContext(pre, img, pictureWidth, cropWidth);
    effect.processImage(img, img, nullptr, &pre);
    return pixels(*img);
}

std::vector<float> render(QBEffect& effect, const QBImage& src) {
    return render(effect, src, double(src.imageWidth()), double(src.imageWidth()));
}

const char* const kBoth[] = {QBDynBrightnessEffect::kClassName, QBSoftContrastEffect::kClassName};

}  // namespace

TEST(AdaptiveToneEffects, ParametersAndRegistration) {
    const struct {
        const char* className;
        const char* id;
        const char* title;
    } rows[] = {{"QBDynBrightnessEffect", "QBDynBrightnessEffect_DynBrightness", "Adaptive"},
                {"QBSoftContrastEffect", "QBSoftContrastEffect_SoftContrast", "Smart"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.className);
        auto e = QBEffectRegistry::shared().makeEffect(r.className);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->archiveClassName(), r.className);
        const auto& ps = e->parameters();
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(*ps[0]->identifier(), r.id);
        EXPECT_EQ(*ps[0]->name(), r.title);
        EXPECT_EQ(ps[0]->minValue(), -100.0f);
        EXPECT_EQ(ps[0]->maxValue(), 100.0f);
        EXPECT_EQ(ps[0]->defaultValue(), 0.0f);
        EXPECT_EQ(ps[0]->value(), 0.0f);
        EXPECT_EQ(e->alternateEffect(), QBEffect::AlternateNone);
        EXPECT_TRUE(e->bypassOnDefaultParametersForCamData(CamDataDefault()));
    }
}

TEST(AdaptiveToneEffects, StrengthAndEpsilon) {
    EXPECT_EQ(QBDynBrightnessEffect::strengthFor(0), 0.0f);
    EXPECT_FLOAT_EQ(QBDynBrightnessEffect::strengthFor(100), 1.0f);
    EXPECT_FLOAT_EQ(QBDynBrightnessEffect::strengthFor(-100), -1.0f);
    EXPECT_FLOAT_EQ(QBDynBrightnessEffect::strengthFor(50), 0.5f);
    EXPECT_EQ(QBSoftContrastEffect::strengthFor(0), 0.0f);
    EXPECT_NEAR(QBSoftContrastEffect::strengthFor(100), 1.4f, 1e-6f);
    EXPECT_NEAR(QBSoftContrastEffect::strengthFor(-100), -1.4f, 1e-6f);
    EXPECT_FLOAT_EQ(QBDynBrightnessEffect::epsilonFor(0), 0.04f);
    EXPECT_FLOAT_EQ(QBDynBrightnessEffect::epsilonFor(-1), 0.1f);
    EXPECT_EQ(QBSoftContrastEffect::kEpsilon, 0.39999998f);
}

// 2.25 % of the whole picture's width at the input's scale: the half-size
// preview gets half the radius, a crop zoomed to half the picture's width
// twice the radius, and a context without usable sizes counts as uncropped.
TEST(AdaptiveToneEffects, RadiusFollowsThePictureWidth) {
    EXPECT_EQ(umbrix::adaptive::filterRadius(800, 1.0f), 18.0f);
    EXPECT_EQ(umbrix::adaptive::filterRadius(400, 1.0f), 9.0f);
    EXPECT_EQ(umbrix::adaptive::filterRadius(400, 2.0f), 18.0f);

    QBPreprocessor pre;
    EXPECT_EQ(QBPictureRatio(nullptr), 1.0f);
    EXPECT_EQ(QBPictureRatio(&pre), 1.0f);  // zero sizes
    auto img = QBImage::createWithSize(4, 4);
    loadContext(pre, img, 6000, 1500);
    EXPECT_EQ(QBPictureRatio(&pre), 4.0f);
}

// The same scene at full and at half size, each with the context of the
// whole picture: the half-size result matches the full-size one scaled down,
// much better than a half-size run that smooths over twice the scene.
TEST(AdaptiveToneEffects, HalfSizePreviewMatchesFullSize) {
    const int w = 800, h = 200;
    auto full = makeImage(w, h, scene);
    auto half = QBImage::createWithSize(w / 2, h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            for (int l = 0; l < 4; ++l) {
                auto at = [&](int xx, int yy) { return full->data()[(std::size_t(yy) * w + xx) * 4 + l]; };
                half->data()[(std::size_t(y) * (w / 2) + x) * 4 + l] =
                    0.25f * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
            }
    auto meanDifference = [&](const std::vector<float>& big, const std::vector<float>& small) {
        double sum = 0;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                for (int l = 1; l < 4; ++l) {
                    auto at = [&](int xx, int yy) { return double(big[(std::size_t(yy) * w + xx) * 4 + l]); };
                    const double down = 0.25 * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                                at(2 * x + 1, 2 * y + 1));
                    sum += std::fabs(down - small[(std::size_t(y) * (w / 2) + x) * 4 + l]);
                }
        return sum / double(w / 2 * h / 2 * 3);
    };
    for (const char* name : kBoth) {
        SCOPED_TRACE(name);
        auto e = makeEffect(name, 80);
        const auto bigResult = render(*e, *full, w, w);
        const auto preview = render(*e, *half, w / 2, w / 2);      // 9 px
        const auto tooWide = render(*e, *half, w, w / 2);          // 18 px at half scale
        const double good = meanDifference(bigResult, preview);
        const double bad = meanDifference(bigResult, tooWide);
        EXPECT_LT(good, 0.004);
        EXPECT_LT(good * 2.0, bad);
    }
}

// At 0 both effects leave every lane as it is apart from the clamp to 0..1,
// and alpha untouched.
TEST(AdaptiveToneEffects, ZeroIsIdentityApartFromClamp) {
    auto img = makeImage(37, 23, [](int x, int y, int lane, int, int) {
        if (lane == 0) return 0.25f;
        return -0.3f + 1.7f * float((x * 7 + y * 13 + lane * 5) % 31) / 30.0f;
    });
    for (const char* name : kBoth) {
        SCOPED_TRACE(name);
        auto e = makeEffect(name, 0);
        const auto out = render(*e, *img);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float in = img->data()[i];
            if (i % 4 == 0)
                ASSERT_EQ(out[i], in);
            else
                ASSERT_NEAR(out[i], std::clamp(in, 0.0f, 1.0f), 1e-6f) << i;
        }
    }
}

// Adaptive +100: k = 0.35, an area whose base is 0.25 is multiplied by
// 0.25^0.5125 / 0.25, about 1.97.
TEST(AdaptiveToneEffects, AdaptiveFullStrengthOnQuarterGrey) {
    auto img = makeImage(64, 48, [](int, int, int lane, int, int) { return lane == 0 ? 1.0f : 0.25f; });
    auto e = makeEffect(QBDynBrightnessEffect::kClassName, 100);
    const auto out = render(*e, *img);
    const float expected = std::pow(0.25f, 0.5125f) / 0.25f;
    EXPECT_NEAR(expected, 1.97f, 0.01f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 != 0) {
            ASSERT_NEAR(out[i] / 0.25f, expected, 1e-3f) << i;
        }
    }
}

// A pixel whose luma is zero (black; white on the inverted picture) has no
// gain: it passes unchanged through both effects and both signs.
TEST(AdaptiveToneEffects, ZeroLumaPassesUnchanged) {
    for (const char* name : kBoth) {
        for (float value : {100.0f, 40.0f, -40.0f, -100.0f}) {
            SCOPED_TRACE(::testing::Message() << name << " " << value);
            const float dark = value > 0 ? 0.0f : 1.0f;  // zero luma on the working picture
            auto img = makeImage(40, 30, [](int x, int y, int lane, int, int) {
                return lane == 0 ? 1.0f : 0.2f + 0.6f * float((x + y) % 5) / 4.0f;
            });
            for (int y = 10; y < 20; ++y)
                for (int x = 0; x < 12; ++x)
                    for (int l = 1; l < 4; ++l) img->data()[(std::size_t(y) * 40 + x) * 4 + l] = dark;
            auto e = makeEffect(name, value);
            const auto out = render(*e, *img);
            for (int y = 10; y < 20; ++y)
                for (int x = 0; x < 12; ++x)
                    for (int l = 1; l < 4; ++l) ASSERT_EQ(out[(std::size_t(y) * 40 + x) * 4 + l], dark);
            // The rest of the picture did change.
            EXPECT_NE(out[(std::size_t(2) * 40 + 28) * 4 + 1], img->data()[(std::size_t(2) * 40 + 28) * 4 + 1]);
        }
    }
}

// Adaptive below 0 darkens through the inverted picture and scales only its
// luma: the chroma (Cb, Cr) of the inverted colours stays.
TEST(AdaptiveToneEffects, NegativeAdaptiveKeepsChroma) {
    auto img = makeImage(50, 40, [](int x, int y, int lane, int w, int h) {
        const float v[4] = {1.0f, 0.55f + 0.1f * float(x) / float(w), 0.45f, 0.5f + 0.1f * float(y) / float(h)};
        return v[lane];
    });
    auto e = makeEffect(QBDynBrightnessEffect::kClassName, -100);
    const auto out = render(*e, *img);
    double meanIn = 0, meanOut = 0;
    for (std::size_t p = 0; p < out.size(); p += 4) {
        float ci[3], co[3];
        for (int l = 0; l < 3; ++l) {
            ci[l] = 1.0f - img->data()[p + 1 + l];
            co[l] = 1.0f - out[p + 1 + l];
            meanIn += img->data()[p + 1 + l];
            meanOut += out[p + 1 + l];
        }
        auto cb = [](const float* c) { return -0.1687f * c[0] - 0.3313f * c[1] + 0.5f * c[2]; };
        auto cr = [](const float* c) { return 0.5f * c[0] - 0.4187f * c[1] - 0.0813f * c[2]; };
        ASSERT_NEAR(cb(co), cb(ci), 1e-4f) << p;
        ASSERT_NEAR(cr(co), cr(ci), 1e-4f) << p;
    }
    EXPECT_LT(meanOut, meanIn - 0.01 * double(out.size()) * 0.75);  // darker
}

// Smart contrast pulls the two sides of a soft step apart (+) or together (-).
TEST(AdaptiveToneEffects, SmartContrastChangesLocalContrast) {
    auto img = makeImage(120, 20, [](int x, int, int lane, int w, int) {
        if (lane == 0) return 1.0f;
        return float(x) < float(w) * 0.5f ? 0.35f : 0.6f;
    });
    const std::size_t left = (std::size_t(10) * 120 + 57) * 4 + 2, right = (std::size_t(10) * 120 + 62) * 4 + 2;
    const float before = img->data()[right] - img->data()[left];
    auto up = makeEffect(QBSoftContrastEffect::kClassName, 100);
    auto down = makeEffect(QBSoftContrastEffect::kClassName, -100);
    const auto more = render(*up, *img);
    const auto less = render(*down, *img);
    EXPECT_GT(more[right] - more[left], before + 0.02f);
    EXPECT_LT(less[right] - less[left], before - 0.02f);
}

// Lanes that are not finite are read as 0 (NaN, -inf) or 1 (+inf): the
// result is finite, clamped, and equals that of the picture with those lanes
// replaced, so they do not spread through the smoothing.
TEST(AdaptiveToneEffects, NonFiniteLanesAreReplaced) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto bad = makeImage(60, 40, scene);
    auto clean = bad->copy();
    const struct {
        int x, y, lane;
        float value, replacement;
    } spots[] = {{5, 5, 1, nan, 0.0f}, {30, 20, 2, inf, 1.0f}, {59, 39, 3, -inf, 0.0f}, {0, 39, 1, nan, 0.0f}};
    for (const auto& s : spots) {
        bad->data()[(std::size_t(s.y) * 60 + s.x) * 4 + s.lane] = s.value;
        clean->data()[(std::size_t(s.y) * 60 + s.x) * 4 + s.lane] = s.replacement;
    }
    for (const char* name : kBoth) {
        for (float value : {70.0f, -70.0f}) {
            SCOPED_TRACE(::testing::Message() << name << " " << value);
            auto e = makeEffect(name, value);
            const auto out = render(*e, *bad);
            const auto ref = render(*e, *clean);
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (i % 4 == 0) continue;
                ASSERT_TRUE(out[i] >= 0.0f && out[i] <= 1.0f) << i;
                ASSERT_EQ(out[i], ref[i]) << i;
            }
        }
    }
}

// Negative lanes set the floor; values above 1 are clamped at the end. A
// separate output image gets the same colour lanes as an in-place run, the
// scratch planes return to the context's pool, and the input is not touched.
TEST(AdaptiveToneEffects, SeparateOutputFloorAndPool) {
    auto img = makeImage(45, 33, [](int x, int y, int lane, int w, int h) {
        if (lane == 0) return 1.0f;
        return -0.2f + 1.5f * float(x) / float(w) * (0.5f + 0.5f * float(y) / float(h)) + 0.1f * float(lane);
    });
    for (const char* name : kBoth) {
        SCOPED_TRACE(name);
        auto e = makeEffect(name, 55);
        const auto inPlace = render(*e, *img);

        auto input = img->copy();
        auto output = QBImage::createWithSize(45, 33);
        std::fill(output->data(), output->data() + 45 * 33 * 4, 0.75f);
        QBPreprocessor pre;
        loadContext(pre, input, 45, 45);
        e->processImage(input, output, nullptr, &pre);
        EXPECT_EQ(pixels(*input), pixels(*img));
        const auto out = pixels(*output);
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 0) {
                ASSERT_EQ(out[i], 0.75f);  // alpha not written
            } else {
                ASSERT_EQ(out[i], inPlace[i]) << i;
                ASSERT_TRUE(out[i] >= 0.0f && out[i] <= 1.0f);
            }
        }
        EXPECT_EQ(pre.recycledImageCount(), 1u);
    }
}
