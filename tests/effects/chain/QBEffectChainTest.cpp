/*
 * Runs whole chains on small images and checks group order, lookups, the gray default rendering
 * and the rule for which groups run. For the last of these, RecordingGroup supplies
 * RecordingEffect objects, and each of them notes what the runner hands it in one Seen record. The
 * record belongs to the test and is reached through raw pointers, so it has to outlive the chain.
 * The images come from a fixed generator, so a failure repeats exactly.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/chain/QBChainRunner.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/colorfilter/QBColorFilterGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/QBSaturationFilter.h"

namespace {

// Deterministic colours, with some lanes at and slightly beyond the ends.
std::shared_ptr<QBImage> randomImage(std::size_t w, std::size_t h, uint32_t seed) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    uint32_t s = seed;
    for (std::size_t i = 0; i < w * h * 4; ++i) {
        // The unsigned product wraps modulo 2^32, which is well defined. Dropping the low 8 bits
        // leaves 24, as many as a float holds exactly, so each lane starts from 0 up to but not
        // including 1.
        s = s * 1664525u + 1013904223u;
        p[i] = float(s >> 8) / float(1u << 24);
    }
    // Pixel 0 becomes white, pixel 1 black and pixel 2 pure red, while their alpha stays random.
    // Lane 11 is written, so the image needs at least three pixels.
    p[1] = p[2] = p[3] = 1.0f;
    p[5] = p[6] = p[7] = 0.0f;
    p[9] = 1.0f;
    p[10] = p[11] = 0.0f;
    return img;
}

// Records what the chain hands its effects.
struct Seen {
    std::vector<std::string> calls;
    // Both flags start true and are combined with && on each call, so one bad call turns them
    // false for good. They also stay true when no call comes, which is why the test checks `calls`
    // as well. The fields below keep only the last call's values.
    bool inPlace = true, noThumbnail = true;
    umbrix::Rect crop;
    umbrix::Size originalSize;
    std::shared_ptr<QBImage> blend;
};

class RecordingEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "ChainTestRecordingEffect";
    RecordingEffect(Seen* seen, std::string name, bool refuseBypass) : _seen(seen), _name(std::move(name)), _refuse(refuseBypass) {}
    std::string archiveClassName() const override { return kClassName; }
    // Answering false here refuses the bypass, and that is what forces a group to run although
    // none of its values has changed.
    bool bypassOnDefaultParametersForCamData(const CamData&) override { return !_refuse; }
    void processImage(const std::shared_ptr<QBImage>& in, const std::shared_ptr<QBImage>& out,
                      const std::shared_ptr<QBImage>& thumb, QBPreprocessor* pre) override {
        _seen->calls.push_back(_name);
        _seen->inPlace = _seen->inPlace && in == out;
        _seen->noThumbnail = _seen->noThumbnail && !thumb;
        _seen->crop = pre->cropRect();
        _seen->originalSize = pre->originalSize();
        _seen->blend = pre->blendImage();
        // The trace goes into the first colour lane of pixel 0 and adds up: when effects work on
        // the same image one after another, the lane grows by 1 per call.
        out->data()[1] += 1.0f;  // leave a trace
    }

private:
    Seen* _seen;
    std::string _name;
    bool _refuse;
};

class RecordingGroup : public QBGroup {
public:
    RecordingGroup(Seen* seen, std::string name, bool refuseBypass) : _seen(seen), _name(std::move(name)), _refuse(refuseBypass) {}
    std::string archiveClassName() const override { return "ChainTestRecordingGroup"; }
    std::string name() const override { return _name; }
    // Only the first effect can refuse the bypass; the second always accepts it. If both are
    // called, the choice was made for the whole group and not for each effect.
    std::vector<QBEffectRef> defaultEffects() const override {
        return {std::make_shared<RecordingEffect>(_seen, _name + ".1", _refuse),
                std::make_shared<RecordingEffect>(_seen, _name + ".2", false)};
    }

private:
    Seen* _seen;
    std::string _name;
    bool _refuse;
};

}  // namespace

TEST(QBEffectChain, DefaultChainFollowsTheLayerOrderAndSkipsMissingGroups) {
    const auto& names = QBEffectChain::defaultGroupClassNames();
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names.front(), "QBWhiteBalanceGroup");
    EXPECT_EQ(names[3], "QBColorFilterGroup");
    EXPECT_EQ(names.back(), "QBFinalGroup");

    auto chain = QBEffectChain::defaultChain();
    const auto registered = QBEffectRegistry::shared().groupNames();
    std::vector<std::string> expected;
    // The walk follows the layer order and uses the registry only as a filter, so the order in
    // which groups were registered has no influence on the expected list.
    for (const auto& n : names)
        if (std::find(registered.begin(), registered.end(), n) != registered.end()) expected.push_back(n);
    std::vector<std::string> got;
    for (const auto& g : chain->groups()) {
        got.push_back(g->identifier());
        EXPECT_EQ(g->parent(), chain.get());
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(chain->groupWithIdentifier("QBColorFilterGroup"));
    EXPECT_FALSE(chain->groupWithIdentifier("NoSuchGroup"));
    EXPECT_TRUE(chain->parameterWithIdentifier("QBChannelsEffect_Red"));
    EXPECT_FALSE(chain->parameterWithIdentifier("QBChannelsEffect_Nothing"));
    EXPECT_FALSE(chain->parameterWithIdentifier(""));
    EXPECT_TRUE(chain->useOriginalSource());
}

// At defaults a colour picture comes out as its plain gray conversion, the
// same as OpenCV's float conversion with the same weights.
TEST(QBEffectChain, DefaultsGiveThePlainGrayConversion) {
    auto chain = QBEffectChain::defaultChain();
    const std::size_t w = 61, h = 37;
    auto input = randomImage(w, h, 7);
    // A copy of the pixels, because comparing the input with itself after the render could not
    // show that effects wrote into it.
    const std::vector<float> before(input->data(), input->data() + w * h * 4);
    auto out = chain->processImageNoCache(input);
    ASSERT_TRUE(out);
    ASSERT_NE(out, input);
    EXPECT_EQ(std::vector<float>(input->data(), input->data() + w * h * 4), before) << "input changed";

    // ARGB -> BGR for OpenCV.
    cv::Mat bgr(int(h), int(w), CV_32FC3), gray;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float* p = input->data() + (y * w + x) * 4;
            bgr.at<cv::Vec3f>(int(y), int(x)) = cv::Vec3f(p[3], p[2], p[1]);
        }
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    double worst = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // The gray weights add up to 1, so for lanes within 0..1 only rounding can carry the
            // sum over the end. Clamping takes that step out of the comparison.
            const float expected = std::clamp(gray.at<float>(int(y), int(x)), 0.0f, 1.0f);
            const float* p = out->data() + (y * w + x) * 4;
            // Alpha is left out. The largest error over the picture is collected first, so a wrong
            // conversion gives one failure and not thousands.
            for (int lane = 1; lane < 4; ++lane) worst = std::max(worst, std::fabs(double(p[lane]) - expected));
        }
    EXPECT_LE(worst, 1e-6);
}

TEST(QBEffectChain, MovedSliderChangesTheRendering) {
    auto chain = QBEffectChain::defaultChain();
    auto input = randomImage(16, 16, 3);
    auto plain = chain->processImageNoCache(input);
    chain->parameterWithIdentifier("QBChannelsEffect_Red")->setValue(-100);
    chain->parameterWithIdentifier("QBChannelsEffect_Blue")->setValue(100);
    auto filtered = chain->processImageNoCache(input);
    double diff = 0;
    for (std::size_t i = 0; i < 16 * 16 * 4; ++i) diff += std::fabs(plain->data()[i] - filtered->data()[i]);
    // The sum covers all four lanes but is divided by the number of pixels, so 0.01 is the mean
    // change of a whole pixel and not of a lane.
    EXPECT_GT(diff / (16 * 16), 0.01);
}

TEST(QBEffectChain, RunnerRunsGroupsThatNeedProcessingInPlace) {
    Seen seen;
    auto a = std::make_shared<RecordingGroup>(&seen, "a", true);
    auto b = std::make_shared<RecordingGroup>(&seen, "b", false);  // bypassed, unchanged: skipped
    auto c = std::make_shared<RecordingGroup>(&seen, "c", true);
    QBEffectChain chain({a, b, c}, true);
    c->setEnabled(false);  // refusing the bypass runs it even when off

    auto input = randomImage(5, 3, 11);
    const float first = input->data()[1];
    std::vector<std::string> stages;
    auto out = chain.processImageNoCache(input, [&](QBGroup& g, const QBImage&) { stages.push_back(g.name()); });
    ASSERT_TRUE(out);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"a.1", "a.2", "c.1", "c.2"}));
    EXPECT_EQ(stages, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(seen.inPlace);
    EXPECT_TRUE(seen.noThumbnail);
    EXPECT_EQ(seen.crop, umbrix::Rect(0, 0, 5, 3));
    EXPECT_EQ(seen.originalSize, (umbrix::Size{5, 3}));
    // The grayscale base is made only for the layer-properties group.
    EXPECT_FALSE(seen.blend);
    // randomImage sets this lane to 1, and four calls add 1 each, so the result must be exactly 5.
    // It also shows that the runner does not clamp between groups.
    EXPECT_EQ(out->data()[1], first + 4.0f);
    EXPECT_EQ(input->data()[1], first);

    // A context loaded for a full-size render holds the base of the input.
    QBPreprocessor context;
    QBLoadFullSizeContext(context, input);
    ASSERT_TRUE(context.blendImage());
    std::vector<float> gray(5 * 3 * 4);
    // The base must equal a separate gray conversion of the untouched input exactly, so the
    // comparison allows no tolerance.
    QBSaturationFilter::grayscaleBuffer(input->data(), gray.data(), 5, 3);
    EXPECT_EQ(std::vector<float>(context.blendImage()->data(), context.blendImage()->data() + gray.size()), gray);
}

TEST(QBEffectChain, RunnerWithoutInputAnswersNone) {
    QBPreprocessor context;
    // The missing input is tried at both levels: the bare runner with an empty context and no
    // groups, and a chain given a null image. Both must answer null and not crash.
    EXPECT_EQ(QBProcessGroupsNoCache({}, context, CamDataDefault()), nullptr);
    QBEffectChain chain({}, true);
    EXPECT_EQ(chain.processImageNoCache(nullptr), nullptr);
}

// An upper layer (not from the original source) with the colour filter off
// passes its colour input through.
TEST(QBEffectChain, UpperLayerWithFilterOffKeepsColour) {
    // The group runs even when switched off, because its effect refuses the bypass. It then has to
    // copy the pixels, and alpha is compared along with the colours.
    QBEffectChain chain({std::make_shared<QBColorFilterGroup>()}, false);
    chain.groups()[0]->setEnabled(false);
    auto input = randomImage(9, 4, 5);
    auto out = chain.processImageNoCache(input);
    EXPECT_EQ(std::vector<float>(out->data(), out->data() + 9 * 4 * 4),
              std::vector<float>(input->data(), input->data() + 9 * 4 * 4));
}
