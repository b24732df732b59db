/*
 * Converts between layer indices, which count up from the base layer, and table rows, which count
 * down from the top, and checks drags on the way. A drag's text goes from dragString through
 * draggedIndex to validateDrop; the resulting move is then expressed for undo by inverseMove and
 * for the table by rowMove.
 */
#include "ui/panels/layers/QBLayerTableModel.h"

#include <algorithm>

bool QBLayerTableModel::canDragRow(std::int64_t row, std::int64_t count) {
    return count >= 3 && row >= 0 && row < count - 1;
}

QString QBLayerTableModel::dragString(std::int64_t index) {
    return QString::fromLatin1(kDragPrefix) + QString::number(index);
}

std::optional<std::int64_t> QBLayerTableModel::draggedIndex(const QString& payload, std::int64_t count) {
    const QString prefix = QString::fromLatin1(kDragPrefix);
    if (!payload.startsWith(prefix)) return std::nullopt;
    const QStringView digits = QStringView(payload).mid(prefix.size());
    // At most 18 digits: the value always fits and needs no overflow check.
    if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const std::int64_t index = digits.toLongLong();
    if (index < 1 || index > count - 1) return std::nullopt;
    return index;
}

std::optional<std::int64_t> QBLayerTableModel::validateDrop(const QString& payload, std::int64_t proposedRow,
                                                            std::int64_t count) {
    const auto index = draggedIndex(payload, count);
    if (!index) return std::nullopt;
    const std::int64_t p = proposedRow;
    if (p < 0 || p >= count) return std::nullopt;
    // With 4 layers, index 2 sits in row 1, so a drop in gap 1 or 2 would leave it in place.
    if (p == count - 1 - *index || p == count - *index) return std::nullopt;
    return index;
}

QBLayerTableModel::Move QBLayerTableModel::inverseMove(std::int64_t from, std::int64_t above) {
    // Moving 3 above 0 lands the layer at 1 and shifts its old lower neighbour from 2 to 3, so the
    // inverse is {1, 3}.
    return {above <= from ? above + 1 : above, above >= from ? from - 1 : from};
}

QBLayerTableModel::Move QBLayerTableModel::rowMove(std::int64_t from, std::int64_t above, std::int64_t count) {
    const std::int64_t fromRow = count - 1 - from;
    const std::int64_t toRow = count - 1 - above;
    // With 4 layers, moving 3 above 0 takes row 0 to 3 - 1 = 2, because removing an earlier row
    // shifts the later ones up.
    return {fromRow, toRow - (fromRow <= toRow ? 1 : 0)};
}

double QBLayerTableModel::tableContainerHeight(double rowHeight, std::int64_t count) {
    return rowHeight * double(std::min<std::int64_t>(std::max<std::int64_t>(count, 0), kVisibleRows)) + 2.0;
}
