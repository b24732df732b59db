/*
 * Passes every left press or double click in the application, as a global position, to all
 * registered layer rows. The first registration installs the single instance as an application
 * event filter, and each row then decides for itself whether to begin or end its edit.
 */
#include "ui/panels/layers/QBLayerRenameMonitor.h"

#include <QApplication>
#include <QMouseEvent>

#include "ui/panels/layers/QBLayerTableCellView.h"

QBLayerRenameMonitor& QBLayerRenameMonitor::shared() {
    // Never deleted, so a row destroyed during shutdown can still unregister.
    static auto* monitor = new QBLayerRenameMonitor;
    return *monitor;
}

void QBLayerRenameMonitor::addCell(QBLayerTableCellView* cell) {
    auto& m = shared();
    // Without an application object the row is still listed, and the next addCell tries the
    // installation again.
    if (!m.installed_ && qApp) {
        qApp->installEventFilter(&m);
        m.installed_ = true;
    }
    m.cells_.append(cell);
}

void QBLayerRenameMonitor::removeCell(QBLayerTableCellView* cell) {
    auto& m = shared();
    m.cells_.removeIf([cell](const QPointer<QBLayerTableCellView>& c) { return !c || c == cell; });
}

QList<QBLayerTableCellView*> QBLayerRenameMonitor::cells() {
    QList<QBLayerTableCellView*> out;
    for (const auto& c : shared().cells_)
        if (c) out.append(c);
    return out;
}

bool QBLayerRenameMonitor::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // The window object behind a widget gets the press too; only widget receivers are acted on.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // A propagated event passes here once per receiver: what each
            // row does with a position is the same every time.
            const QPointF global = mouse->globalPosition();
            const bool doubleClick = type == QEvent::MouseButtonDblClick;
            for (QBLayerTableCellView* cell : cells()) cell->mouseDownAt(global, doubleClick);
        }
    }
    return QObject::eventFilter(watched, event);
}
