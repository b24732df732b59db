// Gallery target "outline": the adjustment outline of a real layer on the
// photo, every group open, as the side panel shows it (the Tone group's
// exposure raised so that its header shows a change).
#include <QVBoxLayout>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/tone/QBExposureEffect.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/outline/QBAdjustController.h"
#include "ui/panels/outline/QBOutlineView.h"

namespace {

std::shared_ptr<QBLayerController>& outlineStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

QWidget* makeOutline(const QBGalleryContext& ctx) {
    auto& stack = outlineStack();
    stack = QBLayerController::create();
    stack->setImage(ctx.photo());
    const QBLayerRef layer = stack->layers().front();
    if (const auto exposure = layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier()))
        exposure->setValue(20);
    QBLayerCoordinator::activateLayer(layer);

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("outline"));
    root->resize(QBAdjustController::kOutlineWidth, 480);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* controller = new QBAdjustController(root);
    column->addWidget(controller->outlineView());
    return root;
}

const QBGalleryRegistrar registrar({QStringLiteral("outline"),
                                    QStringLiteral("the adjustment outline of a real layer, every group open"),
                                    makeOutline, nullptr, {}});

}  // namespace
