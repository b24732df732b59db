#pragma once
// A small editable field drawn as a dark framed box: a 1-point frame of grey
// 50/255 around a 28/255 inside. It draws no focus ring and is skipped by the
// tab chain; its insertion point has the text's colour.
#include <QLineEdit>

class QBSizeTextLabel : public QLineEdit {
    Q_OBJECT
public:
    explicit QBSizeTextLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override;

private:
    bool colorWasSet_ = false;
};
