#pragma once
// The size control of the brush bar: its scrubbing cursor follows the cursor
// of its pop-up slider.
#include "ui/canvas/infobar/QBInfoBarControlView.h"

class QBInfoBarSizeControlView : public QBInfoBarControlView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBInfoBarSizeControlView";

    explicit QBInfoBarSizeControlView(QWidget* parent = nullptr) : QBInfoBarControlView(parent) {}

    static QBInfoBarSizeControlView* cell();

    void setSlidingCursor(const QCursor& cursor) override;
};
