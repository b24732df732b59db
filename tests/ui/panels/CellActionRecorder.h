#pragma once
// A target for cell actions that records what it is sent.
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QBCellView;

class CellActionRecorder : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString action;
        QBCellView* sender;
    };
    std::vector<Call> calls;
    std::function<void(QBCellView*)> onLeft;
    std::function<void(QBCellView*)> onRight;

    int count(const QString& action) const;

public Q_SLOTS:
    void left(QBCellView* cell);
    void right(QBCellView* cell);
    void reset(QBCellView* cell);
};
