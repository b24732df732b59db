#pragma once
// Connects the brush bar (and its popover) to the canvas the way the main
// window does: strokes on the canvas go into the active layer's mask (one
// undo step a stroke), the canvas shows the bar's brush cursor (the
// adjusting look while a brush slider moves), extends its drawing area by
// the brush radius, and draws brushes too large for a real cursor itself.
class QBBrushContextController;
class QBBrushControlController;
class QBPreviewController;

class QBBrushCanvasLink {
public:
    // Installs the canvas's draw, cursor, brush-picture and radius callbacks.
    // The bar and the popover (optional) must outlive the canvas or be
    // disconnected by installing other callbacks.
    static void connect(QBPreviewController& canvas, QBBrushControlController& bar,
                        QBBrushContextController* popover = nullptr);
};
