#pragma once
// A horizontal busy bar: five pictures "horizontal_progress_view_01"..."_05"
// shown in turn in 0.5 s, forever.
#include "app/QBFrameCycleView.h"

class QBHorizontalProgressView : public QBFrameCycleView {
    Q_OBJECT
public:
    explicit QBHorizontalProgressView(QWidget* parent = nullptr, const QSize& size = QSize(120, 12));
    static QStringList imageNames();
};
