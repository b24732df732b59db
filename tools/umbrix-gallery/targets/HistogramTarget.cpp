// Gallery target "histogram": the histogram panel over a real render of the
// photo (its thumbnail's levels), the zone picker and the clipping switches.
// `--type N` picks the display type (0 combined .. 4 overlap), `--hover-zone
// N` shows the whole picker with zone N under the pointer.
#include <QCoreApplication>
#include <QEnterEvent>
#include <QTimer>
#include <cmath>

#include "../GalleryPreview.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/histogram/QBHistogramView.h"
#include "ui/panels/histogram/QBHistogramViewController.h"
#include "ui/panels/histogram/QBNumbersBarCell.h"
#include "ui/panels/histogram/QBNumbersBarView.h"

namespace {

class HistogramGalleryOwner : public QObject {
public:
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<QBLayerController> stack;
    QBHistogramViewController* panel = nullptr;
    int type = 0;
    int hoverZone = -1;
};

QWidget* makeHistogram(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setWindowTitle(QStringLiteral("histogram"));
    root->setBackgroundColor(QBColors::white(52));
    root->setFixedSize(QBHistogramViewController::kWidth, QBHistogramViewController::kHeight);
    auto* owner = new HistogramGalleryOwner;
    owner->setParent(root);
    owner->setObjectName(QStringLiteral("histogramOwner"));
    owner->type = context.option(QStringLiteral("type"), QStringLiteral("0")).toInt();
    owner->hoverZone = context.option(QStringLiteral("hover-zone"), QStringLiteral("-1")).toInt();

    QBLayerCoordinator::resetSharedCoordinator();
    owner->stack = QBLayerController::create();
    owner->stack->setImage(context.photo());
    QBLayerCoordinator::activateLayer(owner->stack->layers().front());
    QBAppContext::setCurrentLayerController(owner->stack);
    owner->undo.removeAllActions();

    owner->panel = new QBHistogramViewController(owner);
    owner->panel->view()->setParent(root);
    owner->panel->resetHistogram();
    QObject::connect(root, &QObject::destroyed, [] {
        QBAppContext::setCurrentLayerController(nullptr);
        QBLayerCoordinator::resetSharedCoordinator();
    });
    return root;
}

void afterShowHistogram(QWidget* root) {
    auto* owner = root->findChild<HistogramGalleryOwner*>(QStringLiteral("histogramOwner"));
    if (!owner || !owner->stack || !owner->stack->sourceImage()) return;
    // One preview render; its thumbnail reaches the panel through the
    // notification.
    renderFittedPreviewAndWait(owner->stack, 900.0, 600.0);

    QBHistogramView* histogram = owner->panel->histogramView();
    histogram->setType(std::clamp(owner->type, 0, 4));
    QBNumbersBarView* bar = owner->panel->numbersBarView();
    if (owner->hoverZone >= 0 && owner->hoverZone < bar->cells().size()) {
        // As when the pointer is over the zone: the whole picker shows.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(histogram, &enter);
        bar->cells().at(owner->hoverZone)->pointerEntered();
    }
}

const QBGalleryRegistrar registrar({QStringLiteral("histogram"),
                                    QStringLiteral("the histogram panel on a real render (--type N, --hover-zone N)"),
                                    makeHistogram, afterShowHistogram,
                                    {QStringLiteral("type"), QStringLiteral("hover-zone")}});

}  // namespace
