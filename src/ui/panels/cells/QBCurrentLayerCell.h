#pragma once
// A cell that works on the active layer itself (the layer-properties cell):
// the configurator hands it the coordinator's active layer when it is made.
#include <memory>

class QBLayer;

class QBCurrentLayerCell {
public:
    virtual ~QBCurrentLayerCell() = default;
    virtual void setCurrentLayer(const std::shared_ptr<QBLayer>& layer) = 0;
};
