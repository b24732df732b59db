#pragma once
// The interface's image button: the abstract button with the title raised by
// two points (text offset (0, 2)). Panels use it for checkboxes, swatches,
// picker buttons and tool buttons.
#include "ui/common/QBAbstractButton.h"

class QBButton : public QBAbstractButton {
    Q_OBJECT
public:
    explicit QBButton(QWidget* parent = nullptr);

    static constexpr QPointF kTextOffset{0.0, 2.0};

protected:
    void commonInit() override;
};
