#include <gtest/gtest.h>

#include <QPixmap>
#include <QtMath>

#include "ui/canvas/QBCursors.h"
#include "ui/common/QBImageStore.h"

namespace {

int opaque(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

}  // namespace

TEST(QBCursors, UnturnedCursorIsTheImageWithACentredHotSpot) {
    for (qreal ratio : {1.0, 2.0}) {
        const QCursor cursor = QBCursors::leftRightCursor(0, ratio);
        const QImage plain = QBImageStore::named(QStringLiteral("leftright_cursor"), ratio).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        const QImage drawn = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawn.size(), plain.size());
        EXPECT_EQ(drawn, plain);
        EXPECT_EQ(cursor.hotSpot(), QPoint(11, 11));
    }
    EXPECT_EQ(QBCursors::rotationCursor(0).hotSpot(), QPoint(10, 10));
}

TEST(QBCursors, AQuarterTurnStandsTheArrowUp) {
    const QImage flat = QBCursors::leftRightCursor(0).pixmap().toImage();
    const QImage up = QBCursors::leftRightCursor(M_PI / 2).pixmap().toImage();
    // The tips: left and right when flat, top and bottom when turned.
    EXPECT_GT(opaque(flat, 3, 11), 100);
    EXPECT_EQ(opaque(flat, 11, 3), 0);
    EXPECT_GT(opaque(up, 11, 3), 100);
    EXPECT_EQ(opaque(up, 3, 11), 0);
    // A quarter of a turn the other way too, and the diagonal for crop corners.
    EXPECT_GT(opaque(QBCursors::leftRightCursor(-M_PI / 2).pixmap().toImage(), 11, 18), 100);
    const QImage diagonal = QBCursors::leftRightCursor(M_PI / 4).pixmap().toImage();
    EXPECT_GT(opaque(diagonal, 5, 16), 100);  // lower left: counter-clockwise turn raises the right tip
    EXPECT_EQ(opaque(diagonal, 5, 5), 0);
}
