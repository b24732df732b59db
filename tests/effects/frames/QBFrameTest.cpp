/*
 * Checks frame descriptions: the built-in ones fetched by number, how they compare and hash, and
 * what survives a trip through the keyed archive. The archive checks turn a copy of a frame into
 * bytes and read a new object back, so what they assert comes from the stored form and not from
 * the frame in memory. The last test edits the bytes between writing and reading, to reach a value
 * that the writer itself refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::KeyedArchiver;
using umbrix::archive::KeyedUnarchiver;
using umbrix::archive::Object;

namespace {

// Archives a copy because the archive object takes a shared pointer, while the caller's frame may
// live on the stack. A refused read gives null, with its message in error if one was passed, so
// callers assert the pointer before they use it.
std::shared_ptr<QBFrame> roundTrip(const QBFrame& frame, std::string* error = nullptr) {
    auto bytes = KeyedArchiver::archivedData(Object(std::static_pointer_cast<QBFrame>(frame.copyValue())));
    EXPECT_TRUE(bytes.ok());
    auto back = KeyedUnarchiver::unarchive(bytes.value());
    if (!back.ok()) {
        if (error) *error = back.error().message;
        return nullptr;
    }
    return back.value().as<QBFrame>();
}

}  // namespace

TEST(QBFrame, EmptyFrameAndNames) {
    auto empty = QBFrame::emptyFrame();
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(empty->previewImageName().has_value());
    EXPECT_EQ(empty->frameImageName(), "frame_1");

    auto f = QBPhotoFramesEffect::builtInFrame(6);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isEmpty());
    EXPECT_EQ(f->previewImageName().value(), "frame_preview_6_g4");
    EXPECT_EQ(f->frameImageName(), "frame_6_g4");
    EXPECT_EQ(*f->name(), "V&N Frame 6");
    EXPECT_EQ(f->under(), 1);
    EXPECT_EQ(f->simple_frame(), 1);
    EXPECT_EQ(QBPhotoFramesEffect::builtInFrame(5)->scale(), 0.3f);
    EXPECT_EQ(QBPhotoFramesEffect::builtInFrame(3)->simple_frame(), 0);
    EXPECT_FALSE(QBPhotoFramesEffect::builtInFrame(12));
}

TEST(QBFrame, EqualityCoversEveryFieldHashOnlyTheName) {
    auto base = QBPhotoFramesEffect::builtInFrame(2);
    EXPECT_TRUE(base->isEqualToValue(*base->copyValue()));

    // A fresh copy for each changed field keeps the differences apart, so a failing comparison
    // points at one field.
    auto under = std::static_pointer_cast<QBFrame>(base->copyValue());
    under->setUnder(0);
    EXPECT_FALSE(base->isEqual(*under));
    // Unequal frames may share a hash; only the change of name at the end has to move it.
    EXPECT_EQ(base->hash(), under->hash());

    auto scale = std::static_pointer_cast<QBFrame>(base->copyValue());
    scale->setScale(0.61f);
    EXPECT_FALSE(base->isEqual(*scale));
    auto cat = std::static_pointer_cast<QBFrame>(base->copyValue());
    cat->setCat_name(std::string("Other"));
    EXPECT_FALSE(base->isEqual(*cat));
    EXPECT_EQ(base->hash(), cat->hash());

    auto renamed = std::static_pointer_cast<QBFrame>(base->copyValue());
    renamed->setName(std::string("Another"));
    EXPECT_NE(base->hash(), renamed->hash());
}

TEST(QBFrame, ArchiveRoundTrip) {
    auto f = QBPhotoFramesEffect::builtInFrame(1);
    auto back = roundTrip(*f);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*f));
    EXPECT_EQ(back->archiveClassName(), "QBFrame");
}

TEST(QBFrame, FrameStoredWithoutNamesIsNotEmpty) {
    QBFrame f;
    // Null names are a stored state of their own: they must come back as null, and a frame that
    // holds them must stay distinct from the empty frame.
    f.setCat_name(std::nullopt);
    f.setName(std::nullopt);
    auto back = roundTrip(f);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->name().has_value());
    EXPECT_FALSE(back->cat_name().has_value());
    EXPECT_FALSE(back->isEmpty());
    EXPECT_FALSE(back->isEqual(*QBFrame::emptyFrame()));
}

TEST(QBFrame, StoredScaleIsKeptInRangeAndNonNumbersRefused) {
    // The round trip clamps instead of failing: 1.0e30 comes back as kMaxStoredScale, -3 as 0, and
    // 0.6 unchanged.
    struct Case {
        float stored;
        float expected;
    } cases[] = {{0.6f, 0.6f}, {1.0e30f, QBFrame::kMaxStoredScale}, {-3.0f, 0.0f},
                 {std::numeric_limits<float>::max(), QBFrame::kMaxStoredScale}};
    for (const Case& c : cases) {
        QBFrame f;
        f.setScale(c.stored);
        auto back = roundTrip(f);
        ASSERT_TRUE(back) << c.stored;
        EXPECT_EQ(back->scale(), c.expected) << c.stored;
    }
    // The writer refuses non-numbers, so patch a stored marker value into one.
    QBFrame marked;
    // The marker must be a value whose bytes are unlikely to turn up elsewhere in the archive,
    // since the search below overwrites the first match.
    marked.setScale(0.123f);
    auto bytes = KeyedArchiver::archivedData(Object(std::static_pointer_cast<QBFrame>(marked.copyValue())));
    ASSERT_TRUE(bytes.ok());
    std::vector<uint8_t> data = bytes.value();
    // The search tries the scale as a double and then as a float, so it works with either stored
    // width. Widening 0.123f instead of writing 0.123 keeps the exact bits that a float gives when
    // it is converted.
    const double asDouble = double(0.123f);
    const float asFloat = 0.123f;
    uint8_t d8[8], f4[4];
    uint64_t bits8;
    uint32_t bits4;
    std::memcpy(&bits8, &asDouble, 8);
    std::memcpy(&bits4, &asFloat, 4);
    for (int i = 0; i < 8; ++i) d8[i] = uint8_t(bits8 >> (56 - 8 * i));  // big-endian, as stored
    for (int i = 0; i < 4; ++i) f4[i] = uint8_t(bits4 >> (24 - 8 * i));
    const double nan8 = std::numeric_limits<double>::quiet_NaN();
    const float nan4 = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bits8, &nan8, 8);
    std::memcpy(&bits4, &nan4, 4);
    bool patched = false;
    // Adding 8 on the left keeps the bound right for unsigned sizes; data.size() - 8 would wrap
    // around on an archive shorter than 8 bytes.
    for (std::size_t i = 0; i + 8 <= data.size() && !patched; ++i)
        if (std::memcmp(&data[i], d8, 8) == 0) {
            for (int k = 0; k < 8; ++k) data[i + std::size_t(k)] = uint8_t(bits8 >> (56 - 8 * k));
            patched = true;
        }
    for (std::size_t i = 0; i + 4 <= data.size() && !patched; ++i)
        if (std::memcmp(&data[i], f4, 4) == 0) {
            for (int k = 0; k < 4; ++k) data[i + std::size_t(k)] = uint8_t(bits4 >> (24 - 8 * k));
            patched = true;
        }
    // With no match the archive would still hold the valid marker, and the result below would say
    // nothing about a NaN.
    ASSERT_TRUE(patched);
    auto back = KeyedUnarchiver::unarchive(data);
    EXPECT_FALSE(back.ok());
}
