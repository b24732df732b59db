#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "effects/model/QBEffectRegistry.h"
#include "effects/tone/QBHighlightsEffect.h"
#include "effects/tone/QBMidtonesEffect.h"
#include "effects/tone/QBShadowsEffect.h"
#include "effects/tone/ToneMath.h"
#include "effects/tone/ToneTestSupport.h"
#include "imaging/QBPreprocessor.h"

using tonetest::cutOut;
using tonetest::halfSize;
using tonetest::makeFlat;
using tonetest::makePicture;
using tonetest::pixels;

namespace {

struct MapCase {
    const char* className;
    std::string identifier;
};

const std::vector<MapCase>& mapEffects() {
    static const std::vector<MapCase> list{{"QBShadowsEffect", QBShadowsEffect::shadowsIdentifier()},
                                           {"QBMidtonesEffect", QBMidtonesEffect::midtonesIdentifier()},
                                           {"QBHighlightsEffect", QBHighlightsEffect::highlightsIdentifier()}};
    return list;
}

QBEffectRef makeEffect(const MapCase& c, float value) {
    QBEffectRef e = QBEffectRegistry::shared().makeEffect(c.className);
    e->parameterWithIdentifier(c.identifier)->setValue(value);
    return e;
}

// Renders a copy of `input` in place with the context placing it at `crop`
// of a picture of `original`, with an optional thumbnail.
std::vector<float> render(QBEffect& effect, const QBImage& input, umbrix::Size original, umbrix::Rect crop,
                          const std::shared_ptr<QBImage>& thumbnail) {
    auto img = input.copy();
    QBPreprocessor pre;
    pre.setImage(img, nullptr, original, crop, CamDataDefault());
    effect.processImage(img, img, thumbnail, &pre);
    return pixels(*img);
}

std::vector<float> renderWhole(QBEffect& effect, const QBImage& input,
                               const std::shared_ptr<QBImage>& thumbnail = nullptr) {
    const double w = double(input.imageWidth()), h = double(input.imageHeight());
    return render(effect, input, umbrix::Size{w, h}, umbrix::Rect(0, 0, w, h), thumbnail);
}

TEST(ToneMapEffects, SliderZeroChangesNothingButTheClamp) {
    auto pic = makePicture(60, 40);
    pic->data()[1] = 1.3f;  // out of range lanes
    pic->data()[6] = -0.2f;
    const auto before = pixels(*pic);
    for (const MapCase& c : mapEffects()) {
        SCOPED_TRACE(c.className);
        auto effect = makeEffect(c, 0);
        const auto out = renderWhole(*effect, *pic, halfSize(*pic));
        const bool shadows = std::string(c.className) == "QBShadowsEffect";
        for (std::size_t i = 0; i < out.size(); i += 4) {
            // Shadows writes A = 1; the other two leave A alone.
            EXPECT_EQ(out[i], shadows ? 1.0f : before[i]);
            if (shadows && (i == 0 || i == 4)) continue;  // luma ratio of the odd pixels, below
            for (std::size_t l = 1; l < 4; ++l) ASSERT_EQ(out[i + l], umbrix::tone::clamp01(before[i + l])) << i;
        }
        if (shadows) {
            // The out-of-range pixels pass through the luma ratio of the
            // lanes with negative values lifted to 0, then the clamp.
            EXPECT_EQ(out[1], 1.0f);
            EXPECT_GE(out[6], 0.0f);
        }
    }
}

TEST(ToneMapEffects, RegionRenderAgreesWithTheFullRender) {
    const int W = 240, H = 160;
    const auto picture = makePicture(W, H);
    const auto thumbnail = halfSize(*picture);
    const umbrix::Size original{double(W), double(H)};
    struct Region {
        int x, y, w, h;
    };
    for (const MapCase& c : mapEffects())
        for (float value : {-100.0f, 45.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << c.className << " " << value);
            auto effect = makeEffect(c, value);
            const auto full = render(*effect, *picture, original, umbrix::Rect(0, 0, W, H), thumbnail);
            EXPECT_NE(full, pixels(*picture));
            for (const Region r : {Region{40, 30, 120, 80}, Region{0, 0, 90, 50}, Region{150, 100, 90, 60}}) {
                const auto region = cutOut(*picture, r.x, r.y, r.w, r.h);
                const auto out = render(*effect, *region, original, umbrix::Rect(r.x, r.y, r.w, r.h), thumbnail);
                const int top = H - (r.y + r.h);
                for (int y = 0; y < r.h; ++y)
                    for (int x = 0; x < r.w * 4; ++x)
                        ASSERT_EQ(out[std::size_t(y) * r.w * 4 + x],
                                  full[(std::size_t(top + y) * W + r.x) * 4 + x])
                            << "region " << r.x << "," << r.y << " at " << x / 4 << "," << y;
            }
        }
}

TEST(ToneMapEffects, ZoomedOutPreviewReadsTheSameMap) {
    // A half-size preview of the whole picture with the thumbnail: every
    // preview pixel reads the map where the full render's pixel (2x, 2y) does.
    const int W = 200, H = 120;
    const auto picture = makePicture(W, H);
    const auto thumbnail = halfSize(*picture);
    const auto preview = halfSize(*picture);
    for (const MapCase& c : mapEffects()) {
        SCOPED_TRACE(c.className);
        auto effect = makeEffect(c, 80);
        const auto out =
            render(*effect, *preview, umbrix::Size{double(W), double(H)}, umbrix::Rect(0, 0, W, H), thumbnail);
        // The preview input is the thumbnail itself here: the same render as
        // the thumbnail chain's.
        EXPECT_EQ(out, renderWhole(*effect, *preview, thumbnail));
    }
}

TEST(ToneMapEffects, TheThumbnailIsTheMapSource) {
    // A dark picture: highlights leave it alone, whatever the slider...
    const auto dark = makeFlat(50, 30, 1, 0.1f, 0.12f, 0.08f);
    for (float v : {-100.0f, 100.0f}) {
        auto highlights = makeEffect(mapEffects()[2], v);
        EXPECT_EQ(renderWhole(*highlights, *dark), pixels(*dark));
        // ...unless the map comes from a thumbnail that is bright.
        EXPECT_NE(renderWhole(*highlights, *dark, makeFlat(25, 15, 1, 0.95f, 0.95f, 0.95f)), pixels(*dark));
    }
    // In the thumbnail chain the thumbnail is the input itself: the same as
    // no thumbnail at all.
    const auto pic = makePicture(80, 50);
    for (const MapCase& c : mapEffects()) {
        auto effect = makeEffect(c, -70);
        auto self = pic->copy();
        EXPECT_EQ(renderWhole(*effect, *pic, self), renderWhole(*effect, *pic)) << c.className;
    }
}

TEST(ToneMapEffects, ShadowsLiftDarkRegionsAndLeaveBrightOnes) {
    // Left half dark, right half bright: the mean is 0.5, the dark half's map
    // is 0.9 far from the border, the bright half's 0.5.
    const int W = 400, H = 100;
    auto img = makeFlat(W, H, 0.3f, 0.9f, 0.9f, 0.9f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W / 2; ++x)
            for (int l = 1; l < 4; ++l) img->data()[(std::size_t(y) * W + x) * 4 + l] = 0.1f;
    auto lift = makeEffect(mapEffects()[0], 100);
    const auto out = renderWhole(*lift, *img);
    float expected[4];
    const float in[4] = {0.3f, 0.1f, 0.1f, 0.1f};
    umbrix::tone::shadowsPixel(in, expected, 0.9f, 0.75f, 2.8125f);
    EXPECT_GT(expected[1], 0.2f);
    const std::size_t darkPixel = (std::size_t(50) * W + 10) * 4, brightPixel = (std::size_t(50) * W + 390) * 4;
    EXPECT_NEAR(out[darkPixel + 1], expected[1], 1e-4f);
    EXPECT_EQ(out[darkPixel], 1.0f);
    EXPECT_NEAR(out[brightPixel + 1], 0.9f, 1e-5f);

    // Deepen: the dark half gets darker (power 1.63 at map 0.9), the bright one stays.
    auto deepen = makeEffect(mapEffects()[0], -100);
    const auto dOut = renderWhole(*deepen, *img);
    umbrix::tone::shadowsPixel(in, expected, 0.9f, -0.75f, 2.8125f);
    EXPECT_LT(expected[1], 0.05f);
    EXPECT_NEAR(dOut[darkPixel + 1], expected[1], 1e-4f);
    EXPECT_NEAR(dOut[brightPixel + 1], 0.9f, 1e-5f);
}

TEST(ToneMapEffects, MidtonesActOnMidGrayAndAreAsymmetric) {
    const auto gray = makeFlat(64, 32, 1, 0.5f, 0.5f, 0.5f);
    auto up = makeEffect(mapEffects()[1], 100);
    auto down = makeEffect(mapEffects()[1], -100);
    const float brighter = renderWhole(*up, *gray)[1];
    const float darker = renderWhole(*down, *gray)[1];
    // Map 1 everywhere: strength 0.35 up (a = 0.7), 0.4375 down (a = 0.875).
    EXPECT_NEAR(brighter, umbrix::tone::rangeBrightenLane(0.5f, 0.7f), 1e-5f);
    EXPECT_NEAR(darker, umbrix::tone::rangeDarkenLane(0.5f, 0.875f), 1e-5f);
    EXPECT_GT(brighter, 0.5f);
    EXPECT_LT(darker, 0.5f);
}

TEST(ToneMapEffects, ShadowsMeanIsTheSameOnEveryRun) {
    const auto pic = makePicture(333, 211);
    float serial = 0;
    tbb::task_arena one(1);
    one.execute([&] { serial = QBShadowsEffect::meanLuma(pic->data(), 333, 211); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QBShadowsEffect::meanLuma(pic->data(), 333, 211), serial);

    auto effect = makeEffect(mapEffects()[0], 65);
    std::vector<float> first;
    one.execute([&] { first = renderWhole(*effect, *pic); });
    EXPECT_EQ(renderWhole(*effect, *pic), first);
}

TEST(ToneMapEffects, OddSizesAndContextsStayInsideTheirBuffers) {
    // One pixel wide or high, a crop beyond the picture, no context, a
    // context without an original size: no fault, every value in 0..1.
    for (const MapCase& c : mapEffects())
        for (float v : {-100.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << c.className << " " << v);
            auto effect = makeEffect(c, v);
            const auto column = makePicture(1, 37);
            const auto row = makePicture(41, 1);
            const auto dot = makePicture(1, 1);
            std::vector<std::vector<float>> outs;
            outs.push_back(renderWhole(*effect, *column));
            outs.push_back(renderWhole(*effect, *row, makePicture(1, 1)));
            outs.push_back(renderWhole(*effect, *dot));
            outs.push_back(render(*effect, *row, umbrix::Size{100, 100}, umbrix::Rect(90, 95, 400, 300),
                                  makePicture(10, 10)));
            outs.push_back(render(*effect, *column, umbrix::Size{0, 0}, umbrix::Rect(0, 0, 0, 0), nullptr));
            outs.push_back(render(*effect, *column, umbrix::Size{NAN, 5}, umbrix::Rect(-1e300, 0, 1e300, 5), row));
            auto img = column->copy();
            effect->processImage(img, img, nullptr, nullptr);
            outs.push_back(pixels(*img));
            for (const auto& o : outs)
                for (std::size_t i = 0; i < o.size(); i += 4)
                    for (std::size_t l = 1; l < 4; ++l) {
                        ASSERT_GE(o[i + l], 0.0f);
                        ASSERT_LE(o[i + l], 1.0f);
                    }
        }
}

TEST(ToneMapEffects, ScratchPlanesComeFromAndReturnToThePool) {
    const auto pic = makePicture(120, 80);
    auto img = pic->copy();
    QBPreprocessor pre;
    pre.setImage(img, nullptr, umbrix::Size{120, 80}, umbrix::Rect(0, 0, 120, 80), CamDataDefault());
    auto effect = makeEffect(mapEffects()[1], 50);
    effect->processImage(img, img, nullptr, &pre);
    EXPECT_EQ(pre.recycledImageCount(), 1u);  // the map's image went back
    auto again = pic->copy();
    effect->processImage(again, again, nullptr, &pre);
    EXPECT_EQ(pre.recycledImageCount(), 1u);  // and was taken again
    EXPECT_EQ(pixels(*again), pixels(*img));
}

}  // namespace
