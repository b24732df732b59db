// Background views, edge gradients, the small views and the view utilities.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPainter>
#include <QTest>

#include "ui/common/QBBackgroundGradientView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFlippedView.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBMouseCatchView.h"
#include "ui/common/QBPerformSelector.h"
#include "ui/common/QBRoundRectView.h"
#include "ui/common/QBUIImageView.h"
#include "ui/common/QBViewAdditional.h"
#include "ui/support/UiTestSupport.h"

namespace {

// A 10 x 10 tile: grey, with its lower-left point red and its upper-left blue.
void registerMarkedTile() {
    QBImageStore::registerPainter(QStringLiteral("test_marked_tile"), QSizeF(10, 10), [](QPainter& p, const QSizeF& s) {
        // Without antialiasing the one-point marks keep hard edges, so a probe on them reads the
        // pure colour and not a blend with the grey.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(QPointF(0, 0), s), QColor(128, 128, 128));
        // Painter y grows downwards, so height - 1 = 9 is the tile's bottom row. The two marks
        // differ in colour so that a tile drawn upside down would be noticed.
        p.fillRect(QRectF(0, s.height() - 1, 1, 1), QColor(255, 0, 0));
        p.fillRect(QRectF(0, 0, 1, 1), QColor(0, 0, 255));
    });
}

QPixmap solid(QSize size, QColor c) {
    QPixmap pm(size);
    pm.fill(c);
    return pm;
}

}  // namespace

TEST(QBBackgroundView, AColourWinsOverAPattern) {
    registerMarkedTile();
    QBBackgroundView view;
    view.resize(40, 40);
    view.setPatternImageName(QStringLiteral("test_marked_tile"));
    // Shows first that the pattern really is painted. Without this, the checks further down would
    // also pass if the pattern had not worked at all.
    EXPECT_EQ(uitest::probe(uitest::renderWidget(view, 1), 5, 5), QColor(128, 128, 128));
    view.setBackgroundColor(QBColors::darkGray());
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(view, ratio);
        // 40 points are exactly four tiles, so the red mark would fall on (0, 39) whether tiling
        // starts at the top or at the bottom.
        EXPECT_EQ(uitest::probe(img, 0, 39), QBColors::darkGray()) << ratio;  // no red tile corner
        EXPECT_EQ(uitest::probe(img, 5, 5), QBColors::darkGray()) << ratio;
    }
}

TEST(QBBackgroundView, PatternToImageStartsTilesAtTheViewsLowerLeftCorner) {
    registerMarkedTile();
    QWidget window;
    window.resize(100, 100);
    // The window owns the view as its parent and deletes it at the end of the test.
    auto* view = new QBBackgroundView(&window);
    view->setGeometry(13, 7, 45, 25);  // neither size nor place a multiple of the tile
    view->setPatternImageName(QStringLiteral("test_marked_tile"));
    view->setDrawPatternToImage(true);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(*view, ratio);
        // The view is 25 points high. Counted from its bottom, one tile covers rows 15 to 24 and
        // the next rows 5 to 14, so red belongs at rows 24 and 14 and blue at row 15. Tiling from
        // the view's top would put red at rows 9 and 19, and tiling from the window's corner would
        // shift the columns as well.
        EXPECT_EQ(uitest::probe(img, 0, 24), QColor(255, 0, 0)) << ratio;   // lower-left corner
        EXPECT_EQ(uitest::probe(img, 10, 24), QColor(255, 0, 0)) << ratio;  // next tile to the right
        EXPECT_EQ(uitest::probe(img, 0, 14), QColor(255, 0, 0)) << ratio;   // next tile up
        EXPECT_EQ(uitest::probe(img, 0, 15), QColor(0, 0, 255)) << ratio;   // that tile's top
        // One point up and to the right of the mark is grey again, so the mark is one point wide
        // at both ratios and the tile has not been scaled twice.
        EXPECT_EQ(uitest::probe(img, 1, 23), QColor(128, 128, 128)) << ratio;
    }
}

TEST(QBBackgroundView, ContentModesLayTheImageOut) {
    // The width allows a factor of 300 / 100 = 3 and the height 300 / 50 = 6. Mode 1 takes the
    // smaller, which gives 300 x 150 with y = (300 - 150) / 2 = 75. Mode 2 takes the larger, which
    // gives 600 x 300 with x = (300 - 600) / 2 = -150. The other modes listed, known or not,
    // stretch the image over the bounds.
    const umbrix::Size bounds{300, 300}, image{100, 50};
    struct Case {
        int mode;
        umbrix::Rect rect;
    } cases[] = {
        {1, umbrix::Rect(0, 75, 300, 150)},
        {2, umbrix::Rect(-150, 0, 600, 300)},
        {0, umbrix::Rect(0, 0, 300, 300)},
        {7, umbrix::Rect(0, 0, 300, 300)},
        {-1, umbrix::Rect(0, 0, 300, 300)},
    };
    for (const auto& c : cases) EXPECT_EQ(QBBackgroundView::destinationRect(bounds, image, c.mode), c.rect) << c.mode;
    // Halves of the origin round away from zero.
    EXPECT_EQ(QBBackgroundView::destinationRect({301, 300}, {100, 100}, 1), umbrix::Rect(1, 0, 300, 300));
    // An image without a size has no scale factor to compute, so even mode 1 gives back the whole
    // bounds.
    EXPECT_EQ(QBBackgroundView::destinationRect({300, 300}, {0, 0}, 1), umbrix::Rect(0, 0, 300, 300));

    // One probe: mode 1 leaves the colour above and below the fitted image.
    QBBackgroundView view;
    view.resize(300, 300);
    view.setBackgroundColor(Qt::black);
    view.setBackgroundImage(solid(QSize(100, 50), Qt::white));
    view.setContentMode(1);
    const QImage img = uitest::renderWidget(view, 1);
    // The fitted image covers rows 75 to 224. The probes at 70 and 230 lie just outside it and the
    // one at 80 just inside.
    EXPECT_EQ(uitest::probe(img, 150, 70), QColor(Qt::black));
    EXPECT_EQ(uitest::probe(img, 150, 80), QColor(Qt::white));
    EXPECT_EQ(uitest::probe(img, 150, 230), QColor(Qt::black));
}

TEST(QBBackgroundView, ContentModeIsObservableAndTheImageNameLoadsOnce) {
    QBBackgroundView view;
    std::vector<int> seen;
    // Only the Did phase is recorded. By then contentMode() returns the new value, so each real
    // change adds one entry to the list.
    auto token = view.observe("contentMode", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        if (phase == umbrix::PropertyNotifier::Phase::Did) seen.push_back(view.contentMode());
    });
    view.setContentMode(2);
    view.setContentMode(2);  // no change: no notice
    view.setContentMode(1);
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));

    view.resize(20, 20);
    view.setBackgroundImageName(QStringLiteral("Paging_Active"));
    EXPECT_TRUE(view.backgroundImage().isNull());
    // Painting is what loads a named image: setting the name alone left backgroundImage() null,
    // and after this render it is filled.
    uitest::renderWidget(view, 1);
    EXPECT_FALSE(view.backgroundImage().isNull());
    // Equal cache keys mean the same pixmap, so the key tells whether the image was replaced
    // without comparing pixels.
    const qint64 key = view.backgroundImage().cacheKey();
    view.setBackgroundImageName(QStringLiteral("Paging"));  // later names change nothing while an image is set
    uitest::renderWidget(view, 1);
    EXPECT_EQ(view.backgroundImage().cacheKey(), key);
}

TEST(QBBackgroundView, SelectionFrameIsOnePointInside) {
    QBBackgroundView view;
    view.resize(30, 20);
    view.setBackgroundColor(Qt::black);
    view.setDrawsSelectionFrame(true);
    const QImage img = uitest::renderWidget(view, 1);
    // In a 30 x 20 view, (0, 0) and (29, 19) are the outermost pixels, and (1, 1) already shows
    // the background. The frame is thus one point wide and lies within the view's own bounds.
    EXPECT_EQ(uitest::probe(img, 0, 0), QBColors::selectionFrame());
    EXPECT_EQ(uitest::probe(img, 29, 19), QBColors::selectionFrame());
    EXPECT_EQ(uitest::probe(img, 1, 1), QColor(Qt::black));
    // The probes above compare with whatever selectionFrame() returns, so the palette's actual
    // numbers are pinned here.
    EXPECT_EQ(QBColors::selectionFrame(), QColor(201, 174, 110));
    EXPECT_EQ(QBColors::orange(), QColor(255, 197, 73));
    EXPECT_EQ(QBColors::darkGray(), QColor(37, 37, 37));
}

namespace {
// Counts context-menu requests in place of opening a menu. Accepting the event keeps Qt from
// passing it on to a parent widget.
class MenuCatcher : public QBBackgroundView {
public:
    int menus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
        ++menus;
        e->accept();
    }
};
}  // namespace

TEST(QBBackgroundView, AControlClickIsARightClick) {
    MenuCatcher view;
    view.resize(50, 50);
    view.show();
    int rights = 0;
    QObject::connect(&view, &QBBackgroundView::rightMouseDown, [&](QPoint) { ++rights; });
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(view.menus, 0);
    // A left press with Control held has two effects, the context-menu event and the
    // rightMouseDown signal, whereas the plain left click before it had neither.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    EXPECT_EQ(view.menus, 1);
    EXPECT_EQ(rights, 1);
    QTest::mouseClick(&view, Qt::RightButton);
    // The counter runs on from the Control click, so one real right click brings it to 2.
    EXPECT_EQ(rights, 2);
}

TEST(QBBackgroundGradientView, DarkensTheEdgesAndLeavesTheMiddle) {
    QBBackgroundGradientView view;
    view.resize(200, 100);
    const QImage img = uitest::renderWidget(view, 1);
    // Each ramp: 25 % at its edge, nothing 70 % of the way across; they add up.
    auto ramp = [](qreal distance, qreal length) { return 0.25 * std::clamp(1.0 - distance / length, 0.0, 1.0); };
    // Layers painted over each other multiply what stays clear, so the alphas are not simply
    // summed. At (0.5, 50.5) the left ramp gives about 0.249, the right one 0, and the vertical
    // ones 0.070 and 0.073. The clear part is 0.751 * 0.930 * 0.927 = 0.647, which makes an alpha
    // of about 90. The lengths 140 and 70 are 70 % of the 200 x 100 view.
    auto expected = [&](qreal x, qreal y) {
        const qreal a[] = {ramp(x, 140), ramp(200 - x, 140), ramp(y, 70), ramp(100 - y, 70)};
        qreal clear = 1;
        for (qreal v : a) clear *= 1 - v;
        return 255.0 * (1 - clear);
    };
    // The coordinates are pixel centres, hence the halves. At (100.5, 50.5) all four ramps still
    // overlap, because each reaches past the middle, and the expected alpha is about 65.
    for (auto [x, y] : {std::pair{0.5, 50.5}, std::pair{100.5, 50.5}, std::pair{150.5, 10.5}, std::pair{0.5, 0.5}})
        EXPECT_NEAR(uitest::probe(img, x, y).alpha(), expected(x, y), 4) << x << "," << y;
    EXPECT_GT(uitest::probe(img, 0, 0).alpha(), uitest::probe(img, 0, 50).alpha());  // corners add up
    // Both points lie on one row, where the vertical ramps add the same amount, so the difference
    // comes from the distance to the side.
    EXPECT_GT(uitest::probe(img, 30, 50).alpha(), uitest::probe(img, 60, 50).alpha());
    // Nothing of the side ramps past 70 % of the way: only the vertical ones remain.
    EXPECT_NEAR(uitest::probe(img, 199, 50).alpha(), expected(199.5, 50.5), 4);
}

TEST(SmallViews, RoundRectImageViewMouseCatchAndFlipped) {
    QBRoundRectView round;
    round.resize(20, 20);
    const QImage img = uitest::renderWidget(round, 2);
    EXPECT_EQ(uitest::probe(img, 10, 10), QColor(Qt::black));
    // pixelColor() counts device pixels, not points. At ratio 2 this is the outer quarter of the
    // corner point, and the limit of 128 leaves room for antialiasing.
    EXPECT_LT(img.pixelColor(0, 0).alpha(), 128);  // the corner is rounded

    QBUIImageView imageView;
    // The setting is optional. While it is unset, mouseDownCanMoveWindow() answers true, and an
    // explicit false overrides that.
    EXPECT_FALSE(imageView.isMouseDownCanMoveWindow().has_value());
    EXPECT_TRUE(imageView.mouseDownCanMoveWindow());
    imageView.setIsMouseDownCanMoveWindow(false);
    EXPECT_FALSE(imageView.mouseDownCanMoveWindow());

    // Clicks on the catch view and the image view do not reach the parent.
    struct Parent : QWidget {
        int presses = 0;
        // Qt hands a press that a child widget ignores on to its parent, so a press that slips
        // through would be counted here.
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    parent.resize(100, 100);
    auto* catcher = new QBMouseCatchView(&parent);
    // The two children occupy opposite quarters and do not overlap. mouseClick() without a
    // position aims at a widget's centre, so each click concerns one child.
    catcher->setGeometry(0, 0, 50, 50);
    auto* image = new QBUIImageView(&parent);
    image->setGeometry(50, 50, 50, 50);
    parent.show();
    QTest::mouseClick(catcher, Qt::LeftButton);
    QTest::mouseClick(image, Qt::LeftButton);
    EXPECT_EQ(parent.presses, 0);

    QBFlippedView flipped;
    EXPECT_TRUE(flipped.isFlipped());
}

TEST(QBViewAdditional, RenumbersDepthFirst) {
    // A content view with A (holding A1) and B: 1; A 2, A1 3, B 4; result 5.
    QBViewNode content;
    // The braces give whether the node has a layer, its zPosition, still empty, and its subviews.
    // A default node has a layer and no subviews.
    content.subviews = {QBViewNode{true, {}, {QBViewNode{}}}, QBViewNode{}};
    QBViewAdditional::fixSublayersPositions(content);
    EXPECT_EQ(content.zPosition, 1.0);
    EXPECT_EQ(content.subviews[0].zPosition, 2.0);
    EXPECT_EQ(content.subviews[0].subviews[0].zPosition, 3.0);
    EXPECT_EQ(content.subviews[1].zPosition, 4.0);
    std::vector<QBViewNode> again = content.subviews;
    // The second argument is the last number in use, and the result is the next free one. From 1,
    // A takes 2, A1 takes 3 and B takes 4, so 5 comes back.
    EXPECT_EQ(QBViewAdditional::fixZPositionsForViews(again, 1), 5);

    std::vector<QBViewNode> none;
    // The empty list follows the same rule: nothing is numbered, and 5 leads to 6.
    EXPECT_EQ(QBViewAdditional::fixZPositionsForViews(none, 5), 6);

    // A view without a layer gets no number but uses one up; its subviews
    // are numbered all the same.
    std::vector<QBViewNode> mixed = {QBViewNode{false, {}, {QBViewNode{}}}, QBViewNode{}};
    // From 0, the node without a layer uses up 1, its subview gets 2 and the second node 3, so the
    // result is 4.
    EXPECT_EQ(QBViewAdditional::fixZPositionsForViews(mixed, 0), 4);
    EXPECT_FALSE(mixed[0].zPosition.has_value());
    EXPECT_EQ(mixed[0].subviews[0].zPosition, 2.0);
    EXPECT_EQ(mixed[1].zPosition, 3.0);
    QBViewNode noLayer{false, {}, {QBViewNode{}}};
    // A content view without a layer is treated differently from such a node inside a list: the
    // numbering does not start, and its subviews stay without numbers too.
    QBViewAdditional::fixSublayersPositions(noLayer);
    EXPECT_FALSE(noLayer.subviews[0].zPosition.has_value());

    // On widgets: numbers recorded, children stacked in their order.
    QWidget root;
    auto* a = new QWidget(&root);
    auto* a1 = new QWidget(a);
    auto* b = new QWidget(&root);
    QBViewAdditional::fixZPosition(&root);
    EXPECT_EQ(root.property("zPosition").toDouble(), 1.0);
    EXPECT_EQ(a->property("zPosition").toDouble(), 2.0);
    EXPECT_EQ(a1->property("zPosition").toDouble(), 3.0);
    EXPECT_EQ(b->property("zPosition").toDouble(), 4.0);
    // Qt keeps sibling widgets in children() from bottom to top, so these indexes show that a
    // still lies below b after restacking.
    EXPECT_EQ(root.children().indexOf(a), 0);
    EXPECT_EQ(root.children().indexOf(b), 1);
}

namespace {
// Records the calls it gets. Null arguments are stored as well, so a call with null can be told
// from no call at all.
struct Receiver : QObject {
    int plain = 0;
    std::vector<QObject*> objects;
    void act() { ++plain; }
    void actWith(QObject* o) { objects.push_back(o); }
};
}  // namespace

TEST(QBPerformSelector, CallsTypedActionsAndNothingWithoutTargetOrAction) {
    Receiver r;
    QObject sender;
    QBPerformSelector(&r, &Receiver::actWith, &sender);
    // The template arguments are written out because a bare nullptr gives the compiler no type to
    // deduce.
    QBPerformSelector<Receiver, QObject, QObject>(&r, &Receiver::actWith, nullptr);  // nil object: passed as null
    QBPerformSelector(&r, &Receiver::act);
    EXPECT_EQ(r.objects, (std::vector<QObject*>{&sender, nullptr}));
    EXPECT_EQ(r.plain, 1);
    QBPerformSelector<Receiver, QObject, QObject>(nullptr, &Receiver::actWith, &sender);
    QBPerformSelector<Receiver, QObject, QObject>(&r, nullptr, &sender);
    QBPerformSelector<Receiver>(&r, nullptr);
    // The three calls above each lacked a target or an action, so both counts stand where they
    // were.
    EXPECT_EQ(r.objects.size(), 2u);
    EXPECT_EQ(r.plain, 1);

    QBTargetAction empty;
    EXPECT_FALSE(empty);
    empty.perform(&sender);  // nothing

    // Made on the heap so that it can be deleted while the stored action still exists. The stored
    // action neither owns its target nor keeps it alive.
    auto* target = new Receiver;
    QBTargetAction stored(target, &Receiver::actWith);
    EXPECT_TRUE(stored);
    stored.perform(&sender);
    EXPECT_EQ(target->objects.size(), 1u);
    delete target;
    EXPECT_FALSE(stored);
    stored.perform(&sender);  // the target is gone: nothing, no crash
}

TEST(QBCoordinates, ConvertsBottomUpLayoutToWidgetsAndBack) {
    // The flip is widget y = parent height - y - height. The second row gives 200 - 169 - 31 = 0
    // and the third 10 + 3 - 5 = 8. The same formula leads back, so each row is checked in both
    // directions.
    struct Case {
        umbrix::Rect layout;
        qreal parentHeight;
        QRectF widget;
    } cases[] = {
        {umbrix::Rect(0, 0, 10, 10), 100, QRectF(0, 90, 10, 10)},
        {umbrix::Rect(5, 169, 300, 31), 200, QRectF(5, 0, 300, 31)},
        {umbrix::Rect(-2, -3, 4, 5), 10, QRectF(-2, 8, 4, 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBCoordinates::toWidget(c.layout, c.parentHeight), c.widget);
        EXPECT_EQ(QBCoordinates::toLayout(c.widget, c.parentHeight), c.layout);
    }
    // A point has no height to subtract, so y is 10 - 4 = 6. An offset only changes the sign of y,
    // and the parent's height plays no part.
    EXPECT_EQ(QBCoordinates::toWidget(umbrix::Point{3, 4}, 10), QPointF(3, 6));
    EXPECT_EQ(QBCoordinates::offsetToWidget(umbrix::Point{1, -1}), QPointF(1, 1));
    // The edges are rounded, not the size. The flipped rect runs from y = 20 - 0.6 - 9.8 = 9.6 to
    // 19.4, which rounds to 10 and 19 and gives a height of 9, where rounding 9.8 would give 10.
    // Across, 0.4 and 10.6 become 0 and 11.
    EXPECT_EQ(QBCoordinates::toWidgetRect(umbrix::Rect(0.4, 0.6, 10.2, 9.8), 20), QRect(0, 10, 11, 9));
}
