// Page control, scroller, drag view and trash view.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "ui/common/QBImageStore.h"
#include "ui/panels/views/QBDragView.h"
#include "ui/panels/views/QBPageControl.h"
#include "ui/panels/views/QBScroller.h"
#include "ui/panels/views/QBTrashView.h"
#include "ui/support/UiTestSupport.h"

TEST(PageControl, DotGeometry) {
    struct Case { QSizeF bounds; int count; std::vector<double> xs; double size; };
    // A dot is as wide as the control is high, with gaps of 5, and the row is centred. Five dots
    // of 10 need 50 + 20 = 70 points, leaving 15 on each side. Three dots of 11 need 43, and the
    // 28.5 left over on each side is rounded down to 28.
    for (const Case& c : {Case{QSizeF(100, 10), 5, {15, 30, 45, 60, 75}, 10}, Case{QSizeF(100, 11), 3, {28, 44, 60}, 11},
                          Case{QSizeF(100, 10), 1, {45}, 10}}) {
        for (int i = 0; i < c.count; ++i) {
            const QRectF r = QBPageControl::rectForItemIndex(i, c.count, c.bounds);
            EXPECT_EQ(r.x(), c.xs[size_t(i)]) << c.bounds.height() << " dot " << i;
            EXPECT_EQ(r.width(), c.size);
            EXPECT_EQ(r.height(), c.size);
            EXPECT_EQ(r.y(), 0);
        }
    }
}

TEST(PageControl, ClicksSelectAndAlwaysSend) {
    QBPageControl control;
    control.resize(100, 10);
    QSignalSpy changes(&control, &QBPageControl::selectedIndexChanged);
    int sent = 0;
    std::vector<qint64> seen;
    control.setAction([&](QBPageControl* c) {
        ++sent;
        seen.push_back(c->selectedIndex());
    });
    // No dots: nothing drawn, clicks do nothing.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(uitest::renderWidget(control, 1.0).pixelColor(50, 5).alpha(), 0);

    control.setNumberOfItems(5);
    // The same point coordinates serve both ratios. With five dots in 100 points the first spans
    // 15 to 25 and the second 30 to 40, so 20 and 35 are their middles and 27 is in the gap.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(control, ratio);
        EXPECT_GT(uitest::probe(img, 20, 5).alpha(), 0) << ratio;   // a dot
        EXPECT_EQ(uitest::probe(img, 27, 5).alpha(), 0) << ratio;   // the gap
        EXPECT_NE(uitest::probe(img, 20, 5), uitest::probe(img, 35, 5)) << ratio;  // selected differs
    }
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(47, 5));  // third dot
    EXPECT_EQ(control.selectedIndex(), 2);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(47, 5));  // again: sent again, no change
    // 28 lies between the first dot's end at 25 and the second's start at 30, so it neither
    // selects nor sends.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(28, 5));  // between dots
    // The action runs for each click on a dot, even the selected one, while the signal counted
    // next fires only when the index really changes.
    EXPECT_EQ(seen, (std::vector<qint64>{2, 2}));
    EXPECT_EQ(changes.count(), 1);
    // Setting the index it already has from code must not emit the signal either.
    control.setSelectedIndex(2);
    EXPECT_EQ(changes.count(), 1);
}

TEST(Scroller, TurnsItsImagesForHorizontalBars) {
    // The longer side decides the direction: taller than wide is vertical.
    EXPECT_TRUE(QBScroller::isVertical(QSizeF(15, 200)));
    EXPECT_FALSE(QBScroller::isVertical(QSizeF(200, 15)));
    double back = 0, thumb = 0;
    QBScroller::getBackWidth(&back, &thumb);
    EXPECT_EQ(back, QBImageStore::sizeOfImageNamed(QStringLiteral("scroller_back")).width());
    EXPECT_EQ(QBScroller::scrollerWidth(), back);
    EXPECT_EQ(QBScroller::offsetForMacVersion(), 0.0);
    // With a 15-point slot and a 7-point knob the knob lies at 4.
    ASSERT_EQ(back, 15);
    ASSERT_EQ(thumb, 7);
    // The knob is centred across the slot, (15 - 7) / 2 = 4, and keeps its position and length
    // along the bar. The horizontal case below is the same with the axes exchanged.
    const QRectF v = QBScroller::knobRect(QRectF(0, 0, 15, 200), QRectF(0, 20, 15, 60));
    EXPECT_EQ(v, QRectF(4, 20, 7, 60));
    const QRectF h = QBScroller::knobRect(QRectF(0, 0, 200, 15), QRectF(20, 0, 60, 15));
    EXPECT_EQ(h, QRectF(20, 4, 60, 7));
    const QPixmap upright = QBScroller::properImageWithName(QStringLiteral("scroller_top"), true, 1.0);
    const QPixmap turned = QBScroller::properImageWithName(QStringLiteral("scroller_top"), false, 1.0);
    // A quarter turn swaps width and height, so one set of upright images serves both directions.
    EXPECT_EQ(turned.width(), upright.height());
    EXPECT_EQ(turned.height(), upright.width());

    for (qreal ratio : {1.0, 2.0}) {
        for (Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
            QScrollBar bar(o);
            // QWidget does not take ownership of a style, so the shared one can be given to bar
            // after bar.
            bar.setStyle(QBScroller::shared());
            bar.resize(o == Qt::Vertical ? QSize(15, 200) : QSize(200, 15));
            bar.setRange(0, 100);
            bar.setPageStep(50);
            // At the minimum the knob begins at the near end, so the probes 30 points along the
            // bar fall within its length.
            bar.setValue(0);
            const QImage img = uitest::renderWidget(bar, ratio);
            // The knob's middle is drawn across the bar's middle, not at its
            // edge (the slot shows there).
            const QPointF knobMiddle = o == Qt::Vertical ? QPointF(7.5, 30) : QPointF(30, 7.5);
            const QPointF slotEdge = o == Qt::Vertical ? QPointF(2.5, 30) : QPointF(30, 2.5);
            // Across the bar the knob covers 4 to 11, so 7.5 is its middle and 2.5 lies on the
            // slot beside it.
            EXPECT_NE(uitest::probe(img, knobMiddle.x(), knobMiddle.y()),
                      uitest::probe(img, slotEdge.x(), slotEdge.y()))
                << o << " " << ratio;
            EXPECT_EQ(bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent), 15);
        }
    }
}

TEST(DragView, AreaClampingAndWholePoints) {
    QWidget parent;
    parent.resize(500, 400);
    auto* view = new QBDragView(&parent);
    view->setGeometry(100, 100, 300, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The area is given with y running upwards: 200 - 31 = 169 is the top strip. In widget
    // coordinates that strip is the first 31 points, so a press at y 10 is inside it.
    EXPECT_EQ(view->dragArea(), QRectF(0, 169, 300, 31));
    // A press at layout y 100 (widget y 100 too) starts nothing.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_FALSE(view->dragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, 100));
    // In the strip it drags; far to the right it stops at the parent's edge.
    const auto send = [&](QEvent::Type type, const QPointF& p, Qt::MouseButtons buttons) {
        // The global position is worked out from where the view is now, so the offsets of later
        // moves start from the view's new place.
        QMouseEvent e(type, p, view->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(150, 10), Qt::LeftButton);
    EXPECT_TRUE(view->dragging());
    send(QEvent::MouseMove, QPointF(150 + 20.6, 10 - 5.3), Qt::LeftButton);
    // From (100, 100) the drag leads to (120.6, 94.7), which is rounded to whole points.
    EXPECT_EQ(view->pos(), QPoint(121, 95));
    send(QEvent::MouseMove, QPointF(150 + 900, 10), Qt::LeftButton);
    // QRect::right() is x + width - 1, hence the added 1 to get the true edge.
    EXPECT_EQ(view->geometry().right() + 1, parent.width());
    send(QEvent::MouseButtonRelease, QPointF(150, 10), Qt::NoButton);
    EXPECT_FALSE(view->dragging());

    struct Case { QRectF frame; QRectF expected; };
    const QRectF bounds(0, 0, 500, 400);
    // Fractions are rounded first: 10.4 to 10 and 20.6 to 21. A frame sticking out is pushed back
    // in, so x 400 becomes 500 - 300 = 200. A frame larger than the bounds keeps its size and is
    // placed at the origin.
    for (const Case& c : {Case{QRectF(10.4, 20.6, 300, 200), QRectF(10, 21, 300, 200)},
                          Case{QRectF(400, -30, 300, 200), QRectF(200, 0, 300, 200)},
                          Case{QRectF(-50, 350, 300, 200), QRectF(0, 200, 300, 200)},
                          Case{QRectF(30, 30, 600, 500), QRectF(0, 0, 600, 500)}})
        EXPECT_EQ(QBDragView::validateFrame(c.frame, bounds), c.expected) << c.frame.x() << "," << c.frame.y();
}

namespace trashtest {
// Agrees to everything it is asked, so when the text drag is refused below, the refusal comes from
// the view itself.
struct AgreeingDelegate : QBTrashViewDelegate {
    bool trashViewShouldTrash(QBTrashView*, const QMimeData*) override { return true; }
    bool trashViewPerformDragOperation(QBTrashView*, const QMimeData*) override { return true; }
};
}  // namespace trashtest

TEST(TrashView, RefusesDropsWithoutADelegate) {
    QBTrashView trash;
    trash.resize(200, 40);
    EXPECT_TRUE(trash.acceptDrops());
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some file.qbp"))});
    EXPECT_EQ(trash.draggingEntered(&urls), Qt::IgnoreAction);
    EXPECT_FALSE(trash.performDragOperation(&urls));
    // Goes through Qt's real event path as well, since a drag that is not accepted on entry is
    // never dropped on the widget.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&trash, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Only a delegate that agrees turns a URL drag into a move; other data
    // stays refused.
    trashtest::AgreeingDelegate delegate;
    trash.setDelegate(&delegate);
    EXPECT_EQ(trash.draggingEntered(&urls), Qt::MoveAction);
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_EQ(trash.draggingEntered(&text), Qt::IgnoreAction);
    // The text is drawn (white on nothing).
    const QImage img = uitest::renderWidget(trash, 1.0);
    bool anyWhite = false;
    // Looks for a single nearly opaque pixel near the top left corner and stops at the first, so
    // the result does not depend on the exact shape of the letters.
    for (int x = 0; x < 120 && !anyWhite; ++x)
        for (int y = 0; y < 20 && !anyWhite; ++y) anyWhite = img.pixelColor(x, y).alpha() > 200;
    EXPECT_TRUE(anyWhite);
}
