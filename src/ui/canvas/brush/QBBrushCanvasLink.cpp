/*
 * Installs the callbacks through which the canvas sends stroke phases to a layer mask and asks the
 * bar for cursor, brush picture and radius. A stroke's phases share one mask slot, filled at the
 * start and emptied at the end. The bar and popover are held by weak pointers, so once the bar is
 * gone the canvas gets an arrow cursor, a null image and a zero radius.
 */
#include "ui/canvas/brush/QBBrushCanvasLink.h"

#include <QPointer>
#include <memory>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"

void QBBrushCanvasLink::connect(QBPreviewController& canvas, QBBrushControlController& bar,
                                QBBrushContextController* popover) {
    QPointer<QBBrushControlController> barRef(&bar);
    QPointer<QBBrushContextController> popoverRef(popover);
    auto adjusting = [barRef, popoverRef] {
        return (barRef && barRef->isAdjusting()) || (popoverRef && popoverRef->isAdjusting());
    };
    // The mask a stroke began on takes all of it, even if another layer
    // becomes active meanwhile.
    auto stroke = std::make_shared<std::shared_ptr<QBMask>>();
    canvas.drawCallback = [stroke](int phase, double x, double y, double scale, double pressure) {
        if (phase == 0) {
            // Without an active layer the slot is null, and the later phases of the stroke do
            // nothing.
            const QBLayerRef layer = QBLayerCoordinator::activeLayer();
            *stroke = layer ? layer->mask() : nullptr;
            if (*stroke) (*stroke)->beginGrouping();
        } else if (phase == 1) {
            if (*stroke) (*stroke)->updateAtRelativePoint(umbrix::Point{x, y}, scale, pressure);
        } else {
            if (*stroke) (*stroke)->endGrouping();
            // Emptying the slot gives up the shared hold on the mask between strokes.
            stroke->reset();
        }
    };
    canvas.cursorCallback = [barRef, adjusting] {
        const std::optional<QCursor> c = barRef ? barRef->currentBrushCursorInAdjustMode(adjusting()) : std::nullopt;
        return c ? *c : QCursor(Qt::ArrowCursor);
    };
    canvas.brushImageCallback = [barRef, adjusting] { return barRef ? barRef->brushOverlayImage(adjusting()) : QImage(); };
    canvas.radiusRequestCallback = [barRef] { return barRef ? barRef->brushSize() * 0.5 : 0.0; };
}
