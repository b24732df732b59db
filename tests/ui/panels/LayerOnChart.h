#pragma once
// A real layer stack on the built-in chart for the interface tests: its own
// undo manager installed as the current one, the bottom layer, and the
// controller's change reports counted.
#include <memory>
#include <string>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

class QBImage;

struct LayerOnChart {
    LayerOnChart();
    ~LayerOnChart();

    // The group of the bottom layer with that identifier (class name).
    QBGroupRef group(const std::string& identifier) const;
    // Lets the set-up's own reports run, then forgets its undo steps and
    // the counted reports.
    void settleAndForget();
    // Shows the whole picture at `width` pixels wide and makes the bottom
    // layer active.
    void showWhole(double width);
    // One preview of the stack, answered through the main queue (null when
    // none came).
    std::shared_ptr<QBImage> preview();

    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<QBLayerController> controller;
    QBLayerRef layer;
    int stateChanges = 0;

private:
    umbrix::ObserverToken token_;
};

// Whether two previews hold the same pixels, bit for bit.
bool samePixels(const std::shared_ptr<QBImage>& a, const std::shared_ptr<QBImage>& b);
