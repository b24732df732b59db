#pragma once
// The layers table's rules as plain functions: which row shows which layer,
// what a row drag carries, which drops are taken and where they move the
// layer, the inverse of a move, and the container's height.
//
// Rows run top layer first: with `count` layers, row r shows the layer at
// index count - 1 - r, so the base layer (index 0) is always the last row.
#include <QString>
#include <cstdint>
#include <optional>

class QBLayerTableModel {
public:
    // The drag payload: the prefix followed by the dragged layer's index in
    // decimal, carried under a private type that no other program writes.
    static constexpr char kDragPrefix[] = "_com.layer.index:";
    static constexpr char kDragMimeType[] = "application/x-umbrix-layer-index";
    // At most this many rows are shown; the rest scroll.
    static constexpr int kVisibleRows = 5;

    static std::int64_t indexForRow(std::int64_t row, std::int64_t count) { return count - 1 - row; }
    static std::int64_t rowForIndex(std::int64_t index, std::int64_t count) { return count - 1 - index; }

    // A row may be dragged when it is a row of the table other than the
    // base row and the stack has at least three layers.
    static bool canDragRow(std::int64_t row, std::int64_t count);
    static QString dragString(std::int64_t index);
    // The dragged index: the prefix, then nothing but decimal digits making
    // an index 1 <= i <= count - 1 (the base layer never moves). None for
    // anything else.
    static std::optional<std::int64_t> draggedIndex(const QString& payload, std::int64_t count);
    // The dragged index when a drop between rows at `proposedRow` (0 above
    // the first row, count below the last) is taken: not just above or just
    // below the dragged row itself, not below the base row.
    static std::optional<std::int64_t> validateDrop(const QString& payload, std::int64_t proposedRow,
                                                    std::int64_t count);
    // The layer a drop at `proposedRow` puts the dragged one above.
    static std::int64_t aboveIndexForDrop(std::int64_t proposedRow, std::int64_t count) {
        return count - 1 - proposedRow;
    }

    struct Move {
        std::int64_t from = 0;
        std::int64_t above = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };
    // Whether "layer `from` goes directly above the layer at `above`" leaves
    // the stack as it is (it is above itself, or already right above it).
    static bool isNoMove(std::int64_t from, std::int64_t above) { return above == from || above == from - 1; }
    // The move that undoes "layer `from` goes directly above the layer that
    // stood at `above`".
    static Move inverseMove(std::int64_t from, std::int64_t above);
    // The table row a move takes away and the row the layer lands in.
    static Move rowMove(std::int64_t from, std::int64_t above, std::int64_t count);

    // rowHeight x min(count, kVisibleRows) + 2.
    static double tableContainerHeight(double rowHeight, std::int64_t count);
    // (container + 6 when expanded) + header.
    static double requiredHeight(double containerHeight, bool expanded, double headerHeight) {
        return (expanded ? containerHeight + 6.0 : 0.0) + headerHeight;
    }
};
