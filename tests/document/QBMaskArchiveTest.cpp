// Archiving masks, and refusing archived masks that do not fit.
#include "document/QBMask.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

namespace ar = umbrix::archive;
using Bytes = std::vector<std::uint8_t>;
using umbrix::Size;

// Copies the bytes out, so the result stays valid when the mask changes later. It reads data(),
// which can differ from committedBytes() while a change is pending.
Bytes shown(const QBMask& m) { return Bytes(m.data(), m.data() + m.width() * m.height()); }

// Writes whatever keys it is given under the class name "QBMask".
struct ForgedMask : ar::Archivable {
    // Must be set before archiving, since calling an empty std::function throws.
    std::function<void(ar::Encoder&)> keys;
    std::string archiveClassName() const override { return "QBMask"; }
    void encodeWithCoder(ar::Encoder& coder) const override { keys(coder); }
};

// A layer-like owner that reads its mask through the size check.
struct MaskOwner : ar::Archivable {
    Size imageSize;
    std::shared_ptr<QBMask> mask;
    std::string archiveClassName() const override { return "UmbrixTestMaskOwner"; }
    void encodeWithCoder(ar::Encoder& coder) const override {
        coder.encodeSize(imageSize, "_originalSize");
        coder.encodeObject(mask, "_mask");
    }
};

class QBMaskArchiveTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};

    static void SetUpTestSuite() {
        QBMask::registerArchiveClass();
        ar::registerClass("UmbrixTestMaskOwner", {}, [](ar::Decoder& coder) -> std::shared_ptr<ar::Archivable> {
            auto owner = std::make_shared<MaskOwner>();
            // The size has to be read before the mask, which is checked against it. A missing size
            // becomes an empty one. A refused mask is noticed through coder.failed(), because a
            // null mask alone is allowed and simply means that none was stored.
            owner->imageSize = coder.decodeSize("_originalSize").value_or(Size{});
            owner->mask = QBMask::decodeMaskForImageSize(coder, "_mask", owner->imageSize);
            if (coder.failed()) return nullptr;
            return owner;
        });
    }
    // Runs the blocks the masks have posted while the manual queue is still installed.
    void TearDown() override { main.runOnce(); }

    static ar::Result<std::shared_ptr<QBMask>> roundTrip(const ar::Archivable& object) {
        auto bytes = ar::KeyedArchiver::archivedData(object);
        // A writing error comes back through the same Result as a reading error, so a test that
        // expects a refusal has to check the message to tell which side failed.
        if (!bytes) return bytes.error();
        return ar::KeyedUnarchiver::unarchiveObjectOfClass<QBMask>(*bytes);
    }
};

TEST_F(QBMaskArchiveTest, CommittedBytesRoundTrip) {
    // The fractional width is kept in size(), but the buffer uses whole pixels: 7 x 3 = 21 bytes.
    // The largest test value is 20 * 11 = 220, so no value wraps and all 21 are different.
    auto m = QBMask::create({7.5, 3});
    Bytes bytes(21);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 11);
    m->setUndoData(bytes, {0, 0, 7, 3});
    auto back = roundTrip(*m);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ((*back)->size(), (Size{7.5, 3}));
    EXPECT_FALSE((*back)->firstLayerMode());
    EXPECT_EQ(shown(**back), bytes);
    EXPECT_EQ(Bytes((*back)->committedBytes(), (*back)->committedBytes() + 21), bytes);
}

TEST_F(QBMaskArchiveTest, FirstLayerModeIsArchivedWithoutBytes) {
    auto m = QBMask::create({40, 30});
    m->setFirstLayerMode(true);

    // Look at the keys the archive holds, then decode it as usual.
    std::optional<bool> hasData;
    // Temporarily replaces the registered reader with one that notes whether the key exists and
    // then decodes as usual.
    ar::registerClass("QBMask", {"QBMask", "NSObject"}, [&](ar::Decoder& coder) -> std::shared_ptr<ar::Archivable> {
        hasData = coder.containsValueForKey("_data");
        return QBMask::initWithCoder(coder);
    });
    auto back = roundTrip(*m);
    // The normal reader is put back before the first assertion. A failing ASSERT leaves the test
    // at once, and the registry would then keep a lambda that refers to the dead local hasData.
    QBMask::registerArchiveClass();

    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_TRUE(hasData.has_value());
    EXPECT_FALSE(*hasData);
    EXPECT_TRUE((*back)->firstLayerMode());
    // With no bytes stored, the decoded mask must show 40 * 30 = 1200 bytes of 255 from the mode
    // alone.
    EXPECT_EQ(shown(**back), Bytes(1200, 255));

    // Outside the mode the bytes are there.
    m->setFirstLayerMode(false);
    ar::registerClass("QBMask", {"QBMask", "NSObject"}, [&](ar::Decoder& coder) -> std::shared_ptr<ar::Archivable> {
        hasData = coder.containsValueForKey("_data");
        return QBMask::initWithCoder(coder);
    });
    back = roundTrip(*m);
    QBMask::registerArchiveClass();
    ASSERT_TRUE(back.ok());
    // hasData was false after the first round trip, so true here can only come from the second.
    EXPECT_TRUE(*hasData);
}

TEST_F(QBMaskArchiveTest, HostileMasksAreRefused) {
    struct Case {
        const char* what;
        // An empty optional leaves its key out of the archive, which separates a missing value
        // from a bad one.
        std::optional<bool> firstLayer;
        std::optional<Size> size;
        std::optional<std::size_t> dataBytes;
    };
    // A 4 x 3 mask needs exactly 12 bytes, so 11 and 13 are one off on either side. In first-layer
    // mode there are no bytes to compare with, so the size itself must be limited: 60000 x 60000
    // is 3.6 billion pixels, while 70000 x 1 is small in area and fails on its side length.
    const std::vector<Case> cases = {
        {"short data", false, Size{4, 3}, 11},
        {"long data", false, Size{4, 3}, 13},
        {"no data", false, Size{4, 3}, std::nullopt},
        {"no data, mode absent", std::nullopt, Size{4, 3}, std::nullopt},
        {"huge size, short data", false, Size{1e9, 1e9}, 12},
        {"size whose product overflows", false, Size{4294967295.0, 4294967295.0}, 16},
        {"huge size in first-layer mode", true, Size{60000, 60000}, std::nullopt},
        {"side above any picture", true, Size{70000, 1}, std::nullopt},
        {"zero size", true, Size{0, 0}, std::nullopt},
        {"negative size", false, Size{-4, -3}, 12},
        {"no size", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ForgedMask forged;
        forged.keys = [&](ar::Encoder& coder) {
            if (c.firstLayer) coder.encodeBool(*c.firstLayer, "_firstLayerMode");
            if (c.size) coder.encodeSize(*c.size, "_size");
            if (c.dataBytes) coder.encodeData(Bytes(*c.dataBytes, 1), "_data");
        };
        auto back = roundTrip(forged);
        ASSERT_FALSE(back.ok()) << c.what;
        // Refused by the mask's own reader, not by the writer.
        EXPECT_NE(back.error().message.find("QBMask"), std::string::npos) << c.what << ": " << back.error().message;
    }

    // A forged archive that fits is read.
    ForgedMask fits;
    // This control uses the same forging with matching values, 12 bytes for 4 x 3. Its success
    // shows that the refusals above come from the stored values and not from the way the archive
    // is made.
    fits.keys = [](ar::Encoder& coder) {
        coder.encodeBool(false, "_firstLayerMode");
        coder.encodeSize({4, 3}, "_size");
        coder.encodeData(Bytes(12, 7), "_data");
    };
    auto back = roundTrip(fits);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(shown(**back), Bytes(12, 7));
}

TEST_F(QBMaskArchiveTest, OwnerRefusesAMaskOfAnotherSize) {
    // The first size matches the 6 x 4 mask, the second is wrong in height alone and the third in
    // width alone, so a check of just one side would let one of them through.
    for (Size image : {Size{6, 4}, Size{6, 5}, Size{5, 4}}) {
        MaskOwner owner;
        owner.imageSize = image;
        owner.mask = QBMask::create({6, 4});
        auto bytes = ar::KeyedArchiver::archivedData(owner);
        ASSERT_TRUE(bytes.ok());
        auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<MaskOwner>(*bytes);
        const bool same = image == Size{6, 4};
        EXPECT_EQ(back.ok(), same) << image.width << " x " << image.height;
        if (same) {
            EXPECT_EQ((*back)->mask->width(), 6u);
        }
    }

    // A missing mask is fine (the layer makes one when needed).
    MaskOwner owner;
    owner.imageSize = {6, 4};
    auto bytes = ar::KeyedArchiver::archivedData(owner);
    ASSERT_TRUE(bytes.ok());
    auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<MaskOwner>(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->mask, nullptr);
}

// A decoded mask holds only its committed bytes until a change needs more;
// every change must come out as on a mask that holds all its buffers.
TEST_F(QBMaskArchiveTest, DecodedMasksChangeLikeAnyOther) {
    constexpr std::size_t kW = 64, kH = 48, kN = kW * kH;
    Bytes bytes(kN);
    // The values run from 1 to 200, never 0 or 255, so painting and erasing both have room to
    // change every byte.
    for (std::size_t i = 0; i < kN; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * 37) % 200);
    struct Op {
        const char* what;
        std::function<void(QBMask&)> run;
    };
    const std::vector<Op> ops = {
        {"stroke",
         [](QBMask& m) {
             m.beginGrouping();
             m.updateAtRelativePointWithRadius({0.3, 0.4}, 0.2, 0.8);
             m.updateAtRelativePointWithRadius({0.6, 0.5}, 0.2, 0.8);
             m.endGrouping();
         }},
        {"erasing stroke",
         [](QBMask& m) {
             m.setEraseMode(true);
             m.beginGrouping();
             m.updateAtRelativePointWithRadius({0.5, 0.5}, 0.3, 1.0);
             m.endGrouping();
         }},
        {"dab outside a change", [](QBMask& m) { m.updateAtRelativePointWithRadius({0.5, 0.5}, 0.2, 1.0); }},
        {"pending gradient", [](QBMask& m) { m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9); }},
        {"applied gradient",
         [](QBMask& m) {
             m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9);
             m.applyGradient();
         }},
        {"discarded gradient",
         [](QBMask& m) {
             m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9);
             m.discardGradient();
         }},
        {"invert", [](QBMask& m) { m.invert(); }},
        {"clear", [](QBMask& m) { m.clear(); }},
    };
    // Copies kN bytes whatever the mask's real size, so it fits just the 64 x 48 masks of this
    // test.
    auto all = [&](const QBMask& m, const std::uint8_t* p) { return Bytes(p, p + kN); };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        // The reference has made its blend buffer (setUndoData is a change).
        auto reference = QBMask::create({double(kW), double(kH)});
        reference->setUndoData(bytes, {0, 0, int(kW), int(kH)});
        auto saved = QBMask::create({double(kW), double(kH)});
        saved->setUndoData(bytes, {0, 0, int(kW), int(kH)});
        auto decoded = roundTrip(*saved);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        // m refers to the object held by decoded, which must therefore stay alive for the rest of
        // the pass.
        QBMask& m = **decoded;
        // This compares pointers, not contents. It has to come before the change, which may make
        // the mask split its buffers.
        EXPECT_EQ(m.data(), m.committedBytes());  // one buffer until a change

        op.run(*reference);
        op.run(m);
        // The three views are checked separately because a change can reach one and not another: a
        // pending gradient belongs to data() but not to nonGradientData(). Copying afterwards
        // checks that the copy also gets the right buffers in whatever state the change left them.
        EXPECT_EQ(all(m, m.data()), all(*reference, reference->data()));
        EXPECT_EQ(all(m, m.nonGradientData()), all(*reference, reference->nonGradientData()));
        EXPECT_EQ(all(m, m.committedBytes()), all(*reference, reference->committedBytes()));
        auto copy = m.copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(all(*copy, copy->nonGradientData()), all(m, m.nonGradientData()));
        EXPECT_EQ(all(*copy, copy->committedBytes()), all(m, m.committedBytes()));
        main.runOnce();
    }
}

}  // namespace
