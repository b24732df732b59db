#include "presets/QBPresetRenderer.h"

#include <algorithm>
#include <new>
#include <string>

#include "document/QBFaceDetector.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "imaging/QBImage.h"

namespace {

// Renders do not centre anything on faces: the stack's face search is skipped.
class NoFaces : public QBFaceDetector {
public:
    std::optional<umbrix::Rect> firstFace(const QBImage&) override { return std::nullopt; }
};

// Leaves the process-wide coordinator as found, also when a render throws.
struct CoordinatorScope {
    CoordinatorScope() { QBLayerCoordinator::reset(); }
    ~CoordinatorScope() { QBLayerCoordinator::reset(); }
};

}  // namespace

std::shared_ptr<QBImage> QBPresetRenderer::render(const std::shared_ptr<QBImage>& photo,
                                                  const QBLayerCoordinator::PresetRef& preset,
                                                  std::optional<double> amount) {
    if (!photo || !photo->hasData() || photo->imageWidth() == 0 || photo->imageHeight() == 0) return nullptr;
    auto stack = QBLayerController::create();
    stack->setShouldPostNotifications(false);
    stack->setFaceDetector(std::make_shared<NoFaces>());
    stack->setImage(photo);
    const QBLayerRef layer = stack->layers().front();

    CoordinatorScope scope;
    QBLayerCoordinator::activateLayer(layer);
    QBLayerCoordinator::activatePreset(preset);
    const double opacity = amount ? *amount : preset ? preset->amount() : 100.0;
    layer->setOpacity(float(std::clamp(opacity, 0.0, 100.0)), false);

    // The stack's own full-size render: export mode, no caches, the photo
    // back in the mode it came in.
    std::string error;
    std::shared_ptr<QBImage> result = stack->getFullsizeOutputImage(false, &error);
    if (!result) throw std::bad_alloc();
    return result;
}
