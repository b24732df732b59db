#pragma once
// What the navigator asks of its owner.
#include "platform/foundation/Geometry.h"

class QBZoomViewController;

class QBZoomViewControllerDelegate {
public:
    virtual ~QBZoomViewControllerDelegate() = default;
    // The user dragged the outline: (dx, dy) is the previous region origin
    // minus the new one, in pixels of the working picture.
    virtual void zoomViewControllerDidMoveRegionBy(QBZoomViewController* controller, umbrix::Point offset) = 0;
    // The user moved the Zoom slider (1.0 = 100 %).
    virtual void zoomViewControllerDidChangeScale(QBZoomViewController* controller, double scale) = 0;
};
