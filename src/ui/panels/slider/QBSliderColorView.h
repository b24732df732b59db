#pragma once
// A view filled with one colour (clear without one): the background behind
// the slider's value.
#include <QColor>
#include <QWidget>

class QBSliderColorView : public QWidget {
    Q_OBJECT
public:
    explicit QBSliderColorView(QWidget* parent = nullptr);
    void setColor(const QColor& c);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_;
};
