#pragma once
// Twelve pictures "spinner00"..."spinner11" shown in turn in 1.0 s, forever.
#include "app/QBFrameCycleView.h"

class QBSpinner : public QBFrameCycleView {
    Q_OBJECT
public:
    explicit QBSpinner(QWidget* parent = nullptr, const QSize& size = QSize(32, 32));
    static QStringList imageNames();
};
