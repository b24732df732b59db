// The layer table's rules: row mapping, drag payloads, drop positions, the
// inverse of a move and the container height.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/panels/layers/QBLayerTableModel.h"

using M = QBLayerTableModel;

// An index is accepted from 1 to count - 1: 0 is the base layer, which stays put. With 3 layers, 2
// is the highest that passes and 3 is already refused. Signs, spaces, trailing letters, a missing
// number and one too large for 64 bits give no index, not a nearby one.
TEST(QBLayerTableModel, PayloadsAreReadStrictlyAndOnlyNameLayersThatMayMove) {
    struct Case {
        const char* payload;
        std::int64_t count;
        std::optional<std::int64_t> index;
    };
    const Case cases[] = {
        {"_com.layer.index:2", 3, 2},  {"_com.layer.index:1", 3, 1},   {"_com.layer.index:0", 3, std::nullopt},
        {"_com.layer.index:3", 3, std::nullopt}, {"_com.layer.index:99", 4, std::nullopt},
        {"_com.layer.index:-1", 4, std::nullopt}, {"_com.layer.index:2x", 4, std::nullopt},
        {"_com.layer.index:+2", 4, std::nullopt}, {"_com.layer.index: 2", 4, std::nullopt},
        {"_com.layer.index:", 4, std::nullopt},  {"com.layer.index:2", 4, std::nullopt},
        {"2", 4, std::nullopt}, {"_com.layer.index:99999999999999999999999", 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(M::draggedIndex(QString::fromLatin1(c.payload), c.count), c.index) << c.payload;
    EXPECT_EQ(M::dragString(2), QStringLiteral("_com.layer.index:2"));
}

// Position p is the gap above row p, and p equal to the count is the gap below the base. Layer i
// stands in row count - 1 - i, and the gaps on both sides of its own row would leave it in place.
// For index 1 of 4 layers that is row 2: gaps 2 and 3 change nothing, 4 is below the base, and 0
// and 1 remain.
TEST(QBLayerTableModel, DropsBesideTheDraggedRowAndBelowTheBaseAreRefused) {
    // 3 layers: the top row (index 2) may only go between rows 1 and 2.
    for (int p = 0; p <= 4; ++p)
        EXPECT_EQ(M::validateDrop(QStringLiteral("_com.layer.index:2"), p, 3).has_value(), p == 2) << "p " << p;
    // 4 layers, index 1 (row 2): above row 0 or row 1 only.
    for (int p = -1; p <= 5; ++p)
        EXPECT_EQ(M::validateDrop(QStringLiteral("_com.layer.index:1"), p, 4).has_value(), p == 0 || p == 1)
            << "p " << p;
    // Index 3 (row 0): between rows 1-2 and 2-3.
    for (int p = 0; p <= 4; ++p)
        EXPECT_EQ(M::validateDrop(QStringLiteral("_com.layer.index:3"), p, 4).has_value(), p == 2 || p == 3)
            << "p " << p;
    // Gap 2 of 3 rows lies directly above the base row, so the layer lands above layer 0.
    EXPECT_EQ(M::aboveIndexForDrop(2, 3), 0);
}

TEST(QBLayerTableModel, RowsDragOnlyAboveTheBaseWithThreeLayersOrMore) {
    EXPECT_FALSE(M::canDragRow(0, 1));
    // With two layers the upper one has nowhere else to go, so no drag starts.
    EXPECT_FALSE(M::canDragRow(0, 2));
    EXPECT_TRUE(M::canDragRow(0, 3));
    EXPECT_TRUE(M::canDragRow(1, 3));
    EXPECT_FALSE(M::canDragRow(2, 3)) << "the base row";
    EXPECT_FALSE(M::canDragRow(-1, 3));
    EXPECT_FALSE(M::canDragRow(3, 3));
}

TEST(QBLayerTableModel, EveryMoveOfFourLayersIsUndoneByItsInverseAndTheRowsFollow) {
    // The stack as a list, moved as the layer stack moves it.
    const auto move = [](std::vector<int> list, std::int64_t from, std::int64_t above) {
        // The marker holds the old place, so `above` keeps its meaning in either direction. Moving
        // 3 above 0 gives 0, 1, 2, -1, then 0, 3, 1, 2, -1, and without the marker 0, 3, 1, 2.
        const int layer = list[std::size_t(from)];
        list[std::size_t(from)] = -1;
        list.insert(list.begin() + above + 1, layer);
        list.erase(std::find(list.begin(), list.end(), -1));
        return list;
    };
    const std::vector<int> original{0, 1, 2, 3};
    for (std::int64_t f = 1; f < 4; ++f)
        for (std::int64_t a = 0; a < 4; ++a) {
            if (M::isNoMove(f, a)) {
                EXPECT_EQ(move(original, f, a), original) << f << " above " << a;
                continue;
            }
            const auto moved = move(original, f, a);
            // The inverse uses the indexes of the moved list. After 3 went above 0 it stands at
            // index 1 and its old neighbour 2 at index 3, so the inverse is from 1 above 3.
            const auto inverse = M::inverseMove(f, a);
            EXPECT_EQ(move(moved, inverse.from, inverse.above), original) << f << " above " << a;
            // The table's rows, top first, moved as the table moves them.
            std::vector<int> rows(original.rbegin(), original.rend());
            const auto r = M::rowMove(f, a, 4);
            const int row = rows[std::size_t(r.from)];
            rows.erase(rows.begin() + r.from);
            // The target row counts in the list with the row already taken out. For 3 above 0 the
            // rows 3, 2, 1, 0 become 2, 1, 0, and inserting at 2 gives 2, 1, 3, 0.
            rows.insert(rows.begin() + r.above, row);
            EXPECT_EQ(rows, std::vector<int>(moved.rbegin(), moved.rend())) << f << " above " << a;
        }
}

TEST(QBLayerTableModel, TheContainerShowsAtMostFiveRows) {
    // The height is rows times 44 plus 2, with the rows capped at five: 5 * 44 + 2 = 222, and nine
    // rows give the same.
    EXPECT_EQ(M::tableContainerHeight(44, 1), 46);
    EXPECT_EQ(M::tableContainerHeight(44, 5), 222);
    EXPECT_EQ(M::tableContainerHeight(44, 9), 222);
    EXPECT_EQ(M::requiredHeight(222, true, 28), 256);
    EXPECT_EQ(M::requiredHeight(222, false, 28), 28);
}
