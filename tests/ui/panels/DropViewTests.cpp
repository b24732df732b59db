// The drop-down panel's composition (tongues, exchanged sides, the quarter
// turn, narrow views), what shows outside its rim, its swallowed clicks, and
// the stretch view's bands.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPainter>
#include <QTest>

#include "ui/common/QBImageStore.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/views/QBDropView.h"
#include "ui/panels/views/QBStretchImageView.h"
#include "ui/support/UiTestSupport.h"

namespace droptest {

// Pieces in flat colours: edges 6 wide, tongues 10 wide, caps 8 high.
const QColor kTongueTop(0, 255, 0), kTongueBottom(0, 0, 255), kTop(200, 0, 0), kBottom(120, 0, 0),
    kCenter(90, 90, 90), kEdge(200, 200, 0);

void registerFlatPieces() {
    static const bool once = [] {
        const struct {
            const char* part;
            QSizeF size;
            QColor colour;
        } pieces[] = {{"top_left", {6, 8}, kEdge},        {"top", {1, 8}, kTop},
                      {"tongue_top", {10, 8}, kTongueTop}, {"top_right", {6, 8}, kEdge},
                      {"left", {6, 1}, kEdge},            {"center", {1, 1}, kCenter},
                      {"right", {6, 1}, kEdge},           {"bottom_left", {6, 8}, kEdge},
                      {"bottom", {1, 8}, kBottom},        {"tongue_bottom", {10, 8}, kTongueBottom},
                      {"bottom_right", {6, 8}, kEdge}};
        for (const auto& piece : pieces) {
            const QColor c = piece.colour;
            QBImageStore::registerPainter(QStringLiteral("flatdrop_") + QLatin1String(piece.part), piece.size,
                                          [c](QPainter& p, const QSizeF& s) { p.fillRect(QRectF(QPointF(), s), c); });
        }
        return true;
    }();
    (void)once;
}

// The points (top-left of each device pixel) that show a colour.
QRect areaOf(const QImage& image, const QColor& colour) {
    QRect area;
    const qreal r = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) area |= QRect(int(x / r), int(y / r), 1, 1);
    return area;
}

QImage drawn(std::uint64_t flag, QSize size, qreal ratio) {
    registerFlatPieces();
    QBDropView view;
    view.setBackgroundImageName(QStringLiteral("flatdrop"));
    view.setTonguePositionFlag(flag);
    view.resize(size);
    return uitest::renderWidget(view, ratio);
}

}  // namespace droptest

using namespace droptest;

TEST(QBDropView, TonguesAppearOnlyInTheirSlots) {
    // 100 x 60: columns at 0, 6, 16, 45, 55, 84, 94 (stretches 29 wide).
    const QRect topLeft(6, 0, 10, 8), topCentre(45, 0, 10, 8), topRight(84, 0, 10, 8);
    const QRect bottomLeft(6, 52, 10, 8), bottomCentre(45, 52, 10, 8), bottomRight(84, 52, 10, 8);
    const struct {
        std::uint64_t flag;
        QRect top, bottom;  // where each tongue colour is, null for nowhere
    } cases[] = {
        {0, {}, {}},
        {1, topCentre, {}},
        {2, {}, bottomCentre},
        {3, topCentre, bottomCentre},
        {4 | 16, topLeft, bottomLeft},
        {8, topRight, {}},
        {1 | 4 | 8, topLeft | topRight, {}},
        {32, {}, bottomRight},
    };
    for (const auto& c : cases)
        for (qreal ratio : {1.0, 2.0}) {
            const QImage img = drawn(c.flag, QSize(100, 60), ratio);
            EXPECT_EQ(areaOf(img, kTongueTop), c.top) << "flag " << c.flag << " ratio " << ratio;
            EXPECT_EQ(areaOf(img, kTongueBottom), c.bottom) << "flag " << c.flag << " ratio " << ratio;
            // The frame around the tongues: edges, fillers and the centre.
            EXPECT_EQ(uitest::probe(img, 2, 30), kEdge);
            EXPECT_EQ(uitest::probe(img, 97, 30), kEdge);
            EXPECT_EQ(uitest::probe(img, 30, 4), kTop);
            EXPECT_EQ(uitest::probe(img, 30, 56), kBottom);
            EXPECT_EQ(uitest::probe(img, 50, 30), kCenter);
        }
}

TEST(QBDropView, AboveThirtyTwoTheSidesAreExchanged) {
    registerFlatPieces();
    QBDropView view;
    view.setBackgroundImageName(QStringLiteral("flatdrop"));
    view.resize(100, 60);
    view.setTonguePositionFlag(36);
    // Composed 60 wide and 100 high: stretches 9, top-left slot at x 6..16,
    // bottom-right slot at x 44..54, y 92..100; then stretched into 100 x 60.
    const QImage composed = view.composedImage(QSizeF(100, 60), 1.0);
    EXPECT_EQ(composed.size(), QSize(60, 100));
    EXPECT_EQ(areaOf(composed, kTongueTop), QRect(6, 0, 10, 8));
    EXPECT_EQ(areaOf(composed, kTongueBottom), QRect(44, 92, 10, 8));
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(view, ratio);
        EXPECT_EQ(uitest::probe(img, 18, 2), kTongueTop) << ratio;
        EXPECT_EQ(uitest::probe(img, 81, 58), kTongueBottom) << ratio;
        EXPECT_NE(uitest::probe(img, 50, 2), kTongueTop) << ratio;
    }
}

TEST(QBDropView, SixtyFourPutsTheTongueInTheMiddleOfTheRightEdge) {
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = drawn(64, QSize(200, 120), ratio);
        // Composed 120 x 200 with the centre slot at x 55..65, turned clockwise.
        EXPECT_EQ(areaOf(img, kTongueTop), QRect(192, 55, 8, 10)) << ratio;
        EXPECT_EQ(uitest::probe(img, 196, 60), kTongueTop);
        EXPECT_FALSE(areaOf(img, kTongueBottom).isValid());
        // The top edge is now the right one: the fillers run down it.
        EXPECT_EQ(uitest::probe(img, 196, 30), kTop);
        EXPECT_EQ(uitest::probe(img, 4, 60), kBottom);
    }
}

TEST(QBDropView, ANarrowViewGetsEmptyStretchesNotNegativeOnes) {
    // 30 wide: the pieces need 3 x 10 + 2 x 6 = 42.
    const auto cols = QBDropView::columns(QBDropView::TopCenter, 30, 10, 10, 6, 6);
    double x = 0;
    for (const auto& c : cols) {
        EXPECT_GE(c.width, 0);
        EXPECT_EQ(c.x, x);
        x += c.width;
    }
    EXPECT_EQ(cols[2].width, 0);
    EXPECT_EQ(cols[4].width, 0);
    EXPECT_EQ(cols[3].x, 16);
    // Drawn: the centre tongue sits after the left slot, not over it.
    const QImage img = drawn(QBDropView::TopCenter, QSize(30, 40), 1.0);
    EXPECT_EQ(uitest::probe(img, 12, 4), kTop);
    EXPECT_EQ(uitest::probe(img, 21, 4), kTongueTop);
    // Tiny views draw without complaint.
    for (QSize s : {QSize(1, 1), QSize(5, 3), QSize(2, 10)}) EXPECT_NO_FATAL_FAILURE(drawn(3, s, 2.0));
}

TEST(QBDropView, TheBuiltInPanelAndItsName) {
    QBDropView view;
    EXPECT_EQ(view.backgroundImageName(), QStringLiteral("drop_1_back"));
    EXPECT_EQ(view.backgroundImageName(), QStringLiteral("drop_1_back"));
    // The built-in pieces: both tongues and both edges equally wide.
    const auto width = [](const char* part) {
        return QBImageStore::sizeOfImageNamed(QStringLiteral("drop_1_back_") + QLatin1String(part)).width();
    };
    EXPECT_EQ(width("tongue_top"), width("tongue_bottom"));
    EXPECT_EQ(width("top_left"), width("top_right"));
    EXPECT_EQ(width("bottom_left"), width("bottom_right"));
    view.resize(180, 90);
    view.setTonguePositionFlag(1);
    const QImage img = uitest::renderWidget(view, 2.0);
    EXPECT_GT(uitest::probe(img, 90, 45).alpha(), 200);  // the panel's body
    EXPECT_GT(uitest::probe(img, 90, 6).alpha(), 0);     // the tongue
    EXPECT_EQ(uitest::probe(img, 40, 3).alpha(), 0);     // beside it, open
    view.setBackgroundImageName(QStringLiteral("flatdrop"));
    EXPECT_EQ(view.backgroundImageName(), QStringLiteral("flatdrop"));
}

TEST(QBDropView, OutsideItsRimWhatLiesUnderStaysVisible) {
    // A drop view over a plainly painted window, drawn as the window draws
    // its children into an opaque backing store.
    const QColor under(40, 120, 200);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, under);
    window.setPalette(palette);
    window.resize(220, 130);
    auto* view = new QBDropView(&window);
    view->setGeometry(20, 20, 180, 90);
    view->setTonguePositionFlag(1);
    for (qreal ratio : {1.0, 2.0}) {
        QImage img(window.size() * ratio, QImage::Format_RGB32);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::black);
        window.render(&img);
        EXPECT_EQ(uitest::probe(img, 21, 31), under) << "outside the rounded corner, " << ratio;
        EXPECT_EQ(uitest::probe(img, 60, 23), under) << "above the rim beside the tongue, " << ratio;
        EXPECT_EQ(uitest::probe(img, 110, 105), under) << "below the rim, " << ratio;
        EXPECT_NE(uitest::probe(img, 110, 65), under) << "the panel's body, " << ratio;
    }
}

namespace droptest {
struct ClickRecorder : QWidget {
    int presses = 0, releases = 0, menus = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};
}  // namespace droptest

TEST(QBDropView, ClicksStopAtThePanel) {
    ClickRecorder under;
    under.resize(200, 200);
    auto* view = new QBDropView(&under);
    view->setGeometry(20, 20, 120, 80);
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(60, 40));
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(60, 40));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(60, 40), view->mapToGlobal(QPoint(60, 40)));
    QApplication::sendEvent(view, &menu);
    EXPECT_EQ(under.presses, 0);
    EXPECT_EQ(under.releases, 0);
    EXPECT_EQ(under.menus, 0);
    // Beside the panel the window gets them.
    QTest::mouseClick(&under, Qt::LeftButton, {}, QPoint(180, 180));
    EXPECT_EQ(under.presses, 1);
}

// ---- Stretch view ----

TEST(QBStretchImageView, BandsInDrawingOrder) {
    using R = umbrix::Rect;
    const auto bands = QBStretchImageView::bands(R(0, 0, 100, 30), {20, 20}, {4, 4, 4, 4});
    const std::vector<QBStretchImageView::Band> expected = {
        {R(0, 26, 100, 4), R(0, 16, 20, 4)},   // top: the image's top 4 rows
        {R(96, 0, 4, 30), R(16, 0, 4, 20)},    // right
        {R(0, 0, 4, 30), R(0, 0, 4, 20)},      // left
        {R(0, 0, 100, 4), R(0, 0, 20, 4)},     // bottom
        {R(4, 4, 92, 22), R(4, 4, 12, 12)},    // centre: the inner 12 x 12
    };
    EXPECT_EQ(bands, expected);
    // Only non-zero insets make bands; without any the whole image is stretched.
    EXPECT_EQ(QBStretchImageView::bands(R(0, 0, 100, 30), {20, 20}, {}),
              (std::vector<QBStretchImageView::Band>{{R(0, 0, 100, 30), R(0, 0, 20, 20)}}));
    const auto topOnly = QBStretchImageView::bands(R(0, 0, 100, 30), {20, 20}, {0, 0, 3, 0});
    ASSERT_EQ(topOnly.size(), 2u);
    EXPECT_EQ(topOnly[1], (QBStretchImageView::Band{R(0, 0, 100, 27), R(0, 0, 20, 17)}));
}

TEST(QBStretchImageView, PixelsComeFromTheirBands) {
    // 20 x 20: rows 0-1 red and 2-3 orange on top, the bottom 4 rows green, the
    // left 4 columns yellow, the right 4 magenta, the inner 12 x 12 grey.
    const QColor red(255, 0, 0), orange(255, 128, 0), green(0, 255, 0), yellow(255, 255, 0), magenta(255, 0, 255),
        grey(128, 128, 128);
    for (qreal ratio : {1.0, 2.0}) {
        QImage source(QSize(20, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
        source.setDevicePixelRatio(ratio);
        {
            QPainter p(&source);
            p.fillRect(QRectF(4, 4, 12, 12), grey);
            p.fillRect(QRectF(0, 4, 4, 12), yellow);
            p.fillRect(QRectF(16, 4, 4, 12), magenta);
            p.fillRect(QRectF(0, 0, 20, 2), red);
            p.fillRect(QRectF(0, 2, 20, 2), orange);
            p.fillRect(QRectF(0, 16, 20, 4), green);
        }
        QBStretchImageView view(QPixmap::fromImage(source));
        EXPECT_EQ(view.size(), QSize(20, 20));
        view.resize(100, 30);
        view.setCapInsets(4, 4, 4, 4);
        const QImage img = uitest::renderWidget(view, ratio);
        EXPECT_EQ(uitest::probe(img, 50, 0.5), red) << ratio;
        EXPECT_EQ(uitest::probe(img, 50, 3), orange) << ratio;
        EXPECT_EQ(uitest::probe(img, 50, 28), green) << ratio;
        EXPECT_EQ(uitest::probe(img, 2, 15), yellow) << ratio;
        EXPECT_EQ(uitest::probe(img, 98, 15), magenta) << ratio;
        // The centre starts at (4, 4) with the inner grey, up to its edges.
        EXPECT_EQ(uitest::probe(img, 5, 5), grey) << ratio;
        EXPECT_EQ(uitest::probe(img, 94, 24), grey) << ratio;
        // The bottom band is drawn after the left one: its corner is green.
        EXPECT_EQ(uitest::probe(img, 1, 28), green) << ratio;
        // Without an image nothing is drawn.
        view.setImage(QPixmap());
        EXPECT_EQ(uitest::probe(uitest::renderWidget(view, ratio), 50, 15).alpha(), 0);
    }
}

TEST(QBStretchImageView, TheGroupHeaderDrawsItsStripWithOne) {
    QBOutlineHeaderView header;
    header.resize(280, 40);
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    ASSERT_TRUE(header.imageView());
    EXPECT_EQ(header.imageView()->imageName(), QStringLiteral("header"));
    EXPECT_EQ(header.imageView()->geometry(), header.rect());
    // The strip's one-point top and bottom lines stay one point thick on a
    // taller row.
    const QImage strip = QBImageStore::render(QStringLiteral("header"), 1.0);
    const QImage img = uitest::renderWidget(*header.imageView(), 1.0);
    EXPECT_EQ(img.pixelColor(140, 0), strip.pixelColor(0, 0));
    EXPECT_EQ(img.pixelColor(140, 39), strip.pixelColor(0, strip.height() - 1));
    EXPECT_NE(img.pixelColor(140, 1), strip.pixelColor(0, 0));
    EXPECT_NE(img.pixelColor(140, 38), strip.pixelColor(0, strip.height() - 1));
}
