// The mask's buffers, whole-mask changes, grouping and undo, notifications
// and copies.
#include "document/QBMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using umbrix::Size;

Bytes readBytes(const std::uint8_t* p, const QBMask& m) { return Bytes(p, p + m.width() * m.height()); }
// The bytes are copied out of the mask, so a result taken before a change can still be compared
// after it.
Bytes shown(const QBMask& m) { return readBytes(m.data(), m); }
Bytes committed(QBMask& m) { return readBytes(m.committedBytes(), m); }

// A stroke as the brush makes one: open, write the blend buffer inside a
// rectangle and grow the dirty rectangle, commit.
void stroke(QBMask& m, QBMask::DirtyRect r, std::uint8_t value) {
    // The turn is left open here. Callers end it themselves, which closes the undo step and
    // delivers the notifications.
    m.beginGrouping();
    runSynchronouslyOnImageProcessingQueue([&] {
        // The maximum edges are exclusive: {2, 1, 5, 4} writes columns 2 to 4 of rows 1 to 3, nine
        // pixels.
        for (int y = r.minY; y < r.maxY; ++y)
            std::memset(m.blendBytes() + std::size_t(y) * m.width() + std::size_t(r.minX), value,
                        std::size_t(r.maxX - r.minX));
        // The rectangle grows in the same synchronous block as the bytes, so both are in place
        // before endGrouping commits them.
        m.includeInDirtyRect(r);
    });
    m.endGrouping();
}

// A pattern with no zero byte, different at every place.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The values run from 1 to 254. Since 37 and 254 share no factor, a value comes back only
    // after 254 pixels, and the largest mask filled this way has 143. For example, pixel 0 gets 1,
    // pixel 1 gets 38 and pixel 7 gets 6, because 259 % 254 is 5.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(1 + (i * 37) % 254);
    return b;
}

class QBMaskTest : public ::testing::Test {
protected:
    // The order of these members matters: installed and context each refer to the member before
    // them. Destruction runs in reverse, so both scopes end while the queue and the undo manager
    // still exist.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext context{&undo};

    // Ends the main-queue turn: delivers posted notifications and closes the
    // turn's undo step.
    void endTurn() { main.runOnce(); }

    // Sets the committed mask to `bytes` as one undoable change, then ends the turn.
    void setContents(QBMask& m, const Bytes& bytes) {
        // This leaves one step on the undo stack, which tests that count steps or undo several
        // times must allow for.
        m.setUndoData(bytes, {0, 0, int(m.width()), int(m.height())});
        endTurn();
    }
};

TEST_F(QBMaskTest, CreationNeedsAPixelAndStartsWithTheDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A size is refused unless both sides hold at least one whole pixel. {5, 0.5} fails because
    // its height truncates to 0, and the last two cases cover a side that is not a number and
    // sides too large to allocate.
    for (Size s : {Size{0, 0}, Size{0, 5}, Size{5, 0.5}, Size{-4, 3}, Size{nan, 3}, Size{1e300, 1e300}})
        EXPECT_EQ(QBMask::create(s), nullptr) << s.width << " x " << s.height;

    auto m = QBMask::create({10.7, 5.2});
    ASSERT_NE(m, nullptr);
    // The pixel counts are truncated to 10 by 5, which gives the 50 bytes checked below, while
    // size() keeps the fractions it was given.
    EXPECT_EQ(m->width(), 10u);
    EXPECT_EQ(m->height(), 5u);
    EXPECT_EQ(m->size(), (Size{10.7, 5.2}));
    EXPECT_EQ(m->brushRadius(), 125.0);
    EXPECT_EQ(m->opacity(), 1.0);
    EXPECT_EQ(m->softness(), 0.5);
    EXPECT_TRUE(m->prepareUndo());
    EXPECT_FALSE(m->firstLayerMode() || m->eraseMode() || m->smartMode() || m->penAdjustOpacity() ||
                 m->penAdjustRadius() || m->isGrouping() || m->gradientMode() || m->isDrawing());
    EXPECT_EQ(shown(*m), Bytes(50, 0));
    // With no gradient pending, both accessors return the same buffer, not just equal bytes.
    EXPECT_EQ(m->data(), m->nonGradientData());
}

TEST_F(QBMaskTest, FirstLayerPaintUndoesToTheFullMaskInFirstLayerMode) {
    auto m = QBMask::create({8, 6});
    m->setFirstLayerMode(true);
    EXPECT_EQ(shown(*m), Bytes(48, 255));
    endTurn();

    // The full mask of first-layer mode is not the base of a paint stroke. Painting starts from an
    // empty mask, so everything outside the nine painted pixels ends at 0 and not at 255.
    stroke(*m, {2, 1, 5, 4}, 200);
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    Bytes painted(48, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 5; ++x) painted[y * 8 + x] = 200;
    EXPECT_EQ(shown(*m), painted);  // only the painted area shows the layer
    EXPECT_EQ(committed(*m), painted);

    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    // No turn is ended after undo(), so the mode and the bytes must already be back when the call
    // returns.
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(48, 255));
    EXPECT_EQ(committed(*m), Bytes(48, 255));

    undo.redo();
    EXPECT_FALSE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), painted);
    // A second undo after the redo shows that redoing registers the way back to first-layer mode
    // as well.
    undo.undo();
    EXPECT_TRUE(m->firstLayerMode());
}

TEST_F(QBMaskTest, ErasingFromFirstLayerModeKeepsTheRestFull) {
    auto m = QBMask::create({8, 6});
    m->setFirstLayerMode(true);
    // Erasing takes the opposite base to painting: the stroke works on the full mask, so only the
    // six pixels of its rectangle drop to 0.
    m->setEraseMode(true);
    stroke(*m, {0, 0, 3, 2}, 0);
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    const Bytes b = shown(*m);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(b[y * 8 + x], (x < 3 && y < 2) ? 0 : 255) << x << "," << y;
    undo.undo();
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(48, 255));
}

TEST_F(QBMaskTest, StrokeUndoRestoresOnlyItsRectangleAndRedoes) {
    auto m = QBMask::create({9, 7});
    const Bytes before = pattern(63);
    setContents(*m, before);
    // The exclusive edges 9 and 7 equal the mask's width and height. The corner pixel, index 6 * 9
    // + 8 = 62, changes from 9 to 3, so an edge that is one short would show up.
    stroke(*m, {4, 2, 9, 7}, 3);  // reaches the last row and column
    endTurn();
    const Bytes after = shown(*m);
    EXPECT_EQ(after[6 * 9 + 8], 3);
    EXPECT_EQ(after[0], before[0]);
    undo.undo();
    EXPECT_EQ(shown(*m), before);
    undo.redo();
    EXPECT_EQ(shown(*m), after);
}

TEST_F(QBMaskTest, ClearUndoRestoresEveryPixelOfTheBoundingBox) {
    // Big enough that the scans run in several row blocks; the non-zero
    // pixels touch the last row and the last column.
    const std::size_t w = 700, h = 300;
    auto m = QBMask::create({double(w), double(h)});
    Bytes before(w * h, 0);
    before[5 * w + 699] = 9;    // last column
    before[299 * w + 17] = 4;   // last row
    before[120 * w + 3] = 250;  // leftmost
    before[40 * w + 300] = 1;   // topmost
    setContents(*m, before);

    m->clear();
    // The box is tight around the four pixels: column 3 comes from the pixel in row 120, row 5
    // from the one in the last column, and 700 and 300 lie one past the last column and row. It is
    // read before the turn ends, so clear() has already set it on return.
    EXPECT_EQ(m->dirtyRect(), (QBMask::DirtyRect{3, 5, 700, 300}));
    endTurn();
    EXPECT_EQ(shown(*m), Bytes(w * h, 0));
    EXPECT_EQ(committed(*m), Bytes(w * h, 0));
    undo.undo();
    // Pixels outside the box were 0 before the clear, so restoring the box alone gives back the
    // whole mask.
    EXPECT_EQ(shown(*m), before);
    EXPECT_EQ(committed(*m), before);
}

TEST_F(QBMaskTest, ClearOfAnEmptyMaskRegistersAnEmptyRecord) {
    auto m = QBMask::create({5, 4});
    m->clear();
    endTurn();
    EXPECT_TRUE(m->dirtyRect().isEmpty());
    // The step is registered although no pixel changed, so each clear() has an undo to match it,
    // and undoing an empty rectangle must work.
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_EQ(shown(*m), Bytes(20, 0));
}

TEST_F(QBMaskTest, ClearFromFirstLayerModeUndoesToFirstLayerMode) {
    auto m = QBMask::create({5, 4});
    m->setFirstLayerMode(true);
    // The mode is left by the clear itself, and its undo has to bring back both the flag and the
    // 255 bytes.
    m->clear();
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(20, 0));
    undo.undo();
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(20, 255));
}

TEST_F(QBMaskTest, InvertTwiceIsTheIdentityAndUndoesByInverting) {
    auto m = QBMask::create({13, 11});
    const Bytes before = pattern(143);
    setContents(*m, before);
    m->invert();
    // Ending the turn between the two inversions gives each its own undo step, so the undos below
    // can take them back one at a time.
    endTurn();
    const Bytes inverted = shown(*m);
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(inverted[i], 255 - before[i]);
    m->invert();
    endTurn();
    EXPECT_EQ(shown(*m), before);

    // The stack holds the contents, the first inversion and the second. Two undos remove both
    // inversions and leave the contents, and one redo applies the first again.
    undo.undo();
    EXPECT_EQ(shown(*m), inverted);
    undo.undo();
    EXPECT_EQ(shown(*m), before);
    undo.redo();
    EXPECT_EQ(shown(*m), inverted);
}

TEST_F(QBMaskTest, InvertFromFirstLayerModeUndoesToThatMode) {
    auto m = QBMask::create({6, 5});
    m->setFirstLayerMode(true);
    endTurn();
    m->invert();
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    // Every byte is 255 in first-layer mode, so the inversion gives 255 - 255 = 0 everywhere.
    EXPECT_EQ(shown(*m), Bytes(30, 0));
    undo.undo();
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(30, 255));
    undo.redo();
    EXPECT_EQ(shown(*m), Bytes(30, 0));
}

TEST_F(QBMaskTest, FillMaskEntersFirstLayerModeAndUndoesToThePreviousBytes) {
    auto m = QBMask::create({7, 3});
    const Bytes before = pattern(21);
    setContents(*m, before);
    m->fillMask();
    endTurn();
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(21, 255));
    undo.undo();
    EXPECT_EQ(shown(*m), before);
}

TEST_F(QBMaskTest, NoUndoBlockRegistersNothingAndRestoresTheSwitch) {
    auto m = QBMask::create({4, 4});
    // The switch is off only while the block runs. Filling gives 255 and inverting turns that into
    // 0, so the mask ends with the bytes it began with.
    m->runNoUndoBlock([&] {
        EXPECT_FALSE(m->prepareUndo());
        m->fillMask();
        m->invert();
    });
    EXPECT_TRUE(m->prepareUndo());
    endTurn();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(shown(*m), Bytes(16, 0));
}

TEST_F(QBMaskTest, UndoRecordsThatDoNotFitTheMaskAreIgnored) {
    auto m = QBMask::create({4, 4});
    m->setUndoData(Bytes(16, 9), {0, 0, 5, 4});  // leaves the mask
    m->setUndoData(Bytes(15, 9), {0, 0, 4, 4});  // short
    // The minimum lies above the maximum on both axes. Width and height would both be negative and
    // their product positive, so a test of the area alone would not catch this rectangle.
    m->setUndoData(Bytes(3, 9), {INT32_MAX, INT32_MAX, 0, 0});
    endTurn();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(shown(*m), Bytes(16, 0));
}

// The luminosity mask: a table of pixels and the bytes they give.
TEST_F(QBMaskTest, LuminosityMaskClampsAndUndoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float r, g, b;
        std::uint8_t expected;
    };
    // The expected bytes fit the weights 0.299, 0.587 and 0.114, with the sum clamped to 0..1,
    // multiplied by 255 and truncated: 0.5 gives 127.5 and so 127. Channels are not clamped before
    // weighting: red 3 gives 0.897 * 255 = 228.7, so 228, where a clamped red would give 76. A
    // channel that is not a number gives 0.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},          {1, 1, 1, 255},         {0.5f, 0.5f, 0.5f, 127}, {1, 0, 0, 76},
        {0, 1, 0, 149},        {0, 0, 1, 29},          {2, 2, 2, 255},          {1.2f, 1.0f, 1.1f, 255},
        {-0.5f, 0, 0, 0},      {nan, 0.5f, 0.5f, 0},   {0.2f, 0.4f, 0.6f, 92},  {3, 0, 0, 228},
    };
    // Rows of 7: the cases fall both in four-pixel groups and in row tails.
    const std::size_t w = 7, h = 5;
    auto image = QBImage::createWithSize(w, h);
    // The 35 pixels cycle through the 12 cases, so each case appears at least twice, at different
    // places in a row.
    for (std::size_t i = 0; i < w * h; ++i) {
        const Case& c = cases[i % cases.size()];
        float* px = image->data() + 4 * i;
        px[0] = 1;
        px[1] = c.r;
        px[2] = c.g;
        px[3] = c.b;
    }
    auto m = QBMask::create({double(w), double(h)});
    const Bytes before = pattern(w * h);
    setContents(*m, before);
    m->setOriginalImage(image);
    ASSERT_TRUE(m->generateLuminanceMask());
    endTurn();
    const Bytes lum = shown(*m);
    for (std::size_t i = 0; i < w * h; ++i)
        EXPECT_EQ(int(lum[i]), int(cases[i % cases.size()].expected)) << "pixel " << i;
    EXPECT_EQ(committed(*m), lum);
    // The two steps are setContents and the luminosity mask; setting the original image registers
    // none.
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    EXPECT_EQ(shown(*m), before);  // including the last row and column
    undo.redo();
    EXPECT_EQ(shown(*m), lum);
}

TEST_F(QBMaskTest, LuminosityMaskFromFirstLayerModeUndoesToThatMode) {
    auto image = QBImage::createWithSize(3, 2);
    for (std::size_t i = 0; i < 24; ++i) image->data()[i] = 0.25f;
    auto m = QBMask::create({3, 2});
    m->setOriginalImage(image);
    m->setFirstLayerMode(true);
    endTurn();
    ASSERT_TRUE(m->generateLuminanceMask());
    endTurn();
    EXPECT_FALSE(m->firstLayerMode());
    // 0.25 * 255 is 63.75, which truncates to 63.
    EXPECT_EQ(shown(*m), Bytes(6, 63));
    undo.undo();
    EXPECT_TRUE(m->firstLayerMode());
    EXPECT_EQ(shown(*m), Bytes(6, 255));
}

TEST_F(QBMaskTest, LuminosityMaskNeedsAnImageOfTheMasksSize) {
    auto m = QBMask::create({3, 2});
    EXPECT_FALSE(m->generateLuminanceMask());
    // A 2 by 3 image has the same six pixels as the 3 by 2 mask, so comparing pixel counts is not
    // enough; width and height must each match.
    m->setOriginalImage(QBImage::createWithSize(2, 3));
    EXPECT_FALSE(m->generateLuminanceMask());
    endTurn();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBMaskTest, LuminosityMaskOffTheMainThreadRegistersItsUndoOnTheMainQueue) {
    auto image = QBImage::createWithSize(5, 5);
    for (std::size_t i = 0; i < 100; ++i) image->data()[i] = 1.0f;
    auto m = QBMask::create({5, 5});
    m->setOriginalImage(image);
    bool made = false;
    std::thread worker([&] { made = m->generateLuminanceMask(); });
    // The main thread is blocked here and cannot run its queue, so generateLuminanceMask must
    // finish without waiting for the main queue. The join also makes it valid to read `made`
    // afterwards.
    worker.join();
    ASSERT_TRUE(made);
    EXPECT_EQ(shown(*m), Bytes(25, 255));
    // The bytes are already changed, but the undo record still waits on the main queue until the
    // turn ends.
    EXPECT_FALSE(undo.canUndo());  // not yet registered
    endTurn();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(shown(*m), Bytes(25, 0));
}

TEST_F(QBMaskTest, NotificationsArePostedOnTheMainQueueForChangesOnly) {
    auto m = QBMask::create({4, 4});
    int count = 0;
    bool hadUserInfo = false;
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBMaskDidChangeNotification, m.get(), [&](const umbrix::Notification& n) {
            ++count;
            hadUserInfo = hadUserInfo || !n.userInfo.empty();
        });

    // A group that is opened and closed without touching a pixel counts as no change.
    m->beginGrouping();
    m->endGrouping();
    m->setFirstLayerMode(false);  // unchanged
    endTurn();
    EXPECT_EQ(count, 0);

    m->setFirstLayerMode(true);
    EXPECT_EQ(count, 0);  // asynchronous
    endTurn();
    EXPECT_EQ(count, 1);
    m->setFirstLayerMode(false);  // only the flag
    m->fillMask();
    m->clear();
    m->invert();
    m->setUndoData(Bytes(16, 1), {0, 0, 4, 4});
    endTurn();
    // One notification came from the earlier turn. Of the five calls in this turn, clearing the
    // flag posts nothing and the other four post one each, without being merged: 1 + 4 = 5.
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(hadUserInfo);

    // This is posted before the second observer is added, yet that observer receives it, because
    // observers are looked up when the turn delivers the notification.
    m->postDidChange(umbrix::Rect(1, 2, 3, 4));
    std::optional<umbrix::Rect> rect;
    auto token2 = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBMaskDidChangeNotification, m.get(),
        [&](const umbrix::Notification& n) { rect = n.userInfo.get<umbrix::Rect>("rect"); });
    endTurn();
    EXPECT_EQ(rect, umbrix::Rect(1, 2, 3, 4));
}

TEST_F(QBMaskTest, CopyIsIndependentAndSharesTheOriginalImage) {
    auto image = QBImage::createWithSize(6, 4);
    auto m = QBMask::create({6, 4});
    m->setOriginalImage(image);
    m->setBrushRadius(10);
    m->setEraseMode(true);
    const Bytes before = pattern(24);
    setContents(*m, before);

    auto c = m->copy();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), m->size());
    EXPECT_EQ(c->originalImage(), image);
    EXPECT_EQ(shown(*c), before);
    // The copy takes the bytes, the size, the image and first-layer mode, but brush settings such
    // as radius and erase mode start again from their defaults.
    EXPECT_EQ(c->brushRadius(), 125.0);
    EXPECT_FALSE(c->eraseMode());
    EXPECT_FALSE(c->firstLayerMode());

    m->invert();
    EXPECT_EQ(shown(*c), before);
    c->clear();
    // The inverted pattern holds values from 1 to 254, so an all-zero mask here could only come
    // from the copy's clear() reaching the original.
    EXPECT_NE(shown(*m), Bytes(24, 0));

    m->setFirstLayerMode(true);
    EXPECT_TRUE(m->copy()->firstLayerMode());
    EXPECT_EQ(shown(*m->copy()), Bytes(24, 255));
    endTurn();
}

TEST_F(QBMaskTest, DataShowsThePendingGradientAndNonGradientDataDoesNot) {
    auto m = QBMask::create({5, 3});
    const Bytes before = pattern(15);
    setContents(*m, before);

    m->beginGrouping();
    EXPECT_TRUE(m->isDrawing());
    runSynchronouslyOnImageProcessingQueue([&] {
        // In gradient mode data() returns the session buffer, while nonGradientData() stays on the
        // committed mask. An open group then no longer counts as drawing.
        m->setGradientMode(true);
        std::memset(m->sessionBytes(), 77, 15);
    });
    EXPECT_FALSE(m->isDrawing());
    EXPECT_EQ(shown(*m), Bytes(15, 77));
    EXPECT_EQ(readBytes(m->nonGradientData(), *m), before);

    // Dropped without committing: back to the committed mask.
    runSynchronouslyOnImageProcessingQueue([&] {
        m->setGradientMode(false);
        // The session bytes are zeroed before the group is dropped, so the 77s are not left behind
        // for a later change.
        std::memset(m->sessionBytes(), 0, 15);
        m->abandonGrouping();
    });
    EXPECT_EQ(m->data(), m->nonGradientData());
    EXPECT_EQ(shown(*m), before);
    EXPECT_FALSE(m->isGrouping());
    endTurn();
}

TEST_F(QBMaskTest, CommittingClearsTheSessionBuffer) {
    auto m = QBMask::create({4, 2});
    m->beginGrouping();
    runSynchronouslyOnImageProcessingQueue([&] {
        std::memset(m->sessionBytes(), 50, 8);
        std::memset(m->blendBytes(), 50, 8);
        // The whole mask is marked as changed, so the commit covers all eight bytes.
        m->setDirtyRect({0, 0, 4, 2});
    });
    m->endGrouping();
    endTurn();
    // Gradient mode serves here only as a window: it makes data() show the session buffer, which
    // the commit must have reset to 0, while the committed mask keeps the 50s.
    m->setGradientMode(true);
    EXPECT_EQ(shown(*m), Bytes(8, 0));  // the session buffer
    m->setGradientMode(false);
    EXPECT_EQ(shown(*m), Bytes(8, 50));
}

}  // namespace
