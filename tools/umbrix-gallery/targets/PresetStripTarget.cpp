// Gallery target "preset-strip": the preset strip over the first built-in
// group, its thumbnails rendered from the photo on a real layer stack, the
// second preset applied and selected (its cell framed, its amount slider
// shown). "--group N" shows another group by its index.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/strip/QBPresetCellController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"

namespace {

struct StripGallery {
    std::shared_ptr<QBLayerController> stack;
    QBPresetCollectionController* strip = nullptr;
};

StripGallery& stripGallery() {
    static StripGallery g;
    return g;
}

QWidget* makePresetStrip(const QBGalleryContext& ctx) {
    auto& g = stripGallery();
    g.stack = QBLayerController::create();
    g.stack->setImage(ctx.photo());
    QBLayerCoordinator::activateLayer(g.stack->layers().front());

    QBPresetManager& manager = QBPresetManager::sharedManager();
    bool ok = false;
    const std::size_t group = std::size_t(ctx.option(QStringLiteral("group"), QStringLiteral("0")).toULongLong(&ok));
    const std::size_t index = ok ? group : 0;

    delete g.strip;
    g.strip = new QBPresetCollectionController;
    g.strip->setPresetManager(&manager);
    QWidget* view = g.strip->view();
    view->setWindowTitle(QStringLiteral("Preset strip"));
    view->resize(6 * (QBPresetCellController::kCellWidth + 2) + 2, QBPresetCollectionController::kStripHeight);
    g.strip->setLayerController(g.stack);
    g.strip->setPresetGroupIndex(std::int64_t(index));
    g.strip->setVisiblePresets(manager.presetsForGroupIndex(index));
    if (g.strip->visiblePresets().size() > 1) g.strip->setSelectedIndex(1);
    return view;
}

void afterShowPresetStrip(QWidget*) {
    auto& g = stripGallery();
    if (!g.strip) return;
    // Let the thumbnails arrive and fade in.
    QElapsedTimer waited;
    waited.start();
    auto arrived = [&] {
        for (QBPresetCellController* cell : g.strip->cells())
            if (cell->thumbnailOpacity() < 1.0) return false;
        return true;
    };
    while (!arrived() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer fade;
    fade.start();
    while (fade.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QBGalleryRegistrar presetStripRegistrar({QStringLiteral("preset-strip"),
                                               QStringLiteral("The preset strip over a built-in group, one preset applied"),
                                               makePresetStrip, afterShowPresetStrip, {QStringLiteral("group")}});
// The same under the name the strip's brief uses.
const QBGalleryRegistrar presetsStripRegistrar({QStringLiteral("presets-strip"), QStringLiteral("Same as preset-strip"),
                                                makePresetStrip, afterShowPresetStrip, {QStringLiteral("group")}});

}  // namespace
