/*
 * Counts requests in a process-wide integer and shows no window.
 */
#include "ui/common/QBSRateWindow.h"

namespace {
int gRequests = 0;
}

bool QBSRateWindow::runWindowIfNeeded() {
    ++gRequests;
    return false;
}

int QBSRateWindow::requestCount() { return gRequests; }
