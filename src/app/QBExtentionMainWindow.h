#pragma once
// The main window's class: a dim window that takes "top_bar" as its pattern
// when brought to the front. In the library-extension build it never comes
// on screen by itself (its content is shown inside the host's view); it only
// takes the pattern.
#include "ui/common/QBDimmWindow.h"

class QBExtentionMainWindow : public QBDimmWindow {
    Q_OBJECT
public:
    explicit QBExtentionMainWindow(QWidget* parent = nullptr);
    void orderFront(QObject* sender = nullptr);
};
