// Gallery target "brush-popover": the brush panel with its tongue, under the
// brush bar it edits, preset 8 chosen.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "../GalleryCaption.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QWidget* makeBrushPopover(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("brush-popover"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);

    auto stack = QBLayerController::create();
    stack->setImage(context.photo());
    QBLayerCoordinator::activateLayer(stack->layers().front());

    auto* bar = new QBBrushControlController(false, root);
    bar->setLayerController(stack);
    auto* plate = new QBBackgroundView;
    plate->setBackgroundColor(QBColors::darkGray());
    plate->setFixedSize(QBBrushControlController::kWidth, QBBrushControlController::kHeight);
    bar->view()->setParent(plate);
    bar->view()->move(0, 0);
    layout->addWidget(plate);

    auto* panel = new QBBrushContextController(root);
    panel->setBrushController(bar);
    QWidget* view = panel->view();
    panel->validateSliderValues();
    panel->setNeedShowsTongue(true);
    for (int i = 0; i < panel->buttons().size(); ++i)
        if (QBBrushContextController::presetNumberForIndex(i) == 8) panel->buttons()[i]->click();
    // Under the drop-down button, its tongue on the button's centre.
    auto* row = new QWidget;
    row->setFixedHeight(view->height() + 10);
    view->setParent(row);
    const QPoint button = bar->dropdownButton()->mapTo(bar->view(), QPoint(bar->dropdownButton()->width() / 2, 0));
    view->move(std::max(0, button.x() - view->width() / 2), 0);
    layout->addWidget(row);

    auto* label = galleryCaption(QStringLiteral("preset %1 chosen: Size %2, Softness %3, Opacity %4")
                                     .arg(panel->selectedPreset())
                                     .arg(bar->brushSize())
                                     .arg(bar->softness())
                                     .arg(bar->opacity()));
    label->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(label);
    QObject::connect(root, &QObject::destroyed, [stack] { QBLayerCoordinator::reset(); });
    return root;
}

QBGalleryRegistrar registrar({QStringLiteral("brush-popover"),
                              QStringLiteral("the brush panel (sliders, 15 presets, pen switches) under the brush bar"),
                              makeBrushPopover, nullptr, {}});

}  // namespace
