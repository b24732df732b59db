// The layer stack's renders: preview requests and their queue, which layers a
// preview and a full-size render run and what each blends onto, tiles and the
// unedited view, failures, and a stored stack rendering the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBSaturationFilter.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

#include "LayerStackTestFixture.h"

namespace {

using umbrix::test::samePixels;
using Image = std::shared_ptr<QBImage>;

// A colourful picture: hue changes across, brightness down.
Image picture(std::size_t w, std::size_t h, const CamData* cam = nullptr) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            // Lane 0 is fixed at 1 and is not compared by maxDifference(). The colour lanes stay
            // clear of both ends: lane 1 runs from 0.1 to below 0.9, lane 2 from 0.2 to below 0.8,
            // lane 3 from 0.9 down to above 0.2.
            p[0] = 1;
            p[1] = 0.1f + 0.8f * fx;
            p[2] = 0.2f + 0.6f * fy;
            p[3] = 0.9f - 0.7f * fx * fy;
        }
    // The record and the preview mode go together. The tests use a picture with both as the raw
    // case and one with neither as the case that is not raw.
    if (cam) {
        img->setCamData(*cam);
        img->setMode(QBImage::kModePreview);
    }
    return img;
}

// A raw record that changes little (unit multipliers, identity matrices).
CamData rawRecord() {
    CamData c = CamDataDefault();
    c.rgbMax = 65536;
    c.default_temperature = 5200.0f;
    c.default_green = 1.1f;
    return c;
}

// Largest difference of the colour lanes.
float maxDifference(const Image& a, const Image& b) {
    // INFINITY fails a "less than" check but satisfies a "greater than" one, so a "greater than"
    // check proves something only when both images are known to exist and to match in size.
    if (!a || !b || a->imageWidth() != b->imageWidth() || a->imageHeight() != b->imageHeight()) return INFINITY;
    float m = 0;
    const std::size_t n = a->imageWidth() * a->imageHeight();
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 1; k < 4; ++k) m = std::fmax(m, std::fabs(a->data()[4 * i + k] - b->data()[4 * i + k]));
    return m;
}

// Gray means neighbouring colour lanes agree within 1e-5. The image is dereferenced unchecked, so
// callers assert that it exists first.
bool isGray(const Image& a) {
    const std::size_t n = a->imageWidth() * a->imageHeight();
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = a->data() + 4 * i;
        if (std::fabs(p[1] - p[2]) > 1e-5f || std::fabs(p[2] - p[3]) > 1e-5f) return false;
    }
    return true;
}

Image plainGray(const Image& a) {
    // The filter reads and writes the same image here, so it works on a copy and the caller's
    // picture keeps its colours for later comparisons.
    Image g = a->copy();
    QBSaturationFilter::grayscaleImage(*g, *g);
    return g;
}

class QBLayerControllerRenderingTest : public umbrix::test::LayerStackTest {
protected:
    // Notifications collect here in the order they are posted. make() does not empty the list, so
    // a test that builds several stacks and counts notifications has to clear it itself.
    std::vector<umbrix::Notification> generated;
    umbrix::ObserverToken token;

    // A stack of `count` layers over a w x h picture, the visible region the
    // whole working image at its own size, the top layer active.
    std::shared_ptr<QBLayerController> make(std::size_t count, Image img = picture(48, 32)) {
        auto c = QBLayerController::create();
        c->setImage(img);
        while (c->layerCount() < count) c->addLayerAboveLayer(c->layers().back());
        settle();
        // Registered with this controller as the sender, once the layers have been added and have
        // settled. The tests count exact numbers of notifications, so the steps below must not
        // post any of their own.
        token = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBLayerControllerDidGenerateImagesNotification, c.get(),
            [this](const umbrix::Notification& n) { generated.push_back(n); });
        showWhole(*c);
        QBLayerCoordinator::activateLayer(c->layers().back());
        settle();
        return c;
    }
    void showWhole(QBLayerController& c) {
        // The size is read from the controller, not from the picture passed in, because a crop can
        // change the working image. Tests that set a crop call this again afterwards.
        const Image s = c.sourceImage();
        const double w = double(s->imageWidth()), h = double(s->imageHeight());
        c.setProcessRect({0, 0, w, h}, {w, h});
        settle();
    }
    Image fullsize(QBLayerController& c, bool uncropped = false) {
        std::string error;
        Image out = c.getFullsizeOutputImage(uncropped, &error);
        // A failed render is recorded but does not stop the test, so null can be returned. Callers
        // that dereference the result assert it themselves.
        EXPECT_TRUE(out) << error;
        settle();
        return out;
    }
    // Every group off but the layer properties: the layer shows its input
    // composited onto its blend image.
    void passThrough(const QBLayerRef& layer, float opacity) {
        // The group to keep is found by its type. It has to stay on because it does the
        // compositing that the opacity below controls.
        for (const QBGroupRef& g : layer->groups())
            if (!dynamic_cast<QBFinalGroup*>(g.get())) g->setEnabled(false);
        layer->setOpacity(opacity, false);
        settle();
    }
};

TEST_F(QBLayerControllerRenderingTest, ThreeQuickRequestsDropTheFirstUncalledAndAnswerTheOthersInOrder) {
    auto c = make(1);
    std::vector<std::string> answered;
    auto request = [&](std::string name) {
        // The name is captured by value because the callback runs on a later main-loop turn, after
        // request() has returned and its argument is gone.
        c->getOutputImages([&answered, name](Image image, Image thumbnail) {
            EXPECT_TRUE(image);
            EXPECT_TRUE(thumbnail);
            answered.push_back(name);
        });
    };
    // This request is taken up at once, so it counts as being served and not as waiting.
    request("rendering");
    EXPECT_TRUE(c->isServingRequest());
    request("first");
    request("second");
    request("third");
    // Four requests were made: "rendering" is being served, and two can wait. The arrival of
    // "third" pushed out "first", the oldest one waiting, which leaves "second" and "third".
    EXPECT_EQ(c->waitingRequestCount(), 2u);
    // Three answers are not enough to stop on: the controller must also have finished serving, so
    // that a late fourth answer would show up in the list.
    main.runUntil([&] { return answered.size() == 3 && !c->isServingRequest(); }, std::chrono::seconds(60));
    settle();
    EXPECT_EQ(answered, (std::vector<std::string>{"rendering", "second", "third"}));
    // One notification for each answered request; the dropped one posts none.
    ASSERT_EQ(generated.size(), 3u);
    for (const auto& n : generated) {
        EXPECT_TRUE(n.userInfo.object<QBImage>(QBLayerControllerImageKey));
        EXPECT_TRUE(n.userInfo.object<QBImage>(QBLayerControllerThumbnailKey));
    }
}

TEST_F(QBLayerControllerRenderingTest, ThePreviewStopsAtTheActiveLayerAndFullSizeRendersThemAll) {
    auto c = make(3);
    const auto list = c->layers();
    set(list[1], "QBExposureEffect_Exposure", 30);
    set(list[2], "QBExposureEffect_Exposure", -60);
    settle();
    // With layer 1 active, the preview leaves out layer 2 although it is enabled. The full-size
    // render below is taken in this same state, to show that it does not stop at the active layer.
    QBLayerCoordinator::activateLayer(list[1]);
    settle();
    const Image upToOne = preview(*c).first;
    const Image allThree = fullsize(*c);

    QBLayerCoordinator::activateLayer(list[2]);
    settle();
    const Image withTwo = preview(*c).first;
    // Layer 2 stays active but is switched off, so the preview must fall back to exactly what
    // layer 1 gave.
    list[2]->setEnabled(false);
    settle();
    const Image withoutTwo = preview(*c).first;
    const Image fullWithoutTwo = fullsize(*c);

    ASSERT_TRUE(upToOne && withTwo && allThree);
    EXPECT_TRUE(samePixels(upToOne, withoutTwo));
    EXPECT_GT(maxDifference(upToOne, withTwo), 0.01f);
    // The first full-size image was made while layer 1 was active. It can differ from the one
    // without layer 2 only if layer 2 was rendered in it.
    EXPECT_GT(maxDifference(allThree, fullWithoutTwo), 0.01f);
}

TEST_F(QBLayerControllerRenderingTest, WhatEachLayerStartsFromAndBlendsOnto) {
    // The bottom layer is made dark, so its output tells itself apart from
    // the cut image; layer 1 shows its input (opacity 100, composited in
    // gray) or its blend image (opacity 0).
    enum Shows { Below, NotBelow, ColourCut };
    struct Case {
        const char* what;
        bool bottomEnabled;
        bool fromOriginal;
        float opacity;
        // The expected result is given separately for the preview and the full-size render,
        // because they part ways when the bottom layer is off.
        Shows preview, full;
    } cases[] = {
        {"on the original source above 0 starts from the cut image", true, true, 100, NotBelow, NotBelow},
        {"from below starts from the bottom layer's output", true, false, 100, Below, Below},
        {"on the original source blends onto the layer below", true, true, 0, Below, Below},
        {"bottom off: the preview blends onto the colour cut image", false, false, 0, ColourCut, NotBelow},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = make(2);
        const auto list = c->layers();
        set(list[0], "QBExposureEffect_Exposure", -80);
        list[1]->setUseOriginalSource(k.fromOriginal, false);
        passThrough(list[1], k.opacity);
        // With layer 1 off, the next two renders give the bottom layer's output alone, one from
        // each path. They are the references that the later images are compared with.
        list[1]->setEnabled(false);
        settle();
        const Image belowFull = fullsize(*c);
        QBLayerCoordinator::activateLayer(list[0]);
        settle();
        const Image below = preview(*c).first;
        list[1]->setEnabled(true);
        // Set only after the references are made, so they show the darkened bottom layer even in
        // the row that switches it off.
        list[0]->setEnabled(k.bottomEnabled);
        QBLayerCoordinator::activateLayer(list[1]);
        settle();

        const Image p = preview(*c).first;
        const Image f = fullsize(*c);
        ASSERT_TRUE(p && f && below && belowFull);
        // Opacity 0 shows the blend image, and here that is the cut image in colour, so this row
        // is compared with it directly and skips the gray check.
        if (k.preview == ColourCut) {
            EXPECT_LT(maxDifference(p, c->cutImage()), 1e-6f);
        } else {
            EXPECT_TRUE(isGray(p));
            // Comparing the two booleans tests both directions: a row expecting Below needs a
            // difference under 1e-3, and a row expecting NotBelow needs 1e-3 or more. In the third
            // row, opacity 0 shows the bottom layer's output, so both sides are true.
            EXPECT_EQ(maxDifference(p, below) < 1e-3f, k.preview == Below);
        }
        EXPECT_TRUE(isGray(f));
        EXPECT_EQ(maxDifference(f, belowFull) < 1e-3f, k.full == Below);
        if (!k.bottomEnabled) {
            // Full size gives the first enabled layer the grayscale base of
            // the picture; a picture that is not raw is only made gray.
            EXPECT_LT(maxDifference(f, plainGray(c->sourceImage())), 1e-6f);
        }
    }
}

TEST_F(QBLayerControllerRenderingTest, TheBottomLayerBlendsOntoTheGrayOfTheCutAndOnlyRawPicturesAreDeveloped) {
    const CamData raw = rawRecord();
    for (bool isRaw : {false, true}) {
        SCOPED_TRACE(isRaw ? "raw" : "not raw");
        auto c = make(1, picture(48, 32, isRaw ? &raw : nullptr));
        // At opacity 0 the only layer shows nothing but its blend image, so the preview reveals
        // what the bottom layer is composited onto.
        passThrough(c->layers()[0], 0);
        const Image cut = c->cutImage();
        ASSERT_TRUE(cut);
        const Image gray = plainGray(cut);
        const Image p = preview(*c).first;
        // The tile covers the same region at the same size as the preview, so no scaling comes
        // between them.
        const Image tile = c->previewTileForRect({0, 0, 48, 32}, {48, 32}, false);
        const Image view = c->originalCutImage();
        ASSERT_TRUE(p && tile && view);
        EXPECT_TRUE(isGray(p));
        EXPECT_TRUE(isGray(tile));
        EXPECT_TRUE(isGray(view));
        // Developing changes a raw picture's pixels, so its gray must differ from the cut image
        // merely made gray. Otherwise the two must agree.
        if (isRaw) {
            EXPECT_GT(maxDifference(p, gray), 0.01f);
            EXPECT_GT(maxDifference(view, gray), 0.01f);
        } else {
            EXPECT_LT(maxDifference(p, gray), 1e-6f);
            EXPECT_TRUE(samePixels(view, gray));
        }
        // The unedited view has to match the bottom layer's blend image in both cases, so
        // development must be applied to both or to neither.
        EXPECT_LT(maxDifference(view, p), 1e-6f);
        // The colour view is the cut image itself for a picture that is not raw.
        EXPECT_EQ(isRaw, !samePixels(c->originalCutImageGrayscaled(false), cut));
    }
}

TEST_F(QBLayerControllerRenderingTest, NoPreviewWithoutCutImageOrActiveLayerButTheNotificationIsPosted) {
    struct Case {
        const char* what;
        bool emptyRect;
        bool noActiveLayer;
    } cases[] = {{"empty process rectangle", true, false}, {"no active layer", false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Cleared before each stack is built, so that the count of one below belongs to this case
        // alone.
        generated.clear();
        auto c = make(2);
        if (k.emptyRect) c->setProcessRect({}, {});
        if (k.noActiveLayer) QBLayerCoordinator::activateLayer(nullptr);
        settle();
        // The request is still answered, with two null images, so a caller waiting for the
        // callback is not left hanging.
        const auto [image, thumbnail] = preview(*c);
        EXPECT_FALSE(image);
        EXPECT_FALSE(thumbnail);
        settle();
        ASSERT_EQ(generated.size(), 1u);
        // Without images the notification carries no entries at all, so a listener must look the
        // keys up and accept that they are absent.
        EXPECT_TRUE(generated[0].userInfo.empty());
        // A tile takes its own rectangle and size and needs neither a process rectangle nor an
        // active layer. Here a 24 x 16 region is shown at half scale, giving 12 x 8.
        const Image tile = c->previewTileForRect({8, 4, 24, 16}, {12, 8}, false);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->imageWidth(), 12u);
        EXPECT_EQ(tile->imageHeight(), 8u);
        EXPECT_TRUE(isGray(tile));
    }
}

TEST_F(QBLayerControllerRenderingTest, UncroppedOutputLeavesTheLayersCrop) {
    auto c = make(2);
    auto crop = QBCropDescription::descriptionForImageSize({48, 32});
    crop->setCropRect({4, 2, 30, 20});
    crop->setRotation(0.1);
    c->setCropDescription(crop, false);
    // The visible region was set for the picture before the crop, so it is set again for the new
    // working image.
    showWhole(*c);
    const auto before = c->layers()[1]->cropDescription();
    ASSERT_EQ(before, crop);
    const Image whole = fullsize(*c, true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->imageWidth(), 48u);
    EXPECT_EQ(whole->imageHeight(), 32u);
    // The uncropped render must leave each layer with the description it had before, not with none
    // or with a full-frame one.
    for (const auto& layer : c->layers()) EXPECT_EQ(layer->cropDescription(), crop);
    const Image cropped = fullsize(*c);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->imageWidth(), c->sourceImage()->imageWidth());
    EXPECT_EQ(cropped->imageHeight(), c->sourceImage()->imageHeight());
    // The cut image is made again after the render.
    EXPECT_TRUE(c->cutImage());
}

TEST_F(QBLayerControllerRenderingTest, WithNoEnabledLayerFullSizeAnswersACopyOfTheSourceInExportMode) {
    const CamData raw = rawRecord();
    auto c = make(2, picture(48, 32, &raw));
    for (const auto& layer : c->layers()) layer->setEnabled(false);
    settle();
    const Image source = c->sourceImage();
    ASSERT_EQ(source->mode(), QBImage::kModePreview);
    const Image out = fullsize(*c);
    ASSERT_TRUE(out);
    // The answer must be a separate image: it is in export mode, while the document's source has
    // to stay in preview mode for later previews.
    EXPECT_NE(out, source);
    EXPECT_EQ(out->mode(), QBImage::kModeExport);
    EXPECT_EQ(source->mode(), QBImage::kModePreview);
    // The conversion changes the image in place, so the expected pixels are made from a copy.
    Image linear = source->copy();
    linear->convertToExportMode();
    EXPECT_TRUE(samePixels(out, linear));
}

TEST_F(QBLayerControllerRenderingTest, AnAllocationFailureAnswersAnErrorAndTheNextRenderIsRight) {
    const CamData raw = rawRecord();
    auto c = make(3, picture(48, 32, &raw));
    set(c->layers()[1], "QBExposureEffect_Exposure", 25);
    auto crop = QBCropDescription::descriptionForImageSize({48, 32});
    crop->setCropRect({2, 2, 40, 26});
    c->setCropDescription(crop, false);
    showWhole(*c);
    // Rendered before the failure with the same arguments, so the render after it can be compared
    // pixel by pixel.
    const Image reference = fullsize(*c, true);

    // The hook throws at index 1 of three layers, so the render breaks off partway, with layers
    // still to come.
    c->setFullsizeLayerHook([](std::size_t i) {
        if (i == 1) throw std::bad_alloc();
    });
    std::string error;
    // The uncropped variant is used because it sets the layers' crop aside, which gives the
    // failure something to put back.
    EXPECT_FALSE(c->getFullsizeOutputImage(true, &error));
    EXPECT_FALSE(error.empty());
    settle();
    // The picture is raw so that this check has meaning: a full-size render answers in export
    // mode, and a failed one must not leave the document's image there.
    EXPECT_EQ(c->image()->mode(), QBImage::kModePreview);
    for (const auto& layer : c->layers()) {
        EXPECT_EQ(layer->cropDescription(), crop);
        EXPECT_EQ(layer->cachePolicy(), 0);
    }
    EXPECT_TRUE(c->cutImage());

    // The hook stays installed until it is replaced, so it has to be removed or the next render
    // would fail in the same way.
    c->setFullsizeLayerHook(nullptr);
    EXPECT_TRUE(samePixels(fullsize(*c, true), reference));
    EXPECT_TRUE(preview(*c).first);
}

TEST_F(QBLayerControllerRenderingTest, TenLayersStoredAndReopenedRenderTheSamePixels) {
    const Image img = picture(60, 40);
    // Each stack gets its own copy of the picture, so nothing one of them does to its pixels can
    // reach the other.
    auto c = make(10, img->copy());
    const auto list = c->layers();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QBLayerRef& layer = list[i];
        set(layer, "QBExposureEffect_Exposure", float(i) * 7 - 30);
        // Grain goes to layers 1, 4 and 7, with amounts 21, 24 and 27.
        if (i % 3 == 1) set(layer, "QBGrainEffect_Amount", 20 + float(i));
        if (i > 0) {
            // Blend modes cycle through 0 to 4, and opacity rises from 45 on layer 1 to 85 on
            // layer 9, so layers mixed up on reopening would change the picture.
            layer->setBlendMode(std::int32_t(i % 5), false);
            layer->setOpacity(40 + float(i) * 5, false);
            // A mask from a picture: a ramp across with a hole.
            auto m = layer->mask();
            ASSERT_TRUE(m);
            m->setFirstLayerMode(false);
            // The mask bytes are written on the image processing queue. The call waits for the
            // block, which is why capturing the loop's locals by reference is sound.
            runSynchronouslyOnImageProcessingQueue([&] {
                for (std::size_t y = 0; y < m->height(); ++y)
                    for (std::size_t x = 0; x < m->width(); ++x) {
                        // The hole is a pattern of 6 x 5 blocks shifted by the layer index. On
                        // layer 1, x = 18 and y = 0 give 3 + 0 + 1 = 4, so the byte is 0.
                        // Elsewhere the ramp stays below 255 because x is less than the width.
                        const std::uint8_t v = (x / 6 + y / 5 + i) % 4 == 0 ? 0 : std::uint8_t(x * 255 / m->width());
                        // Both buffers get the same value, so the mask reads the same whichever of
                        // them is used.
                        m->committedBytes()[y * m->width() + x] = v;
                        m->blendBytes()[y * m->width() + x] = v;
                    }
            });
        }
    }
    list[6]->setUseOriginalSource(true, false);
    c->setOrientation(6);
    auto crop = QBCropDescription::descriptionForImageSize({60, 40});
    crop->setCropRect({5, 4, 44, 30});
    crop->setRotation(-0.2);
    c->setCropDescription(crop, false);
    settle();
    const Image before = fullsize(*c);

    auto data = c->archivedData();
    ASSERT_TRUE(data.ok());
    std::string error;
    auto reopened = QBLayerController::controllerWithData(*data, &error);
    ASSERT_TRUE(reopened) << error;
    // The picture is handed over again after reopening, as a fresh copy of the one the first stack
    // started from, and must be in place before the render.
    reopened->setImage(img->copy());
    settle();
    ASSERT_EQ(reopened->layerCount(), 10u);
    EXPECT_EQ(reopened->orientation(), 6);
    // The comparison is exact, with no tolerance, so even a small rounding of a stored value that
    // reaches the pixels fails the test.
    EXPECT_TRUE(samePixels(fullsize(*reopened), before));
}

}  // namespace
