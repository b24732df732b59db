/*
 * Sets up a real layer controller on the test chart and drives its renders for the tests. The
 * shared coordinator is reset at both ends, so no active layer carries over between fixtures.
 * Tests usually call showWhole, then settleAndForget, then preview; each of these turns the event
 * loop, because reports and images arrive through it.
 */
#include "LayerOnChart.h"

#include <cmath>
#include <cstring>

#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "imaging/QBTestChart.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/support/UiTestSupport.h"

LayerOnChart::LayerOnChart() {
    QBLayerCoordinator::resetSharedCoordinator();
    controller = QBLayerController::create();
    controller->setImage(QBTestChart::make());
    layer = controller->layers().front();
    token_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerDidChangeStateNotification, controller.get(),
        [this](const umbrix::Notification&) { ++stateChanges; });
}

LayerOnChart::~LayerOnChart() {
    token_.reset();
    QBLayerCoordinator::resetSharedCoordinator();
}

QBGroupRef LayerOnChart::group(const std::string& identifier) const {
    for (const auto& g : layer->groups())
        if (g->identifier() == identifier) return g;
    return nullptr;
}

void LayerOnChart::settleAndForget() {
    // The condition is never true, so this runs the event loop for the full 50 ms. Clearing first
    // would let late reports count against the test.
    uitest::waitUntil([] { return false; }, 50);
    undo.removeAllActions();
    stateChanges = 0;
}

void LayerOnChart::showWhole(double width) {
    const auto source = controller->sourceImage();
    const double w = double(source->imageWidth()), h = double(source->imageHeight());
    // The height keeps the picture's proportions: 400 by 300 at width 240 gives 180.
    controller->setProcessRect({0, 0, w, h}, {width, std::round(width * h / w)});
    QBLayerCoordinator::activateLayer(layer);
    uitest::waitUntil([] { return false; }, 50);
}

std::shared_ptr<QBImage> LayerOnChart::preview() {
    bool answered = false;
    std::shared_ptr<QBImage> image;
    controller->getOutputImages([&](std::shared_ptr<QBImage> i, std::shared_ptr<QBImage>) {
        image = std::move(i);
        answered = true;
    });
    // The answer comes through the event loop, which has to turn here; after 60 seconds the image
    // is still null.
    uitest::waitUntil([&] { return answered; }, 60000);
    return image;
}

bool samePixels(const std::shared_ptr<QBImage>& a, const std::shared_ptr<QBImage>& b) {
    // Two null images do not count as the same. The sizes are compared first because memcmp reads
    // the same length from both.
    return a && b && a->imageWidth() == b->imageWidth() && a->imageHeight() == b->imageHeight() &&
           a->dataSize() == b->dataSize() && std::memcmp(a->data(), b->data(), a->dataSize()) == 0;
}
