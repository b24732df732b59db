#pragma once
// The slider's thumb: "slider_thumb" one point above the view's bottom.
#include <QWidget>

class QBSliderThumbView : public QWidget {
    Q_OBJECT
public:
    explicit QBSliderThumbView(QWidget* parent = nullptr);
    // The thumb is held (pressed on it or on the track).
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }
    // The size of the thumb image plus the point under it.
    static QSize preferredSize();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool highlighted_ = false;
};
