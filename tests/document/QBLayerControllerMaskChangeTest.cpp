// A preview after a change of the active layer's mask composites again only
// where the mask changed: it must show exactly the pixels a whole render
// shows, and the rectangle it reports must hold every pixel that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

#include "LayerStackTestFixture.h"

namespace {

using umbrix::test::samePixels;
using Image = std::shared_ptr<QBImage>;

// Wider than one span of the compositing loops (256 pixels), so a dab's
// rectangle leaves columns on both sides.
constexpr std::size_t kW = 700, kH = 90;

Image picture() {
    auto img = QBImage::createWithSize(kW, kH);
    float* p = img->data();
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x, p += 4) {
            // Both run from 0 to just below 1, so two of the lanes are plain ramps, one across the
            // columns and one down the rows.
            const float fx = float(x) / float(kW), fy = float(y) / float(kH);
            p[0] = 1;
            p[1] = 0.1f + 0.8f * fx;
            p[2] = 0.2f + 0.6f * fy;
            // The last term repeats a pattern of five steps from 0 to 0.2, so neighbouring pixels
            // differ and a composite shifted by one pixel shows. At x = 2, y = 0 it is 14 % 5 = 4,
            // giving 0.9 + 0.2 = 1.1, so the lane also goes above 1.
            p[3] = 0.9f - 0.7f * fx * fy + 0.05f * float((x * 7 + y * 3) % 5);
        }
    return img;
}

// Every pixel in which a and b differ lies inside `r` (pixels, rows from the top).
bool differencesInside(const Image& a, const Image& b, const umbrix::Rect& r, std::size_t* differing) {
    *differing = 0;
    // The loops take their bounds from a, so both images must have the same size.
    bool inside = true;
    for (std::size_t y = 0; y < a->imageHeight(); ++y)
        for (std::size_t x = 0; x < a->imageWidth(); ++x) {
            const std::size_t at = (y * a->imageWidth() + x) * 4;
            if (std::memcmp(a->data() + at, b->data() + at, 16) == 0) continue;
            // Counted before the position is tested, so the number covers differences outside the
            // rectangle too, and a caller can tell "all inside" from "nothing differed".
            ++*differing;
            // The far edges are exclusive: a rectangle from 10 to 20 holds the columns 10 to 19.
            if (double(x) < r.minX() || double(x) >= r.maxX() || double(y) < r.minY() || double(y) >= r.maxY())
                inside = false;
        }
    return inside;
}

class QBLayerControllerMaskChangeTest : public umbrix::test::LayerStackTest {
protected:
    // A preview, with whatever it queued run too.
    std::pair<Image, Image> preview(QBLayerController& c) {
        // The base class has to be named, because the plain name would find this method again and
        // recurse without end.
        auto result = LayerStackTest::preview(c);
        settle();
        return result;
    }
    // The same state rendered whole: every layer starts afresh.
    std::pair<Image, Image> wholePreview(QBLayerController& c) {
        // The caches are dropped on the processing queue, and sync waits for it, so the preview
        // that follows cannot still adopt a kept image.
        umbrix::imageProcessingQueue().sync([&] {
            for (const QBLayerRef& layer : c.layers()) layer->resetCache();
        });
        return preview(c);
    }
    // One stroke through (x, y) points relative to the picture, y up.
    void stroke(QBMask& mask, const std::vector<umbrix::Point>& points, double radius, bool erase = false) {
        // The mode is set before the first dab because it decides how the dabs act. The grouping
        // around the loop joins them into one stroke, and settling at the end lets the layer learn
        // of it before the next preview.
        mask.setEraseMode(erase);
        mask.beginGrouping();
        for (const umbrix::Point& p : points) mask.updateAtRelativePointWithRadius(p, radius, 0.8);
        mask.endGrouping();
        settle();
    }
};

TEST_F(QBLayerControllerMaskChangeTest, APartialCompositeShowsWhatAWholeRenderShows) {
    // The cases fill these fields by position and leave the rest at their defaults, so a new field
    // belongs at the end; placed in between, it would shift the flags of the existing rows.
    struct Case {
        const char* what;
        std::size_t layers = 2;
        std::size_t active = 1;
        std::vector<umbrix::Point> points;
        bool erase = false;
        bool clipping = false;
        bool showMask = false;
        bool rotated = false;
        bool halfSize = false;
        bool undoIt = false;
        bool partial = true;  // composited in part
        bool wide = false;    // the reported rectangle may be the whole picture
    } cases[] = {
        {"a dab inside", 2, 1, {{0.5, 0.5}}},
        {"a dab over the left edge", 2, 1, {{0.0, 0.4}}},
        {"a dab over the bottom right corner", 2, 1, {{0.99, 0.02}}},
        {"a stroke of several dabs", 2, 1, {{0.2, 0.3}, {0.3, 0.5}, {0.45, 0.6}}},
        {"the middle of three layers", 3, 1, {{0.6, 0.5}}},
        {"the top of three layers", 3, 2, {{0.3, 0.7}}},
        {"erasing where the first stroke painted", 2, 1, {{0.8, 0.75}}, true},
        {"clipping shown", 2, 1, {{0.7, 0.5}}, false, true},
        {"the mask shown", 2, 1, {{0.4, 0.5}}, false, false, true},
        {"a turned crop", 2, 1, {{0.5, 0.5}}, false, false, false, true},
        {"a turned crop, a dab near the edge", 2, 1, {{0.03, 0.5}}, false, false, false, true, false, false, true,
         true},
        {"the region at half size", 2, 1, {{0.35, 0.45}}, false, false, false, false, true},
        {"the stroke undone", 2, 1, {{0.55, 0.5}}, false, false, false, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new controller for every case, so no kept image or count carries over from the one
        // before.
        auto c = QBLayerController::create();
        c->setImage(picture());
        while (c->layerCount() < k.layers) c->addLayerAboveLayer(c->layers().back());
        settle();
        if (k.rotated) {
            // The crop of 640 x 76 at (20, 6) lies inside the 700 x 90 picture; turning it means
            // that a dab's rectangle in the mask is no longer upright in the preview.
            auto crop = QBCropDescription::descriptionForImageSize({double(kW), double(kH)});
            crop->setCropRect({20, 6, 640, 76});
            crop->setRotation(0.07);
            c->setCropDescription(crop, false);
            settle();
        }
        // Read after the crop is set, as the region below has to cover the image the layers really
        // work on, not the uncropped picture.
        const Image source = c->sourceImage();
        const double w = double(source->imageWidth()), h = double(source->imageHeight());
        const double s = k.halfSize ? 0.5 : 1.0;
        // At half size an uncropped 700 x 90 picture becomes 350 x 45; floor keeps the numbers
        // whole for odd sizes.
        c->setProcessRect({0, 0, w, h}, {std::floor(w * s), std::floor(h * s)});
        // Layers get 40 and -50 in turn, so every layer differs from the one below it and a change
        // of the mask shows in the pixels.
        const auto list = c->layers();
        for (std::size_t i = 0; i < list.size(); ++i)
            set(list[i], "QBExposureEffect_Exposure", i % 2 ? -50.0f : 40.0f);
        c->setShowHighlightsClipping(k.clipping);
        c->setShowShadowsClipping(k.clipping);
        c->setShowMask(k.showMask);
        const QBLayerRef active = list[k.active];
        QBLayerCoordinator::activateLayer(active);
        settle();
        const std::shared_ptr<QBMask> mask = active->mask();
        ASSERT_TRUE(mask);
        preview(*c);
        // A first stroke empties the whole mask (a change of every byte).
        stroke(*mask, {{0.8, 0.8}}, 0.2);
        // The baseline comes after the first stroke, so the stroke of the case is the one
        // difference between before and after.
        const auto before = preview(*c);

        // Read after the baseline preview, so partial composites made while setting up do not
        // count.
        const std::uint64_t parts = active->partialCompositeCount();
        stroke(*mask, k.points, 0.15, k.erase);
        if (k.undoIt) {
            preview(*c);
            // The stroke has been rendered by now, so the undo is measured separately and must add
            // exactly one more partial composite.
            const std::uint64_t undone = active->partialCompositeCount();
            undo.undo();
            settle();
            const auto back = preview(*c);
            EXPECT_EQ(active->partialCompositeCount(), undone + 1);
            // Undoing brings back the baseline bit for bit, although the picture was composited in
            // parts twice on the way.
            EXPECT_TRUE(samePixels(back.first, before.first));
        }
        const auto after = preview(*c);
        EXPECT_EQ(active->partialCompositeCount() > parts, k.partial);
        ASSERT_TRUE(after.first && after.second && before.first);
        // Fails when a stroke left the picture as it was, since the later comparisons would then
        // prove nothing. The undone case is exempt, as its picture is meant to match.
        EXPECT_FALSE(samePixels(after.first, before.first) && !k.undoIt);

        // What the canvas is told: every changed pixel inside the rectangle.
        const std::optional<umbrix::Rect> change = c->previewChangeBetween(before.first, after.first);
        // With the mask shown no rectangle is reported, although the picture was still composited
        // in part.
        EXPECT_EQ(change.has_value(), !k.showMask);
        if (change) {
            std::size_t differing = 0;
            EXPECT_TRUE(differencesInside(before.first, after.first, *change, &differing));
            // The undone case has 0 differing pixels and passes as 0 + 1; any other case needs at
            // least one. Unless the case is marked wide, the rectangle must also stay under 70 %
            // of the picture, for 700 x 90 below 44100 pixels, so reporting everything does not
            // pass.
            EXPECT_GT(differing + std::size_t(k.undoIt), 0u);
            if (!k.wide)
                EXPECT_LT(change->width() * change->height(),
                          double(after.first->imageWidth()) * double(after.first->imageHeight()) * 0.7);
        }

        // Comes last because it empties the caches of all layers, after which the counts and kept
        // images above could no longer be compared.
        const auto whole = wholePreview(*c);
        EXPECT_TRUE(samePixels(after.first, whole.first));
        EXPECT_TRUE(samePixels(after.second, whole.second));
    }
}

TEST_F(QBLayerControllerMaskChangeTest, AnythingElseThanTheMaskRendersWhole) {
    const std::vector<std::pair<const char*, std::function<void(QBLayerController&, const QBLayerRef&)>>> changes = {
        {"the opacity", [](QBLayerController&, const QBLayerRef& l) { l->setOpacity(60, false); }},
        {"a parameter of the layer",
         [](QBLayerController&, const QBLayerRef& l) { set(l, "QBExposureEffect_Exposure", 10.0f); }},
        {"a parameter below", [](QBLayerController& c, const QBLayerRef&) {
             set(c.layers().front(), "QBExposureEffect_Exposure", -20.0f);
         }},
        {"the blend mode", [](QBLayerController&, const QBLayerRef& l) { l->setBlendMode(3, false); }},
        {"the mask inverted", [](QBLayerController&, const QBLayerRef& l) { l->mask()->invert(); }},
        {"the region", [](QBLayerController& c, const QBLayerRef&) {
             // The left half at full scale, 350 x 90 pixels, so the new picture has another size
             // than the one before.
             c.setProcessRect({0, 0, double(kW) / 2, double(kH)}, {double(kW) / 2, double(kH)});
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        auto c = QBLayerController::create();
        c->setImage(picture());
        c->addLayerAboveLayer(c->layers().back());
        settle();
        c->setProcessRect({0, 0, double(kW), double(kH)}, {double(kW), double(kH)});
        const QBLayerRef active = c->layers().back();
        QBLayerCoordinator::activateLayer(active);
        settle();
        stroke(*active->mask(), {{0.8, 0.8}}, 0.2);
        const auto before = preview(*c);
        const std::uint64_t parts = active->partialCompositeCount();
        // The mask changes as well, so a partial composite would be tempting; the second change
        // has to rule it out.
        stroke(*active->mask(), {{0.4, 0.5}}, 0.1);
        change(*c, active);
        settle();
        const auto after = preview(*c);
        EXPECT_EQ(active->partialCompositeCount(), parts);
        // No rectangle means that the caller has to treat the whole picture as changed.
        EXPECT_FALSE(c->previewChangeBetween(before.first, after.first));
        EXPECT_TRUE(samePixels(after.first, wholePreview(*c).first));
    }
}

TEST(QBMaskJournal, RectanglesOfDabsAndNoneForWholeChanges) {
    // This test has no fixture, so it installs a main queue of its own before the mask is created.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    auto mask = QBMask::create({200, 100});
    ASSERT_TRUE(mask);
    mask->runNoUndoBlock([&] {
        const std::uint64_t start = mask->changeSerial();
        // An empty rectangle says that nothing changed since that serial; no value at all, as
        // after the inversion below, says that the area is not known.
        EXPECT_EQ(mask->changedRectSince(start), QBMask::DirtyRect{});
        // Each a dab of its own, not a drag from the last one.
        const auto dab = [&](umbrix::Point p, double r) {
            mask->setLastPoint({});
            mask->updateAtRelativePointWithRadius(p, r, 1.0);
        };
        // On a mask 200 wide this dab is centred at column 50 and the next at column 150, so the
        // two lie on either side of column 100.
        dab({0.25, 0.5}, 0.05);
        const std::uint64_t afterOne = mask->changeSerial();
        const auto one = mask->changedRectSince(start);
        ASSERT_TRUE(one);
        EXPECT_FALSE(one->isEmpty());
        EXPECT_LE(one->maxX, 100);
        dab({0.75, 0.5}, 0.05);
        // Asked from the start, the answer joins both dabs: the left edge stays where the first
        // put it and the right edge moves past 100.
        const auto two = mask->changedRectSince(start);
        ASSERT_TRUE(two);
        EXPECT_EQ(two->minX, one->minX);
        EXPECT_GT(two->maxX, 100);
        // Asked from the serial between them, the answer leaves the first dab out and starts at
        // column 100 or later.
        const auto second = mask->changedRectSince(afterOne);
        ASSERT_TRUE(second);
        EXPECT_GE(second->minX, 100);
        mask->invert();
        EXPECT_FALSE(mask->changedRectSince(afterOne));
        // A serial taken after the inversion is a usable start again, so a whole change does not
        // block later partial answers.
        const std::uint64_t inverted = mask->changeSerial();
        EXPECT_EQ(mask->changedRectSince(inverted), QBMask::DirtyRect{});
        // More dabs than the journal keeps: the oldest start is forgotten.
        for (int i = 0; i < 70; ++i) dab({0.5, 0.5}, 0.01);
        EXPECT_FALSE(mask->changedRectSince(inverted));
        // The last three changes are still kept, so a recent start gets its rectangle even after
        // the oldest entries are gone.
        EXPECT_TRUE(mask->changedRectSince(mask->changeSerial() - 3));
    });
}

}  // namespace
