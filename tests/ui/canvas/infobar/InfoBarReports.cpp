/*
 * Appends each reporting control's value; cells must be slider control views.
 */
#include "InfoBarReports.h"

#include "ui/panels/controls/QBSliderControlView.h"

void InfoBarReports::changed(QBCellView* cell) {
    values.push_back(static_cast<QBSliderControlView*>(cell)->value());
}
