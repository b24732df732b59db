/*
 * Checks the crop description: its identity test, ratio comparison, copying, archiving and fitting
 * to an image. The tests build descriptions from an image size or by setters and read the values
 * back, mostly with exact comparison. Two tests go through the keyed archiver and unarchiver and
 * register the class first. One of them writes its archive with a small writer class that uses the
 * same class name, so that keys can be left out or given the wrong type.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "imaging/QBCropDescription.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace ar = umbrix::archive;
using umbrix::Rect;
using umbrix::Size;

namespace {

TEST(QBCropDescription, DescriptionForImageSizeIsTheIdentityCrop) {
    auto d = QBCropDescription::descriptionForImageSize({4000, 3000});
    EXPECT_EQ(d->imageSize(), (Size{4000, 3000}));
    EXPECT_EQ(d->cropRect(), Rect(0, 0, 4000, 3000));
    EXPECT_EQ(d->rotation(), 0.0);
    EXPECT_EQ(d->aspectRatio(), QBAspectRatioFreeform);
    EXPECT_EQ(d->guidesType(), 0);
    EXPECT_TRUE(d->isIdentity());
}

// Identity depends on the crop's size matching the image and on a rotation of exactly zero.
TEST(QBCropDescription, IdentityIgnoresTheOriginButNotSizeOrRotation) {
    auto d = QBCropDescription::descriptionForImageSize({640, 480});
    d->setCropRect(Rect(100, -50, 640, 480));
    EXPECT_TRUE(d->isIdentity());
    // Even this tiny angle counts, so the rotation is compared without a tolerance.
    d->setRotation(1e-9);
    EXPECT_FALSE(d->isIdentity());
    // Back to zero, so that only the height, one less than the image's, decides the next check.
    d->setRotation(0);
    d->setCropRect(Rect(0, 0, 640, 479));
    EXPECT_FALSE(d->isIdentity());
}

TEST(QBCropDescription, ConstantsHaveTheirValues) {
    EXPECT_EQ(QBAspectRatioFreeform, (Size{0, 0}));
    // The literal is FLT_MAX written out as a double. Both sides hold it as a marker, not as a
    // usable ratio.
    EXPECT_EQ(QBAspectRatioOriginal.width, 3.4028234663852886e+38);
    EXPECT_EQ(QBAspectRatioOriginal.height, static_cast<double>(FLT_MAX));
}

TEST(QBCropDescription, RatioComparisonTable) {
    struct Case {
        Size a, b;
        bool equal;
    };
    const Size orig = QBAspectRatioOriginal;
    // Sides may be swapped or scaled, so 3:2 equals 2:3 and 6:4. The two special ratios equal only
    // themselves: dividing the sides of the original ratio would give 1, yet it must differ from
    // 1:1. 4:3 against 3:4.0001 is about 3.3e-5 apart as long side over short, just beyond the
    // tolerance.
    const Case cases[] = {
        {{3, 2}, {2, 3}, true},
        {{3, 2}, {1.5, 1}, true},
        {{3, 2}, {6, 4}, true},
        {{3, 2}, {4, 3}, false},
        {{0, 0}, {0, 0}, true},
        {{0, 0}, {1, 1}, false},
        {{1, 1}, {0, 0}, false},
        {orig, orig, true},
        {orig, {1, 1}, false},
        {orig, {0, 0}, false},
        {{2, 3}, {3, 2}, true},
        {{2, 3}, {4, 6}, true},
        {{1, 1}, {5, 5}, true},
        {{16, 9}, {9, 16}, true},
        {{16, 9}, {16.00001, 9}, true},   // within 1e-5 after normalising
        {{16, 9}, {16, 9.01}, false},
        {{4, 3}, {3, 4.0001}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBCropDescription::cropRatio(c.a, c.b), c.equal)
            << "(" << c.a.width << ", " << c.a.height << ") vs (" << c.b.width << ", " << c.b.height << ")";
    }
}

// Changes the copy and then reads the original, so shared state would show.
TEST(QBCropDescription, CopyIsIndependent) {
    auto d = QBCropDescription::descriptionForImageSize({10, 20});
    auto c = d->copy();
    c->setCropRect(Rect(1, 2, 3, 4));
    c->setGuidesType(3);
    EXPECT_EQ(d->cropRect(), Rect(0, 0, 10, 20));
    EXPECT_EQ(d->guidesType(), 0);
}

TEST(QBCropDescription, ArchiveRoundTripKeepsAllFiveValues) {
    QBCropDescription::registerArchiveClass();
    QBCropDescription d;
    d.setImageSize({6000, 4000});
    d.setAspectRatio(QBAspectRatioOriginal);
    // A third has no exact binary or short decimal form, so an archive that rounded the numbers
    // would fail the exact comparison below. The negative origin and guides type check that signs
    // survive.
    d.setCropRect(Rect(12.5, -3.25, 5000.125, 3333.0 + 1.0 / 3.0));
    d.setRotation(-0.12345678901234567);
    d.setGuidesType(-2);
    auto bytes = ar::KeyedArchiver::archivedData(d);
    // Has to stop the test here, since the result is dereferenced next.
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<QBCropDescription>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    const auto& o = *back;
    EXPECT_EQ(o->imageSize(), d.imageSize());
    EXPECT_EQ(o->aspectRatio(), d.aspectRatio());
    EXPECT_EQ(o->cropRect(), d.cropRect());
    EXPECT_EQ(o->rotation(), d.rotation());
    EXPECT_EQ(o->guidesType(), d.guidesType());
}

// Archive with only some keys, written by a stand-in writer class.
struct PartialCrop : ar::Archivable {
    // Must be set before archiving; calling an empty std::function throws.
    std::function<void(ar::Encoder&)> write;
    // Claims the real class name, so the unarchiver builds a QBCropDescription from these keys.
    std::string archiveClassName() const override { return "QBCropDescription"; }
    void encodeWithCoder(ar::Encoder& c) const override { write(c); }
};

TEST(QBCropDescription, AbsentKeysGiveZerosAndBadValuesFail) {
    QBCropDescription::registerArchiveClass();
    PartialCrop p;
    // Only the rotation is written; the values checked below for the other keys must come out as
    // zeros.
    p.write = [](ar::Encoder& c) { c.encodeDouble(0.5, "rotation"); };
    auto bytes = ar::KeyedArchiver::archivedData(p);
    ASSERT_TRUE(bytes.ok());
    auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<QBCropDescription>(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->rotation(), 0.5);
    EXPECT_EQ((*back)->imageSize(), (Size{0, 0}));
    EXPECT_EQ((*back)->cropRect(), Rect());
    EXPECT_EQ((*back)->guidesType(), 0);

    // A rectangle string where a size belongs, and a string for the rotation.
    p.write = [](ar::Encoder& c) { c.encodeString("{{0, 0}, {1, 1}}", "imageSize"); };
    // A present key of the wrong form fails the whole unarchiving; it is not treated like an
    // absent one.
    EXPECT_FALSE(ar::KeyedUnarchiver::unarchive(*ar::KeyedArchiver::archivedData(p)).ok());
    p.write = [](ar::Encoder& c) { c.encodeString("0.5", "rotation"); };
    // The text would parse as a number, but the stored type decides.
    EXPECT_FALSE(ar::KeyedUnarchiver::unarchive(*ar::KeyedArchiver::archivedData(p)).ok());
}

TEST(QBCropDescription, ValidationForAnImage) {
    const Size image{800, 600};
    struct Case {
        const char* name;
        Size imageSize;
        Rect crop;
        double rotation;
        Rect expected;
    };
    // The overhanging crop starts at (700, 500) and would reach (1000, 800); cut at 800 by 600 it
    // keeps 100 by 100. A bad rotation discards the rectangle too, even a valid one. A crop made
    // for 1600 by 1200 is not scaled down, although the ratio is the same.
    const Case cases[] = {
        {"inside stays", image, Rect(10, 20, 100, 200), 0.1, Rect(10, 20, 100, 200)},
        {"overhang is clamped", image, Rect(700, 500, 300, 300), 0, Rect(700, 500, 100, 100)},
        {"outside gives identity", image, Rect(900, 0, 10, 10), 0, Rect(0, 0, 800, 600)},
        {"empty gives identity", image, Rect(10, 10, 0, 5), 0, Rect(0, 0, 800, 600)},
        {"NaN rotation gives identity", image, Rect(10, 20, 100, 200), NAN, Rect(0, 0, 800, 600)},
        {"infinite rect gives identity", image, Rect(0, 0, INFINITY, 10), 0, Rect(0, 0, 800, 600)},
        {"other image gives identity", Size{1600, 1200}, Rect(10, 20, 100, 200), 0, Rect(0, 0, 800, 600)},
    };
    for (const auto& c : cases) {
        QBCropDescription d;
        d.setImageSize(c.imageSize);
        d.setCropRect(c.crop);
        d.setRotation(c.rotation);
        // The result is a separate description, so the expectations read v and not d.
        auto v = d.validatedForImageSize(image);
        EXPECT_EQ(v->cropRect(), c.expected) << c.name;
        EXPECT_EQ(v->imageSize(), image) << c.name;
        // Matters for the NaN row: the bad rotation must not be carried into the result.
        EXPECT_TRUE(std::isfinite(v->rotation())) << c.name;
    }
}

}  // namespace
