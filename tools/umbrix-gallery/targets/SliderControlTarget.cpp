// Gallery target "slider-control": a compact "Opacity" control (0-100 %) in a
// tool bar, wired to the opacity of a real layer of the photo, over the
// preview of that layer stack. The popup is shown open for the screenshot;
// with --wait the window stays for a driver: it prints its controls' screen
// centres ("control NAME X Y", device pixels), every value the control sends
// ("value TEXT"), every preview that comes back ("rendered N"), the popup
// opening and closing, and when it closes, the undo steps and the layer's opacity.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBParameter.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/canvas/QBDisplayView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/controls/QBSliderControlView.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"

namespace {

void printLine(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

void printCentre(const char* name, QWidget* w, QPointF local) {
    const QPointF global = w->mapToGlobal(local);
    const qreal dpr = w->devicePixelRatioF();
    printLine(QStringLiteral("control %1 %2 %3")
                  .arg(QLatin1String(name))
                  .arg(std::lround(global.x() * dpr))
                  .arg(std::lround(global.y() * dpr)));
}

}  // namespace

// The control's owner: each gesture on the popup's slider is one undo step
// that sets the layer's opacity and asks for a new preview.
class SliderControlGalleryOwner : public QObject {
    Q_OBJECT
public:
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoScope{&undo};
    std::shared_ptr<QBLayerController> controller;
    QBLayerRef layer;
    QBDisplayView* view = nullptr;
    bool verbose = false;
    bool grouping = false;
    int renders = 0;

    void requestPreview() {
        controller->getOutputImages([this](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage>) {
            if (image) view->setImage(std::move(image));
            ++renders;
            if (verbose) printLine(QStringLiteral("rendered %1").arg(renders));
        });
    }

public Q_SLOTS:
    void opacityChanged(QBCellView* cell) {
        auto* control = static_cast<QBSliderControlView*>(cell);
        const char state = control->slider() ? control->slider()->state() : 0;
        if (!grouping && state != 0 && state != 4) {
            undo.beginGrouping();
            grouping = true;
        }
        layer->setOpacity(float(control->value()));
        if (grouping && state == 4) {
            undo.endGrouping();
            grouping = false;
        }
        if (verbose) printLine(QStringLiteral("value %1").arg(control->valueLabel()->text()));
        requestPreview();
    }
};

namespace {

QWidget* makeSliderControl(const QBGalleryContext& context) {
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("slider-control"));
    auto* owner = new SliderControlGalleryOwner;
    owner->setParent(window);
    owner->verbose = context.wait;

    const auto photo = context.photo();
    const double w = photo ? double(photo->imageWidth()) : 960, h = photo ? double(photo->imageHeight()) : 640;
    const double fit = std::min({1.0, 900.0 / w, 600.0 / h});
    const QSize points(std::max(1, int(std::lround(w * fit))), std::max(1, int(std::lround(h * fit))));

    auto* central = new QBBackgroundView;
    central->setBackgroundColor(QBColors::white(40));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QBBackgroundView;
    bar->setBackgroundColor(QBColors::darkGray());
    bar->setFixedHeight(36);
    column->addWidget(bar);
    owner->view = new QBDisplayView;
    owner->view->setFixedSize(points);
    owner->view->layer().setScaleToFill(true);
    column->addWidget(owner->view);
    window->setCentralWidget(central);

    // The real stack: one layer made brighter, so its opacity shows.
    QBLayerCoordinator::resetSharedCoordinator();
    owner->controller = QBLayerController::create();
    owner->controller->setImage(photo);
    owner->layer = owner->controller->layers().front();
    if (QBParameterRef exposure = owner->layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier()))
        exposure->setValue(exposure->defaultValue() + 0.3 * (exposure->maxValue() - exposure->defaultValue()));
    QBLayerCoordinator::activateLayer(owner->layer);
    owner->undo.removeAllActions();

    auto* control = QBSliderControlView::cell();
    control->setParent(bar);
    control->setTitle(QStringLiteral("Opacity"));
    control->sizeToFit();
    control->setSpecialSymbol(QStringLiteral("%"));
    control->setMinValue(0, 100, 100);
    control->setValue(owner->layer->opacity());
    control->move(60, (36 - control->height()) / 2);
    control->setTarget(owner);
    control->setLeftItemAction("opacityChanged");
    control->setObjectName(QStringLiteral("opacity"));

    // The preview is made for the view's device pixels once it is on screen.
    QTimer::singleShot(0, owner, [owner, photo, points] {
        if (!photo) return;
        const qreal dpr = owner->view->devicePixelRatioF();
        owner->controller->setProcessRect({0, 0, double(photo->imageWidth()), double(photo->imageHeight())},
                                          {std::round(points.width() * dpr), std::round(points.height() * dpr)});
        owner->requestPreview();
    });
    QObject::connect(window, &QObject::destroyed, [] { QBLayerCoordinator::resetSharedCoordinator(); });
    return window;
}

void afterShowSliderControl(QWidget* root) {
    auto* control = root->findChild<QBSliderControlView*>(QStringLiteral("opacity"));
    auto* owner = root->findChild<SliderControlGalleryOwner*>();
    if (!control || !owner) return;
    // The screenshot shows the first preview.
    QElapsedTimer waited;
    waited.start();
    while (owner->renders == 0 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!owner->verbose) {
        // The screenshot shows the popup open.
        control->buttonPressed();
        return;
    }
    printCentre("dropdown", control->dropdownButton(), QRectF(control->dropdownButton()->rect()).center());
    printCentre("value", control->valueLabel(), QRectF(control->valueLabel()->rect()).center());
    // Each popup's slider, once it shows: its thumb and the ends of its track.
    auto* poll = new QTimer(owner);
    auto shown = std::make_shared<QPointer<QBSlider>>();
    auto open = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, owner, [control, shown, open] {
        const bool nowOpen = control->backgroundView() && control->backgroundView()->parentWidget();
        if (nowOpen != *open) printLine(nowOpen ? QStringLiteral("popup open") : QStringLiteral("popup closed"));
        *open = nowOpen;
        QBSlider* slider = control->slider();
        if (!slider || !slider->isVisible() || *shown == slider) return;
        *shown = slider;
        QBSliderView* v = slider->sliderView();
        const QRectF thumb = v->thumbFrame(), work = v->workFrame();
        printCentre("popup-thumb", v, thumb.center());
        printCentre("popup-track-left", v, QPointF(work.left(), thumb.center().y()));
        printCentre("popup-track-right", v, QPointF(work.right(), thumb.center().y()));
    });
    poll->start(50);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, owner, [owner] {
        printLine(QStringLiteral("undo steps %1").arg(owner->undo.undoCount()));
        printLine(QStringLiteral("opacity %1").arg(double(owner->layer->opacity())));
    });
}

const QBGalleryRegistrar sliderControlRegistrar(
    {QStringLiteral("slider-control"),
     QStringLiteral("compact slider control on a real layer's opacity, popup open (--wait for a driver)"),
     makeSliderControl, afterShowSliderControl});

}  // namespace

#include "SliderControlTarget.moc"
