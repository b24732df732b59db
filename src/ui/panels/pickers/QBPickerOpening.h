#pragma once
// How a cell opens its picker: the outline scrolls so that the cell's button
// is at least kMargin points inside the visible area (the top edge winning),
// over 0.1 s, and then the picker's view is shown in the popover below the
// button, 10 points away.
#include <QWidget>
#include <functional>

#include "platform/archive/Archivable.h"

class QBAbstractButton;
class QBCustomCellParameter;

class QBPickerOpening {
public:
    static constexpr double kMargin = 50.0;
    static constexpr double kPopoverOffset = 10.0;
    static constexpr int kPopoverPosition = 0;
    static constexpr int kScrollMilliseconds = 100;

    // The new scroll origin (top-left coordinates) for a button at
    // `rectY` ... `rectY + rectHeight` of the content and a visible band
    // `visibleY` ... `visibleY + visibleHeight`.
    static double scrollOriginFor(double rectY, double rectHeight, double visibleY, double visibleHeight);

    // Scrolls the scroll area that holds `sender` (when there is one), then
    // shows `view` in the popover anchored to `sender` with `closeHandler`,
    // then runs `shown`. Nothing happens when `sender` or `view` is gone by
    // then.
    static void scrollThenShow(QWidget* sender, QWidget* view, std::function<void()> closeHandler,
                               std::function<void()> shown);

    // A cell's button opening its picker: the button is pushed while the
    // popover is open (closing it un-pushes the button); `shown` runs once the
    // popover is up and the button still lives.
    static void openFromButton(QBAbstractButton* button, QWidget* picker, std::function<void()> shown);
    // A picker's close: un-pushes the button and closes the popover.
    static void closeFromButton(QBAbstractButton* button);
    // A picker's choice: clears the active layer's preset, then replaces the
    // parameter's value list with `value`, one undo step with it.
    static void applyChoice(QBCustomCellParameter& parameter, umbrix::archive::Object value);
};
