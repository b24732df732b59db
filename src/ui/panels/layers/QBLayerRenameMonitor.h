#pragma once
// One application-wide watcher of left mouse-downs for every layer row's
// rename: a double click inside a row's name label starts editing that row,
// any click outside a row's label ends (cancels) editing there. Events always
// pass on unchanged. Rows register while they live.
#include <QList>
#include <QObject>
#include <QPointer>

class QBLayerTableCellView;

class QBLayerRenameMonitor : public QObject {
    Q_OBJECT
public:
    static void addCell(QBLayerTableCellView* cell);
    static void removeCell(QBLayerTableCellView* cell);
    // The live rows (the rename undo looks for the rows showing its layer).
    static QList<QBLayerTableCellView*> cells();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QBLayerRenameMonitor& shared();
    QList<QPointer<QBLayerTableCellView>> cells_;
    bool installed_ = false;
};
