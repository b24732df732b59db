// Gallery target "tone-curve": the tone-curve row of a real layer of the
// photo, its curve shaped into a strong S, beside the preview of that layer
// stack. Every change of the stack (a drag in the editor, undo) renders the
// preview again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/canvas/QBDisplayView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/cells/QBToneCurveCell.h"
#include "ui/panels/outline/QBCellConfigurator.h"

// Owns the stack and the undo manager for the window's life; renders the
// preview after every change the stack reports.
class ToneCurveGalleryOwner : public QObject {
    Q_OBJECT
public:
    // The scope below holds a pointer to this manager. Members are destroyed in reverse order, so
    // the scope, the controller and the configurator all go before it; keep it declared first.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoScope{&undo};
    std::shared_ptr<QBLayerController> controller;
    QBCellConfigurator configurator;
    QBDisplayView* view = nullptr;
    umbrix::ObserverToken changes;
    // Counts finished requests, with or without an image; afterShowToneCurve waits until it leaves
    // zero.
    int renders = 0;
    // Stays false until the process rect is set, so earlier change notifications request nothing.
    bool ready = false;

    // The controller keeps at most two waiting requests, so asking on every
    // change never piles up work.
    void requestPreview() {
        if (!ready) return;
        // The callback can outlive the window: the QPointer turns null once the owner is
        // destroyed, and the result is then dropped.
        QPointer<ToneCurveGalleryOwner> self(this);
        controller->getOutputImages([self](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage>) {
            if (!self) return;
            // A null image leaves the last picture in place but still counts as a render, which
            // ends the wait.
            if (image) self->view->setImage(std::move(image));
            ++self->renders;
        });
    }
};

namespace {

// Builds the window around one owner, which is a child of the window and so lives exactly as long.
// The first render is only queued here, not run.
QWidget* makeToneCurve(const QBGalleryContext& context) {
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("tone-curve"));
    auto* owner = new ToneCurveGalleryOwner;
    owner->setParent(window);

    const auto photo = context.photo();
    const double w = photo ? double(photo->imageWidth()) : 960, h = photo ? double(photo->imageHeight()) : 640;
    // Shrinks to fit 640 x 480 but never enlarges. A 4000 x 3000 photo gives 0.16, so 640 x 480
    // points; with no photo, 960 x 640 gives 640 x 427.
    const double fit = std::min({1.0, 640.0 / w, 480.0 / h});
    const QSize points(std::max(1, int(std::lround(w * fit))), std::max(1, int(std::lround(h * fit))));

    QBLayerCoordinator::resetSharedCoordinator();
    owner->controller = QBLayerController::create();
    owner->controller->setImage(photo);
    // front() needs a non-empty list, so the controller must hold a layer by now.
    const QBLayerRef layer = owner->controller->layers().front();
    QBLayerCoordinator::activateLayer(layer);
    QBGroupRef curves;
    for (const auto& g : layer->groups())
        if (g->identifier() == "QBCurveGroup") curves = g;
    // A missing group, an empty one or an effect of another type all give null; the window then
    // opens with an empty side panel.
    auto effect = curves && !curves->effects().empty()
                      ? std::dynamic_pointer_cast<QBCurveEffect>(curves->effects().front())
                      : nullptr;
    if (effect) {
        // A strong S with its midtones lifted a little.
        effect->setToneCurve(QBToneCurve({{0, 0}, {0.22, 0.1}, {0.5, 0.55}, {0.78, 0.93}, {1, 1}}, 0.45), false);
        curves->setEnabled(true);
    }
    // Drops what the setup recorded, so undo in the window stops at the S curve.
    owner->undo.removeAllActions();

    auto* central = new QBBackgroundView;
    central->setBackgroundColor(QBColors::white(40));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* side = new QBBackgroundView;
    side->setBackgroundColor(QBColors::darkGray());
    side->setFixedSize(QBToneCurveCell::kDesignWidth, std::max(points.height(), QBToneCurveCell::kDesignHeight));
    if (effect) {
        QBCellView* cell = owner->configurator.makeCellForItem(
            QBOutlineItem(QBParameterRef(effect->curveParameter())), curves);
        if (cell) {
            cell->setParent(side);
            cell->setObjectName(QStringLiteral("curve"));
            cell->move(0, 0);
        }
    }
    row->addWidget(side, 0, Qt::AlignTop);
    owner->view = new QBDisplayView;
    owner->view->setFixedSize(points);
    owner->view->layer().setScaleToFill(true);
    row->addWidget(owner->view, 0, Qt::AlignTop);
    window->setCentralWidget(central);

    // Added after the curve is shaped, so only later changes get here, and only those of this
    // controller.
    owner->changes = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerDidChangeStateNotification, owner->controller.get(),
        [owner](const umbrix::Notification&) { owner->requestPreview(); });
    // Runs once events are processed, and not at all if the owner is gone by then. Without a
    // photo, ready stays false and no preview is requested.
    QTimer::singleShot(0, owner, [owner, photo, points] {
        if (!photo) return;
        const qreal dpr = owner->view->devicePixelRatioF();
        // The whole photo is the source, the view's size in device pixels the target: 640 x 427
        // points at a ratio of 2 ask for 1280 x 854.
        owner->controller->setProcessRect({0, 0, double(photo->imageWidth()), double(photo->imageHeight())},
                                          {std::round(points.width() * dpr), std::round(points.height() * dpr)});
        // Must come before the call, which returns at once while this is false.
        owner->ready = true;
        owner->requestPreview();
    });
    // The coordinator is shared, so it is reset again when the window goes, leaving no active
    // layer of this target behind.
    QObject::connect(window, &QObject::destroyed, [] { QBLayerCoordinator::resetSharedCoordinator(); });
    return window;
}

// Finds the owner through its place among the window's children, so it must stay parented to the
// window.
void afterShowToneCurve(QWidget* root) {
    auto* owner = root->findChild<ToneCurveGalleryOwner*>();
    if (!owner) return;
    // The screenshot shows a rendered preview.
    QElapsedTimer waited;
    // The loop has to process events, as the queued first request would otherwise never start. It
    // gives up after 60 seconds.
    waited.start();
    while (owner->renders == 0 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QBGalleryRegistrar toneCurveRegistrar({QStringLiteral("tone-curve"),
                                             QStringLiteral("tone-curve editor of a real layer, shaped, beside "
                                                            "its preview"),
                                             makeToneCurve, afterShowToneCurve, {}});

}  // namespace

#include "ToneCurveTarget.moc"
