// The dim window and the overlay shown over it, with their real widgets.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTimer>

#include "ui/common/ModalSession.h"
#include "ui/common/QBAbstractOverlayWindow.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBDimmWindow.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Counts direct children only, so a background view nested deeper in the window does not distort
// the number.
int dimViews(const QWidget& window) {
    return int(window.findChildren<QBBackgroundView*>(Qt::FindDirectChildrenOnly).size());
}

// Two colours in a 2 x 1 point checker, at a device-pixel ratio.
QPixmap checkerPattern(qreal ratio) {
    QPixmap pattern(QSize(2, 1) * ratio);
    // The ratio has to be set before the painter is created, because the painter then works in
    // points. At ratio 2 the pixmap has 4 x 2 pixels, and each one-point square fills 2 x 2 of
    // them.
    pattern.setDevicePixelRatio(ratio);
    QPainter p(&pattern);
    p.fillRect(QRectF(0, 0, 1, 1), QColor(200, 100, 40));
    p.fillRect(QRectF(1, 0, 1, 1), QColor(20, 240, 120));
    return pattern;
}

}  // namespace

TEST(QBDimmWindow, DimmingAddsOneViewAndUndimmingRemovesIt) {
    QBDimmWindow window;
    window.resize(300, 200);
    window.show();
    // 0.6 * 255 = 153.
    EXPECT_EQ(window.dimmColor(), QColor(0, 0, 0, 153)) << "black at alpha 0.6 until set";

    window.setDimmed(false);  // not dimmed yet: only the background is refreshed
    EXPECT_FALSE(window.dimmed());
    EXPECT_EQ(dimViews(window), 0);
    EXPECT_EQ(window.dimmView(), nullptr);

    window.setDimmed(true, false);
    // Dimming a window that is already dimmed must not stack a second view on the first, whichever
    // animation flag is passed.
    window.setDimmed(true, true);
    EXPECT_TRUE(window.dimmed());
    ASSERT_EQ(dimViews(window), 1);
    QBBackgroundView* view = window.dimmView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), window.rect());
    EXPECT_EQ(view->backgroundColor(), QColor(0, 0, 0, 153));
    EXPECT_TRUE(view->canMoveWindow());
    window.resize(420, 260);
    EXPECT_EQ(view->geometry(), window.rect()) << "the dim view follows the window's size";

    window.setDimmed(false, false);
    EXPECT_FALSE(window.dimmed());
    EXPECT_EQ(dimViews(window), 0);
    EXPECT_EQ(window.dimmView(), nullptr);
}

TEST(QBDimmWindow, AnimatedUndimmingRemovesTheViewWhenTheFadeEnds) {
    // The switch is shared by the whole program, so it is turned off again on the last line.
    QBAnimations::setEnabled(true);
    QBDimmWindow window;
    window.resize(100, 80);
    window.setDimmed(true, true);
    // A QPointer becomes null when its object is deleted, which lets the test see the removal
    // without touching a dead view.
    QPointer<QBBackgroundView> view = window.dimmView();
    ASSERT_TRUE(view);
    window.setDimmed(false, true);
    // The flag changes at once, while the view itself lives on until the fade has ended.
    EXPECT_FALSE(window.dimmed());
    EXPECT_TRUE(view) << "still fading out";
    EXPECT_TRUE(uitest::waitUntil([&] { return view.isNull(); }));
    EXPECT_EQ(window.dimmView(), nullptr);
    QBAnimations::setEnabled(false);
}

TEST(QBDimmWindow, BackgroundIsThePatternDarkenedByTheDimColourWhileDimmed) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QBDimmWindow window;
        window.resize(40, 20);
        EXPECT_EQ(window.backgroundBrush().style(), Qt::NoBrush);
        const QPixmap pattern = checkerPattern(ratio);
        window.setPatternImage(pattern);
        // The same cache key means that the brush holds the pattern itself and not a repainted
        // copy.
        EXPECT_EQ(window.backgroundBrush().texture().cacheKey(), pattern.cacheKey()) << "plain pattern";

        // Alpha 128 of 255 is about one half, so source and pattern count almost equally in the
        // mix.
        window.setDimmColor(QColor(0, 0, 64, 128));
        window.setDimmed(true);
        const QImage dimmed = window.backgroundBrush().texture().toImage();
        ASSERT_EQ(dimmed.size(), pattern.size());
        EXPECT_EQ(dimmed.devicePixelRatio(), ratio);
        const QImage plain = pattern.toImage();
        // The pattern varies only in x, so one row is enough. The pixel (200, 100, 40) should
        // become (100, 50, 52), and (20, 240, 120) should become (10, 120, 92). The tolerance of
        // 1.5 covers rounding and the small excess of 128 / 255 over one half.
        for (int x = 0; x < dimmed.width(); ++x) {
            const QColor p = plain.pixelColor(x, 0), d = dimmed.pixelColor(x, 0);
            // Source-over of (0, 0, 64) at alpha 0.5 on the pattern's pixel.
            EXPECT_NEAR(d.red(), p.red() / 2.0, 1.5) << x;
            EXPECT_NEAR(d.green(), p.green() / 2.0, 1.5) << x;
            EXPECT_NEAR(d.blue(), (p.blue() + 64) / 2.0, 1.5) << x;
        }
        // The window paints that background (the dim view hidden to see it).
        window.dimmView()->hide();
        const QImage shown = uitest::renderWidget(window, ratio);
        EXPECT_EQ(uitest::probe(shown, 0.5, 0.5), dimmed.pixelColor(0, 0));
        // The probe counts points and pixelColor() counts device pixels. The second colour starts
        // at pixel 1 at ratio 1 and at pixel 2 at ratio 2, which is int(ratio).
        EXPECT_EQ(uitest::probe(shown, 1.5, 0.5), dimmed.pixelColor(int(ratio), 0));

        window.setDimmed(false);
        EXPECT_EQ(window.backgroundBrush().texture().cacheKey(), pattern.cacheKey()) << "plain again";
        // A null pixmap takes the pattern away, and the brush goes back to none.
        window.setPatternImage(QPixmap());
        EXPECT_EQ(window.backgroundBrush().style(), Qt::NoBrush);
    }
}

namespace {

// The fixed size makes the centred position predictable.
class FixedOverlay : public QBAbstractOverlayWindow {
public:
    FixedOverlay() { setFixedSize(400, 300); }
};

// Holds what the callbacks see while the overlay is up. Most of these states are gone again once
// the modal call returns, so they are stored first and checked afterwards.
struct OverlayRecord {
    QPoint position;
    bool parentDimmedWhenShown = false;
    bool parentDimmedInCompletion = false;
    int completions = 0;
    bool wasModal = false;
};

}  // namespace

TEST(QBAbstractOverlayWindow, CentresWithHalvesRoundedAwayFromZero) {
    struct Row {
        QRect parent;
        QSize overlay;
        QPoint expected;
    };
    // The halved difference is rounded before the parent's origin is added. In the last row (200 -
    // 203) / 2 = -1.5 becomes -2 and 40 - 2 = 38, while rounding the sum 38.5 would give 39. A
    // negative result is kept, so an overlay larger than its parent sticks out evenly.
    const Row rows[] = {
        {{100, 100, 1001, 700}, {400, 300}, {401, 300}},  // half of 601 is 300.5 -> 301
        {{0, 0, 400, 300}, {400, 300}, {0, 0}},
        {{50, 40, 300, 200}, {401, 203}, {-1, 38}},        // -50.5 -> -51, -1.5 -> -2
    };
    for (const Row& row : rows)
        EXPECT_EQ(QBAbstractOverlayWindow::centredOrigin(row.parent, row.overlay), row.expected);
}

TEST(QBAbstractOverlayWindow, ShowsModallyOverTheDimmedParentAndCloses) {
    // showInWindow() finds the class by this name. The null factory registered at the end removes
    // the entry again.
    QBAbstractOverlayWindow::registerWindowFactory(QStringLiteral("FixedOverlay"), [] { return new FixedOverlay(); });
    QBDimmWindow parent;
    // The same parent rect as the first row of the centring test, which is why the position
    // expected below is (401, 300).
    parent.setGeometry(100, 100, 1001, 700);
    parent.show();
    struct Row {
        const char* what;
        bool byWindowManager;
    };
    // Running both ways of closing on one parent also shows that the first round leaves nothing
    // behind that would hinder the second.
    for (const Row row : {Row{"the close control", false}, Row{"the window manager's close", true}}) {
        SCOPED_TRACE(row.what);
        OverlayRecord record;
        // showInWindow() does not return until the overlay is closed, so the timer is set
        // beforehand. It fires inside the modal loop, where it inspects the overlay and then
        // closes it; without that the test would hang.
        QTimer::singleShot(0, [&] {
            QBAbstractOverlayWindow* overlay = QBAbstractOverlayWindow::shown();
            ASSERT_NE(overlay, nullptr);
            record.position = overlay->pos();
            record.parentDimmedWhenShown = parent.dimmed();
            record.wasModal = ModalSession::currentModalWindow() == overlay;
            if (row.byWindowManager) overlay->close();
            else overlay->close(static_cast<QObject*>(overlay));
        });
        QBAbstractOverlayWindow::showInWindow(QStringLiteral("FixedOverlay"), &parent, [&] {
            ++record.completions;
            record.parentDimmedInCompletion = parent.dimmed();
        });
        // By this point the modal call has returned, so the record is complete and the parent's
        // state is the final one.
        EXPECT_EQ(record.position, QPoint(401, 300));
        EXPECT_TRUE(record.parentDimmedWhenShown);
        EXPECT_TRUE(record.wasModal);
        EXPECT_EQ(record.completions, 1);
        EXPECT_TRUE(record.parentDimmedInCompletion) << "the completion runs before the parent is undimmed";
        EXPECT_FALSE(parent.dimmed());
        EXPECT_EQ(QBAbstractOverlayWindow::shown(), nullptr);
        EXPECT_FALSE(ModalSession::isRunning());
    }
    QBAbstractOverlayWindow::registerWindowFactory(QStringLiteral("FixedOverlay"), nullptr);
}

TEST(QBAbstractOverlayWindow, AClassWithoutAFactoryReturnsAtOnceWithoutDimming) {
    QBDimmWindow parent;
    parent.resize(300, 200);
    bool ran = false;
    QBAbstractOverlayWindow::showInWindow(QStringLiteral("NoSuchOverlay"), &parent, [&] { ran = true; });
    // The completion belongs to an overlay that was shown. With nothing shown it does not run, and
    // the caller gets no other notice through it.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(parent.dimmed());
    EXPECT_EQ(dimViews(parent), 0);
}
