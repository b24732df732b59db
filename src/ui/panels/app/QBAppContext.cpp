/*
 * Keeps one process-wide pair of weak pointers, which the setters overwrite and the getters lock
 * into a shared_ptr, null once the object is gone.
 */
#include "ui/panels/app/QBAppContext.h"

#include "document/QBLayerController.h"
#include "ui/panels/app/QBMainWindowServices.h"

namespace {

struct Context {
    std::weak_ptr<QBLayerController> controller;
    std::weak_ptr<QBMainWindowServices> window;
};

Context& context() {
    static Context c;
    return c;
}

}  // namespace

std::shared_ptr<QBLayerController> QBAppContext::currentLayerController() { return context().controller.lock(); }

void QBAppContext::setCurrentLayerController(const std::shared_ptr<QBLayerController>& controller) {
    context().controller = controller;
}

std::shared_ptr<QBMainWindowServices> QBAppContext::mainWindow() { return context().window.lock(); }

void QBAppContext::setMainWindow(const std::shared_ptr<QBMainWindowServices>& window) { context().window = window; }

bool QBAppContext::isBottomLayer(const std::shared_ptr<QBLayer>& layer) {
    // This local shared_ptr keeps the controller alive while its layers are read.
    const auto controller = currentLayerController();
    if (!layer || !controller) return false;
    const auto layers = controller->layers();
    // The empty test comes first because front() on an empty list is undefined.
    return !layers.empty() && layers.front() == layer;
}
