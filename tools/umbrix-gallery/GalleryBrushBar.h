#pragma once
// The page the brush targets share: the brush tool bar on its dark plate,
// editing a real layer stack of the gallery's picture with its first layer
// active. The page resets the layer coordinator when it goes.
#include <QVBoxLayout>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

struct GalleryBrushBarPage {
    QBBackgroundView* root = nullptr;
    QVBoxLayout* layout = nullptr;
    QBBrushControlController* bar = nullptr;
};

inline GalleryBrushBarPage makeGalleryBrushBarPage(const QBGalleryContext& context, const QString& title,
                                                   int spacing) {
    GalleryBrushBarPage page;
    page.root = new QBBackgroundView;
    page.root->setBackgroundColor(QBColors::white(40));
    page.root->setWindowTitle(title);
    page.layout = new QVBoxLayout(page.root);
    page.layout->setContentsMargins(0, 0, 0, 8);
    page.layout->setSpacing(spacing);

    auto stack = QBLayerController::create();
    stack->setImage(context.photo());
    QBLayerCoordinator::activateLayer(stack->layers().front());

    page.bar = new QBBrushControlController(false, page.root);
    page.bar->setLayerController(stack);
    auto* plate = new QBBackgroundView;
    plate->setBackgroundColor(QBColors::darkGray());
    plate->setFixedSize(QBBrushControlController::kWidth, QBBrushControlController::kHeight);
    page.bar->view()->setParent(plate);
    page.bar->view()->move(0, 0);
    page.layout->addWidget(plate);
    QObject::connect(page.root, &QObject::destroyed, [stack] { QBLayerCoordinator::reset(); });
    return page;
}
