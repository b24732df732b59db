/*
 * Records each cell action in arrival order, and only then runs the optional left or right hook,
 * so a hook already finds its own call in the list.
 */
#include "CellActionRecorder.h"

int CellActionRecorder::count(const QString& action) const {
    int n = 0;
    for (const Call& c : calls) n += c.action == action ? 1 : 0;
    return n;
}

void CellActionRecorder::left(QBCellView* cell) {
    calls.push_back({QStringLiteral("left"), cell});
    if (onLeft) onLeft(cell);
}

void CellActionRecorder::right(QBCellView* cell) {
    calls.push_back({QStringLiteral("right"), cell});
    if (onRight) onRight(cell);
}

void CellActionRecorder::reset(QBCellView* cell) { calls.push_back({QStringLiteral("reset"), cell}); }
