// Masks held as one value (a new mask, first-layer mode, stored bytes all
// equal) against the same masks holding their bytes: every reader and every
// change must see the same mask, and the archive must not change.
#include "document/QBMask.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/UndoContext.h"

namespace {

namespace ar = umbrix::archive;
using Bytes = std::vector<std::uint8_t>;
using umbrix::Size;

constexpr std::size_t kW = 48, kH = 36, kN = kW * kH;

Bytes all(const std::uint8_t* p) { return Bytes(p, p + kN); }

Bytes archived(const QBMask& m) {
    auto bytes = ar::KeyedArchiver::archivedData(m);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

std::shared_ptr<QBMask> decoded(const Bytes& archive) {
    auto mask = ar::KeyedUnarchiver::unarchiveObjectOfClass<QBMask>(archive);
    EXPECT_TRUE(mask.ok()) << mask.error().message;
    return mask.ok() ? *mask : nullptr;
}

// A stored mask of `bytes` (not in first-layer mode).
Bytes storedMask(const Bytes& bytes) {
    auto m = QBMask::create({double(kW), double(kH)});
    m->setUndoData(bytes, {0, 0, int(kW), int(kH)});
    return archived(*m);
}

std::shared_ptr<QBImage> ramp() {
    auto image = QBImage::createWithSize(kW, kH);
    float* p = image->data();
    for (std::size_t i = 0; i < kN; ++i, p += 4) {
        p[0] = 1;
        p[1] = float(i % kW) / float(kW);
        p[2] = float(i / kW) / float(kH);
        p[3] = 0.5f;
    }
    return image;
}

class QBMaskUniformTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context{&undo};

    static void SetUpTestSuite() { QBMask::registerArchiveClass(); }
    void TearDown() override { main.runOnce(); }

    // The ways a mask comes to be held as one value.
    struct Start {
        const char* what;
        std::uint8_t value;
        bool firstLayer;
        std::function<std::shared_ptr<QBMask>()> make;
    };
    std::vector<Start> starts() {
        const Size size{double(kW), double(kH)};
        return {
            {"new", 0, false, [size] { return QBMask::create(size); }},
            {"first-layer mode", 255, true,
             [size] {
                 auto m = QBMask::create(size);
                 m->setFirstLayerMode(true);
                 return m;
             }},
            {"opened, all 77", 77, false, [] { return decoded(storedMask(Bytes(kN, 77))); }},
            {"opened, all 0", 0, false, [] { return decoded(storedMask(Bytes(kN, 0))); }},
            {"opened in first-layer mode", 255, true,
             [size] {
                 auto m = QBMask::create(size);
                 m->setFirstLayerMode(true);
                 return decoded(archived(*m));
             }},
            {"a copy of a new mask", 0, false, [size] { return QBMask::create(size)->copy(); }},
        };
    }
};

TEST_F(QBMaskUniformTest, HeldAsOneValueUntilItsBytesAreAskedFor) {
    for (const Start& start : starts()) {
        SCOPED_TRACE(start.what);
        auto m = start.make();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->uniformValue(), std::optional<std::uint8_t>(start.value));
        EXPECT_EQ(m->firstLayerMode(), start.firstLayer);
        // Readers that do not ask for bytes keep the value form.
        auto copy = m->copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->uniformValue(), m->uniformValue());
        EXPECT_EQ(copy->firstLayerMode(), start.firstLayer);
        Bytes first = archived(*m);
        EXPECT_EQ(m->uniformValue(), std::optional<std::uint8_t>(start.value));
        m->findMinMaxRect();
        EXPECT_EQ(m->dirtyRect().isEmpty(), start.value == 0);

        // Asking for the bytes makes them, once; the pointer stays.
        const std::uint8_t* bytes = m->data();
        EXPECT_EQ(all(bytes), Bytes(kN, start.value));
        EXPECT_EQ(m->uniformValue(), std::nullopt);
        EXPECT_EQ(m->nonGradientData(), bytes);
        EXPECT_EQ(m->committedBytes(), bytes);
        EXPECT_EQ(m->data(), bytes);
        // The same archive with the bytes as without them.
        EXPECT_EQ(archived(*m), first);
        m->findMinMaxRect();
        EXPECT_EQ(m->dirtyRect().isEmpty(), start.value == 0);
        // The copy still holds the value, and makes the same bytes.
        EXPECT_EQ(all(copy->nonGradientData()), Bytes(kN, start.value));
    }
}

// Every change of a mask held as one value comes out as on the same mask
// holding its bytes, and so does its undo.
TEST_F(QBMaskUniformTest, ChangesAndUndoComeOutAsWithTheBytes) {
    struct Op {
        const char* what;
        bool keepsValue;  // the mask may stay held as a value
        bool undoable;    // undo returns to the start
        std::function<void(QBMask&)> run;
    };
    const std::vector<Op> ops = {
        {"stroke", false, true,
         [](QBMask& m) {
             m.beginGrouping();
             m.updateAtRelativePointWithRadius({0.3, 0.4}, 0.2, 0.8);
             m.updateAtRelativePointWithRadius({0.6, 0.5}, 0.2, 0.8);
             m.endGrouping();
         }},
        {"erasing stroke", false, true,
         [](QBMask& m) {
             m.setEraseMode(true);
             m.beginGrouping();
             m.updateAtRelativePointWithRadius({0.5, 0.5}, 0.3, 1.0);
             m.endGrouping();
         }},
        {"dab outside a change", false, false, [](QBMask& m) { m.updateAtRelativePointWithRadius({0.5, 0.5}, 0.2, 1.0); }},
        {"pending gradient", false, false, [](QBMask& m) { m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9); }},
        {"applied gradient", false, true,
         [](QBMask& m) {
             m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9);
             m.applyGradient();
         }},
        {"discarded gradient", false, true,
         [](QBMask& m) {
             m.generateGradientAtRelativePoint({0.5, 0.5}, 0.3, 0.2, 0.9);
             m.discardGradient();
         }},
        {"invert", false, true, [](QBMask& m) { m.invert(); }},
        {"clear", false, true, [](QBMask& m) { m.clear(); }},
        {"fill", true, true, [](QBMask& m) { m.fillMask(); }},
        {"first-layer mode", true, false, [](QBMask& m) { m.setFirstLayerMode(true); }},
        {"luminosity", false, true,
         [](QBMask& m) {
             m.setOriginalImage(ramp());
             m.generateLuminanceMask();
         }},
        {"whole record", false, true,
         [](QBMask& m) {
             Bytes record(kN);
             for (std::size_t i = 0; i < kN; ++i) record[i] = std::uint8_t(i * 7);
             m.setUndoData(record, {0, 0, int(kW), int(kH)});
         }},
    };
    for (const Start& start : starts()) {
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(start.what) + ", " + op.what);
            auto held = start.make();
            auto bytes = start.make();
            ASSERT_NE(held, nullptr);
            ASSERT_NE(bytes, nullptr);
            bytes->committedBytes();  // the twin holds its bytes from the start
            ASSERT_EQ(bytes->uniformValue(), std::nullopt);
            main.runOnce();
            undo.removeAllActions();

            op.run(*held);
            op.run(*bytes);
            main.runOnce();
            if (!op.keepsValue) EXPECT_EQ(held->uniformValue(), std::nullopt);
            EXPECT_EQ(held->firstLayerMode(), bytes->firstLayerMode());
            EXPECT_EQ(archived(*held), archived(*bytes));
            EXPECT_EQ(all(held->data()), all(bytes->data()));
            EXPECT_EQ(all(held->nonGradientData()), all(bytes->nonGradientData()));
            EXPECT_EQ(all(held->committedBytes()), all(bytes->committedBytes()));

            // Each registered its own undo step; both undo the same way.
            while (undo.canUndo()) {
                undo.undo();
                main.runOnce();
                EXPECT_EQ(held->firstLayerMode(), bytes->firstLayerMode());
                EXPECT_EQ(all(held->data()), all(bytes->data()));
                EXPECT_EQ(all(held->committedBytes()), all(bytes->committedBytes()));
            }
            if (op.undoable) EXPECT_EQ(all(held->data()), Bytes(kN, start.value));
        }
    }
}

}  // namespace
