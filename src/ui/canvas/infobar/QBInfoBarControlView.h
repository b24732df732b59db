#pragma once
// The compact value control of the canvas's tool bars: the slider control
// with scrubbing on its title and in-place editing of its value.
//
// Scrubbing: a press on the title starts it; every move sets start value +
// (pointer x - start x), one unit per point to the right, limited to the
// range, and sends the left action; vertical movement does not count. The
// scrubbing cursor is forced for the whole drag, wherever the pointer goes.
//
// Editing: the value field lies over the value label. When it takes the
// focus the value at that moment is kept and an application-wide filter
// watches presses and keys: Escape, or a left press outside the field,
// restores the kept value without reporting and ends the edit; the press
// still reaches what was clicked. Return reads the field (a finite number;
// anything else counts as 0), limits it to the range, sets it and reports
// it, and drops the focus on the next turn of the event loop.
#include <QCursor>
#include <QPointF>

#include "ui/panels/controls/QBSliderControlView.h"

class QBInfoBarControlEditField;
class QBInfoBarControlMonitor;

class QBInfoBarControlView : public QBSliderControlView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBInfoBarControlView";

    explicit QBInfoBarControlView(QWidget* parent = nullptr);
    ~QBInfoBarControlView() override;

    static QBInfoBarControlView* cell();

    // The value limited to [minValue, maxValue] (NaN gives the minimum).
    double validatedValueForValue(double value) const;
    // The number a typed text stands for: its leading decimal number when it
    // is finite, else 0.
    static double numberOfTypedText(const QString& text);

    bool isChangeValueMode() const { return changeValueMode_; }
    double changeValueStartValue() const { return changeValueStartValue_; }
    QPointF changeValueStartLocation() const { return changeValueStartLocation_; }
    // The cursor over the title and during a scrub (left-right resize at first).
    QCursor changeValueCursor() const { return changeValueCursor_; }
    void setChangeValueCursor(const QCursor& cursor);

    QBInfoBarControlEditField* valueField() const { return valueField_; }
    // The value when the current edit began.
    double currentValue() const { return currentValue_; }
    bool isMonitoringEvents() const;

    void fieldDidBecomeFirstResponder(QBInfoBarControlEditField* field);
    void startMonitorEvents();
    void stopMonitorEvents();
    void cancelEnteringValue();
    // The value field's action (Return).
    void onValueDidChange();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class QBInfoBarControlMonitor;
    bool monitorEvent(QEvent* event);
    void placeValueField();
    void showEditing(bool editing);
    void updateHoverCursor(const QPointF& at);

    QBInfoBarControlEditField* valueField_ = nullptr;
    QBInfoBarControlMonitor* eventsMonitor_ = nullptr;
    QCursor changeValueCursor_{Qt::SizeHorCursor};
    bool changeValueMode_ = false;
    bool cursorOverridden_ = false;
    double changeValueStartValue_ = 0;
    QPointF changeValueStartLocation_;
    double currentValue_ = 0;
};
