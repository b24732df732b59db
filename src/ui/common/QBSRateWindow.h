#pragma once
// The prompt asking for a review. This program never asks: the prompt is
// suppressed, and runWindowIfNeeded only counts that it was asked.
#include <QWidget>

class QBSRateWindow : public QWidget {
    Q_OBJECT
public:
    explicit QBSRateWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Dialog) {}

    // Shows nothing; answers false (no window came up).
    static bool runWindowIfNeeded();
    // How often a prompt was asked for in this session.
    static int requestCount();
};
