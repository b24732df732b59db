#pragma once
// A target for the left action of the info bar controls: keeps each value
// reported.
#include <QObject>
#include <vector>

class QBCellView;

class InfoBarReports : public QObject {
    Q_OBJECT
public:
    std::vector<double> values;

public Q_SLOTS:
    void changed(QBCellView* cell);
};
