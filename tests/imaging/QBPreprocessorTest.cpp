/*
 * Tests the context that carries one processing run: the input and blend image, sizes, crop and
 * camera record, plus a pool of scratch images. setImage starts a run and empties the pool;
 * makeDummyImage then hands out a pooled image or, if there is none, a copy of the input.
 * freeDummyImage takes a scratch image back only if it has the input's size and is neither the
 * live input nor the blend image. resetCache ends the run, but the mask and crop description stay,
 * as they are set apart from it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

namespace {

// Adds 0 to 0.06 on top of v, so neighbouring floats differ and a shifted copy would show. Bases
// of 0.25 and 0.5 give ranges that do not overlap (up to 0.31, and from 0.5), so the two images
// cannot be mistaken for each other.
std::shared_ptr<QBImage> filled(std::size_t w, std::size_t h, float v) {
    auto image = QBImage::createWithSize(w, h);
    for (std::size_t i = 0; i < w * h * 4; ++i) image->data()[i] = v + static_cast<float>(i % 7) * 0.01f;
    return image;
}

// The sizes are compared first, so memcmp runs only when one byte count fits both images. Both
// need a buffer, as the pointers are not checked.
bool samePixels(const QBImage& a, const QBImage& b) {
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           std::memcmp(a.data(), b.data(), a.dataSize()) == 0;
}

// The context only holds its mask and crop description; stand-ins that share
// ownership with a plain object are enough to check that they are kept.
template <class T>
std::shared_ptr<T> opaqueHandle() {
    // The result shares the int's reference count but carries a T pointer, so T may stay an
    // incomplete type and its destructor is not run. The pointer serves for comparison only and
    // must not be dereferenced.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

CamData someCamData() {
    CamData c = CamDataDefault();
    c.default_temperature = 4800.0f;
    return c;
}

}  // namespace

TEST(QBPreprocessor, StartsEmptyWithZeroCamData) {
    QBPreprocessor context;
    EXPECT_FALSE(context.image());
    EXPECT_FALSE(context.blendImage());
    EXPECT_EQ(context.cropRect(), umbrix::Rect());
    EXPECT_EQ(context.originalSize(), umbrix::Size());
    const CamData c = context.camData();
    const CamData zero{};
    // All bytes zero, which differs from CamDataDefault with its temperature of 6500.
    EXPECT_EQ(0, std::memcmp(&c, &zero, sizeof c));
    // No input and an empty pool: nothing to hand out.
    EXPECT_FALSE(context.makeDummyImage());
}

TEST(QBPreprocessor, SetImageStoresTheRunAndKeepsMaskAndCropDescription) {
    QBPreprocessor context;
    auto mask = opaqueHandle<QBMaskSource>();
    auto crop = opaqueHandle<QBCropDescription>();
    // Set before setImage on purpose: starting a run must not clear them.
    context.setMask(mask);
    context.setCropDescription(crop);
    auto input = filled(100, 81, 0.25f), blend = filled(100, 81, 0.5f);
    // The original size and crop differ from the 100 x 81 input, so a context that derived them
    // from the image would fail the checks below.
    context.setImage(input, blend, umbrix::Size{4000, 3000}, umbrix::Rect(10, 20, 300, 200), someCamData());
    EXPECT_EQ(context.image(), input);
    EXPECT_EQ(context.blendImage(), blend);
    EXPECT_EQ(context.originalSize(), (umbrix::Size{4000, 3000}));
    EXPECT_EQ(context.cropRect(), umbrix::Rect(10, 20, 300, 200));
    EXPECT_EQ(context.camData().default_temperature, 4800.0f);
    EXPECT_EQ(context.mask(), mask);
    EXPECT_EQ(context.cropDescription(), crop);

    // Drops what setImage stored, whereas the mask and crop description must still be the same
    // objects.
    context.resetCache();
    EXPECT_FALSE(context.image());
    EXPECT_FALSE(context.blendImage());
    EXPECT_EQ(context.cropRect(), umbrix::Rect());
    EXPECT_EQ(context.originalSize(), umbrix::Size());
    EXPECT_EQ(context.mask(), mask);
    EXPECT_EQ(context.cropDescription(), crop);
}

TEST(QBPreprocessor, FirstScratchImageIsACopyOfTheInput) {
    QBPreprocessor context;
    auto input = filled(100, 81, 0.25f);
    context.setImage(input, nullptr, umbrix::Size{100, 81}, umbrix::Rect(0, 0, 100, 81), someCamData());
    auto scratch = context.makeDummyImage();
    ASSERT_TRUE(scratch);
    EXPECT_NE(scratch, input);
    // Separate objects are not enough: with a shared buffer, writing to the scratch image would
    // change the input.
    EXPECT_NE(scratch->data(), input->data());
    EXPECT_TRUE(samePixels(*scratch, *input));
}

TEST(QBPreprocessor, InputWithoutPixelsGivesScratchWithABuffer) {
    QBPreprocessor context;
    // Has its sizes but no buffer, so there is nothing to copy and the context must allocate one.
    // The contents are left unchecked, since there are no input pixels to compare with.
    auto input = QBImage::createWithSize(12, 10)->copyNoData();
    ASSERT_FALSE(input->hasData());
    context.setImage(input, nullptr, umbrix::Size{12, 10}, umbrix::Rect(0, 0, 12, 10), someCamData());
    auto scratch = context.makeDummyImage();
    ASSERT_TRUE(scratch);
    EXPECT_TRUE(scratch->hasData());
    EXPECT_EQ(scratch->imageWidth(), 12u);
}

TEST(QBPreprocessor, PoolsOnlyScratchImagesOfTheInputSize) {
    QBPreprocessor context;
    auto input = filled(100, 81, 0.25f), blend = filled(100, 81, 0.5f);
    context.setImage(input, blend, umbrix::Size{100, 81}, umbrix::Rect(0, 0, 100, 81), someCamData());

    // Wrong size: dropped, and the next request copies the input again.
    auto wrong = filled(100, 80, 0.9f);
    context.freeDummyImage(wrong);
    context.freeDummyImage(nullptr);
    EXPECT_EQ(context.recycledImageCount(), 0u);
    auto again = context.makeDummyImage();
    ASSERT_TRUE(again);
    EXPECT_NE(again, wrong);
    EXPECT_TRUE(samePixels(*again, *input));

    // The live input and blend image are never taken as scratch.
    context.freeDummyImage(input);
    context.freeDummyImage(blend);
    EXPECT_EQ(context.recycledImageCount(), 0u);
    auto next = context.makeDummyImage();
    EXPECT_NE(next, input);
    EXPECT_NE(next, blend);

    // Right size: pooled once however often it is given back, and handed out
    // again without a new allocation.
    auto scratch = filled(100, 81, 0.7f);
    // The buffer address is remembered as well, since the same object could come back with newly
    // allocated pixels.
    const float* pixels = scratch->data();
    context.freeDummyImage(scratch);
    // A duplicate entry would let two later requests receive the same image and overwrite each
    // other's work.
    context.freeDummyImage(scratch);
    EXPECT_EQ(context.recycledImageCount(), 1u);
    auto reused = context.makeDummyImage();
    EXPECT_EQ(reused, scratch);
    EXPECT_EQ(reused->data(), pixels);
    EXPECT_EQ(context.recycledImageCount(), 0u);
    // The pool is empty again while the scratch image is still in use, so this request falls back
    // to copying the input.
    auto fresh = context.makeDummyImage();
    EXPECT_NE(fresh, scratch);
    EXPECT_TRUE(samePixels(*fresh, *input));
}

TEST(QBPreprocessor, PoolEmptiesOnNewInputAndReset) {
    QBPreprocessor context;
    auto input = filled(20, 10, 0.25f);
    context.setImage(input, nullptr, umbrix::Size{20, 10}, umbrix::Rect(0, 0, 20, 10), someCamData());
    // Both are taken before either is returned; giving a back first would make b the same image
    // and leave one entry, not two.
    auto a = context.makeDummyImage(), b = context.makeDummyImage();
    context.freeDummyImage(a);
    context.freeDummyImage(b);
    EXPECT_EQ(context.recycledImageCount(), 2u);

    auto second = filled(20, 10, 0.75f);
    // Same size as before, so the old scratch images would still pass the size test. The pool must
    // be emptied because of the new input itself.
    context.setImage(second, nullptr, umbrix::Size{20, 10}, umbrix::Rect(0, 0, 20, 10), someCamData());
    EXPECT_EQ(context.recycledImageCount(), 0u);
    auto scratch = context.makeDummyImage();
    // The test still holds a and b, so their addresses cannot be reused and a different pointer
    // really means a different image.
    EXPECT_NE(scratch, a);
    EXPECT_NE(scratch, b);
    EXPECT_TRUE(samePixels(*scratch, *second));

    context.freeDummyImage(scratch);
    EXPECT_EQ(context.recycledImageCount(), 1u);
    context.resetCache();
    EXPECT_EQ(context.recycledImageCount(), 0u);
    // Without an input nothing is pooled and nothing is made.
    context.freeDummyImage(scratch);
    EXPECT_EQ(context.recycledImageCount(), 0u);
    EXPECT_FALSE(context.makeDummyImage());
}

TEST(QBPreprocessor, PooledImageWithoutPixelsGetsABufferBack) {
    QBPreprocessor context;
    auto input = filled(8, 6, 0.25f);
    context.setImage(input, nullptr, umbrix::Size{8, 6}, umbrix::Rect(0, 0, 8, 6), someCamData());
    // Matches the input in size but has no pixels. The pool takes it all the same, so
    // makeDummyImage has to supply the buffer before handing it out.
    auto bare = input->copyNoData();
    context.freeDummyImage(bare);
    auto scratch = context.makeDummyImage();
    EXPECT_EQ(scratch, bare);
    EXPECT_TRUE(scratch->hasData());
}
