// The brush bar wired to a real canvas as the main window wires it: a stroke
// of real pointer events reaches the active mask under the stroke only, as
// one undo step, and the canvas shows the brush cursor of the bar's Size.
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>
#include <cmath>

#include "BrushTestSupport.h"
#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/brush/QBBrushCanvasLink.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/brush/QBBrushCursor.h"
#include "ui/support/UiTestSupport.h"

namespace brushtest {

namespace {

struct Canvas {
    Stack s{600, 400};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext scoped{&undo};
    QBBrushControlController bar;
    QBBrushContextController popover;
    QBPreviewController preview;
    QBImageView* view = nullptr;
    std::shared_ptr<QBMask> mask;

    Canvas() {
        popover.setBrushController(&bar);
        preview.setLayerController(s.stack);
        bar.setLayerController(s.stack);
        QBBrushCanvasLink::connect(preview, bar, &popover);
        QWidget* canvas = preview.view();
        canvas->resize(800, 560);
        canvas->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas));
        view = preview.mainImageView();
        EXPECT_TRUE(uitest::waitUntil([&] { return view->hasContents(); }));
        preview.setActionState(QBPreviewController::ActionBrush);
        mask = QBLayerCoordinator::activeLayer()->mask();
    }
    // The mask byte under a widget point of the view.
    int byteAt(QPointF widget) const {
        const umbrix::Point r = view->relativePointForPosition(widget, true);
        const int x = std::clamp(int(r.x * (mask->width() - 1) + 0.5), 0, int(mask->width()) - 1);
        const int y = std::clamp(int((1 - r.y) * (mask->height() - 1) + 0.5), 0, int(mask->height()) - 1);
        return mask->data()[std::size_t(y) * mask->width() + std::size_t(x)];
    }
    void hover(QPointF p) { send(view, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
};

}  // namespace

TEST(BrushCanvas, AStrokeChangesTheMaskUnderItOnlyAsOneUndoStep) {
    Canvas f;
    f.bar.setBrushSize(40);
    f.bar.setSoftness(0);
    f.bar.setOpacity(100);
    ASSERT_EQ(f.mask->brushRadius(), 20);
    // A mask nobody painted is full; a first stroke starts from empty.
    const QPointF from(300, 280), to(500, 280), away(400, 120);
    EXPECT_EQ(f.byteAt(from), 255);
    EXPECT_EQ(f.byteAt(away), 255);
    const std::size_t stepsBefore = f.undo.undoCount();

    send(f.view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        send(f.view, QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::NoButton, Qt::LeftButton);
    send(f.view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    uitest::settle();

    EXPECT_FALSE(f.mask->isDrawing());
    for (const QPointF p : {from, (from + to) / 2, to, from + QPointF(0, 8), to - QPointF(0, 8)})
        EXPECT_GT(f.byteAt(p), 200) << p.x() << "," << p.y();
    // Well outside the 20-point radius nothing was painted.
    for (const QPointF p : {away, from - QPointF(60, 0), to + QPointF(60, 0), from + QPointF(0, 60)})
        EXPECT_EQ(f.byteAt(p), 0) << p.x() << "," << p.y();
    EXPECT_EQ(f.undo.undoCount(), stepsBefore + 1);
    f.undo.undo();
    uitest::settle();
    EXPECT_EQ(f.byteAt((from + to) / 2), 255);
    EXPECT_EQ(f.byteAt(away), 255);
}

TEST(BrushCanvas, TheCanvasCursorIsTheBrushOfTheBarsSize) {
    Canvas f;
    const int largest = QBBrushCursor::largestCursorSize();
    const double ratio = f.view->devicePixelRatioF();
    // A size that fits a real cursor on this display.
    const int size = std::min(60, int(largest / ratio));
    ASSERT_GT(size, 10);
    f.bar.setBrushSize(size);
    f.hover(QPointF(400, 280));
    EXPECT_EQ(f.view->cursor().pixmap().deviceIndependentSize(), QSizeF(size, size));
    EXPECT_EQ(f.view->cursor().hotSpot(), QPoint(size / 2, size / 2));
    EXPECT_FALSE(f.view->drawsPointerImage());
    // A new Size reaches the canvas through the cursor notification.
    f.bar.setBrushSize(size - 10);
    EXPECT_EQ(f.view->cursor().pixmap().deviceIndependentSize(), QSizeF(size - 10, size - 10));

    // Larger than the display's cursors (a server that takes 64-pixel
    // cursors at most): a small cross, and the canvas draws the brush at the
    // pointer.
    QBBrushCursor::setLargestCursorSize(64);
    const auto restore = qScopeGuard([] { QBBrushCursor::setLargestCursorSize(0); });
    f.bar.setBrushSize(400);
    EXPECT_LT(f.view->cursor().pixmap().deviceIndependentSize().width(), 20);
    EXPECT_TRUE(f.view->drawsPointerImage());
    const QImage frame = f.view->grabFramebuffer();
    // The brush's outer ring, 199 points right of the pointer: light.
    const QColor ring = frame.pixelColor(int((400 + 199) * ratio), int(280 * ratio));
    const QColor beside = frame.pixelColor(int((400 + 205) * ratio), int(280 * ratio));
    EXPECT_GT(ring.lightness(), beside.lightness() + 40);
    // Leaving draw mode drops it.
    f.preview.setActionState(QBPreviewController::ActionNone);
    f.hover(QPointF(410, 280));
    EXPECT_FALSE(f.view->drawsPointerImage());
}

}  // namespace brushtest
