// Gallery target "effect-cells": the four effect rows of a layer above the
// base layer of the photo, made by the cell configurator from the layer's own
// parameters: the colour-filter swatches (the first, neutral one pushed by
// the default values), the split-toning swatches (the second one clicked, so
// it shows pushed), the layer
// properties (blend mode and source) and the vignette centre.
#include <QVBoxLayout>

#include "../GalleryCaption.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBColorFilterPresetsCell.h"
#include "ui/panels/outline/QBCellConfigurator.h"

namespace {

constexpr int kPanelWidth = 290;

std::shared_ptr<QBLayerController>& galleryStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

// The group's custom-cell parameter with that cell class, or null.
QBParameterRef customCell(const QBGroupRef& group, const std::string& cellClass) {
    if (!group) return nullptr;
    for (const auto& p : group->parameters())
        if (auto c = std::dynamic_pointer_cast<QBCustomCellParameter>(p); c && c->cellClass() == cellClass) return p;
    return nullptr;
}

QWidget* makeEffectCells(const QBGalleryContext& ctx) {
    auto& stack = galleryStack();
    stack = QBLayerController::create();
    stack->setImage(ctx.photo());
    const QBLayerRef layer = stack->addLayerAboveLayer(stack->layers().front());
    if (!layer) return nullptr;
    QBAppContext::setCurrentLayerController(stack);
    QBLayerCoordinator::activateLayer(layer);
    layer->setBlendMode(1);

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("effect-cells"));
    root->setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(2);
    auto* configurator = new QBCellConfigurator(root);

    const struct {
        const char* group;
        const char* cellClass;
        const char* caption;
    } rows[] = {
        {"QBColorFilterGroup", "QBColorFilterPresetsCell", "Color Filter swatches"},
        {"QBSplitToningGroup", "QBSplitToningPresetsCell", "Split Toning swatches"},
        {"QBFinalGroup", "QBLayerPropertiesCellView", "Layer Properties"},
        {"QBVignetteGroup", "QBVignetteControlCell", "Vignette centre"},
    };
    for (const auto& row : rows) {
        const QBGroupRef group = layer->groupWithIdentifier(row.group);
        if (group) group->setEnabled(true);
        const QBParameterRef parameter = customCell(group, row.cellClass);
        QBCellView* cell = parameter ? configurator->makeCellForItem(QBOutlineItem(parameter), group) : nullptr;
        auto* caption = galleryCaption(QString::fromLatin1(row.caption));
        caption->setContentsMargins(18, 4, 0, 0);
        column->addWidget(caption);
        if (!cell) continue;
        cell->setFixedSize(kPanelWidth, cell->height());
        column->addWidget(cell);
        // One split-toning swatch applied, so the row shows its pushed state.
        if (auto* swatches = qobject_cast<QBColorFilterPresetsCell*>(cell);
            swatches && row.cellClass == std::string("QBSplitToningPresetsCell") && swatches->buttons().size() > 1)
            swatches->presetClick(swatches->buttons()[1]);
    }
    column->addStretch(1);
    return root;
}

const QBGalleryRegistrar registrar({QStringLiteral("effect-cells"),
                                    QStringLiteral("the swatch rows, layer properties and centre rows of a layer"),
                                    makeEffectCells, nullptr, {}});

}  // namespace
