#pragma once
// One zone button of the numbers bar: a small square shaded by its zone's
// grey, labelled with the zone's Roman numeral.
//
// A press toggles the selection (no callback); the pointer entering or
// leaving an unselected cell runs the callback, which the bar turns into its
// action. An idle cell has a transparent border 2 points wide; a hovered or
// selected one a black outline with a ring inside, white (the content colour)
// or amber (the selected colour).
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

class QBNumbersBarCell : public QWidget {
    Q_OBJECT
public:
    explicit QBNumbersBarCell(QWidget* parent = nullptr);

    bool mouseOver() const { return mouseOver_; }
    // Whether the zone is picked (stays on the preview after the pointer leaves).
    bool isSelected() const { return selected_; }
    void setSelected(bool on);
    int number() const { return number_; }
    void setNumber(int n);
    double backgroundIntensity() const { return backgroundIntensity_; }
    void setBackgroundIntensity(double v);
    // White unless set.
    QColor contentColor() const { return contentColor_.isValid() ? contentColor_ : QColor(Qt::white); }
    void setContentColor(const QColor& c);
    // (203, 159, 59) unless set.
    QColor selectedColor() const;
    void setSelectedColor(const QColor& c);
    void setCallback(std::function<void()> callback) { callback_ = std::move(callback); }

    // The pointer entering or leaving (also called when the cell is shown,
    // from the pointer's position).
    void pointerEntered();
    void pointerExited();

    // The cell drawn at a device-pixel ratio.
    QImage renderCell(qreal ratio) const;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void setMouseOver(bool over);

    bool mouseOver_ = false;
    bool selected_ = false;
    int number_ = 0;
    double backgroundIntensity_ = 0;
    QColor contentColor_;
    QColor selectedColor_;
    std::function<void()> callback_;
};
