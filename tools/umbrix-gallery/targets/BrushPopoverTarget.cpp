// Gallery target "brush-popover": the brush panel with its tongue, under the
// brush bar it edits, preset 8 chosen.
#include <algorithm>

#include "../GalleryBrushBar.h"
#include "../GalleryCaption.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/common/QBButton.h"

namespace {

// Places the brush panel beneath the brush bar and chooses a preset in it. The panel is connected
// to the bar before its sliders are validated and the preset button is clicked, and the caption is
// built last, so it reports the bar's values after the click.
QWidget* makeBrushPopover(const QBGalleryContext& context) {
    const GalleryBrushBarPage page = makeGalleryBrushBarPage(context, QStringLiteral("brush-popover"), 0);
    QBBrushControlController* bar = page.bar;
    QVBoxLayout* layout = page.layout;

    auto* panel = new QBBrushContextController(page.root);
    panel->setBrushController(bar);
    QWidget* view = panel->view();
    panel->validateSliderValues();
    panel->setNeedShowsTongue(true);
    // Button positions need not equal preset numbers, so the button is looked up by its number and
    // then clicked.
    for (int i = 0; i < panel->buttons().size(); ++i)
        if (QBBrushContextController::presetNumberForIndex(i) == 8) panel->buttons()[i]->click();
    // Under the drop-down button, its tongue on the button's centre.
    auto* row = new QWidget;
    row->setFixedHeight(view->height() + 10);
    view->setParent(row);
    const QPoint button = bar->dropdownButton()->mapTo(bar->view(), QPoint(bar->dropdownButton()->width() / 2, 0));
    // Centres the panel on the button but stops at the left edge: with the button's centre at 300
    // and a panel 240 wide, x is 180; with the centre at 100 it would be -20 and becomes 0.
    view->move(std::max(0, button.x() - view->width() / 2), 0);
    layout->addWidget(row);

    auto* label = galleryCaption(QStringLiteral("preset %1 chosen: Size %2, Softness %3, Opacity %4")
                                     .arg(panel->selectedPreset())
                                     .arg(bar->brushSize())
                                     .arg(bar->softness())
                                     .arg(bar->opacity()));
    label->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(label);
    return page.root;
}

QBGalleryRegistrar registrar({QStringLiteral("brush-popover"),
                              QStringLiteral("the brush panel (sliders, 15 presets, pen switches) under the brush bar"),
                              makeBrushPopover, nullptr, {}});

}  // namespace
