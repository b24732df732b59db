#pragma once
// Shared pieces of the picker tests: a preset held in memory, the custom-cell
// parameter of a layer by cell class, and a cell shown in a window of its own.
#include <QWidget>
#include <memory>
#include <string>

#include "document/QBLayer.h"
#include "document/QBPresetSource.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"

namespace pickertest {

// A preset with no stored values: enough to be the layer's active preset.
class HeldPreset : public QBPresetSource {
public:
    std::shared_ptr<const QBPresetParameters> parameters() const override { return parameters_; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> parameters_ = std::make_shared<QBPresetParameters>();
};

inline std::shared_ptr<QBCustomCellParameter> cellParameter(const QBLayerRef& layer, const std::string& cellClass) {
    for (const auto& group : layer->groups())
        for (const auto& p : group->parameters())
            if (auto custom = std::dynamic_pointer_cast<QBCustomCellParameter>(p);
                custom && custom->cellClass() && *custom->cellClass() == cellClass)
                return custom;
    return nullptr;
}

// A cell in a shown window (the popover anchors to it).
template <class Cell>
struct CellWindow {
    QWidget window;
    Cell* cell = new Cell(&window);
    CellWindow() {
        window.resize(320, cell->height() + 20);
        window.move(60, 60);
        cell->move(10, 10);
        window.show();
    }
};

}  // namespace pickertest
