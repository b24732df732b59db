// Preset previews: the private preview layer of the layer stack, built from
// copies of the layers up to the highest enabled one at or below the active
// layer over a small crop of the working image, and each preset's values
// written onto it and rendered on the preset-preview queue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBPresetSource.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/UndoContext.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// A stand-alone copy of `layer` for the previews: its groups deep-copied
// (values, custom cells, each group's switch), its source and blend mode;
// the opacity comes with the layer-properties group. No mask.
QBLayerRef previewCopyOfLayer(const QBLayer& layer) {
    std::vector<QBGroupRef> groups;
    groups.reserve(layer.groups().size());
    for (const QBGroupRef& g : layer.groups()) groups.push_back(g ? g->copy() : nullptr);
    QBLayerRef copy = QBLayer::initWithGroups(std::move(groups));
    copy->setStandalone(true);
    copy->setUseOriginalSource(layer.useOriginalSource());
    copy->setBlendMode(layer.blendMode());
    return copy;
}

}  // namespace

Rect QBLayerController::presetPreviewCropRect(Size source, Size preview, Point face) {
    const double W = source.width, H = source.height, pw = preview.width, ph = preview.height;
    const double s = std::min(W / pw, H / ph);
    const double cw = std::round(pw * s), ch = std::round(s * ph);
    double x = std::round((W - cw) * 0.5), y = std::round((H - ch) * 0.5);
    if (!(face == Point{})) {
        x += std::round((face.x - 0.5) * (W - 1));
        y += std::round((face.y - 0.5) * (H - 1));
        // Pushed back against the last column and row.
        if (x < 0) x = 0;
        else if (x + cw > W - 1) x = std::max(0.0, W - 1 - cw);
        if (y < 0) y = 0;
        else if (y + ch > H - 1) y = std::max(0.0, H - 1 - ch);
    }
    return Rect{x, y, cw, ch};
}

void QBLayerController::setPresetPreviewSize(Size size) {
    std::lock_guard lock(_lock);
    if (size == _presetPreviewSize) return;
    _presetPreviewSize = size;
    _presetPreviewLayer.reset();
    _presetPreviewRect = Rect{};
}

Size QBLayerController::presetPreviewSize() const {
    std::lock_guard lock(_lock);
    return _presetPreviewSize;
}

Rect QBLayerController::presetPreviewRect() const {
    std::lock_guard lock(_lock);
    return _presetPreviewRect;
}

void QBLayerController::resetPreviewCache() {
    // Renders queued before this one finish first; they hold their layer.
    previewGenerationQueue().sync([this] {
        std::lock_guard lock(_lock);
        _presetPreviewLayer.reset();
        _presetPreviewRect = Rect{};
    });
}

QBLayerRef QBLayerController::presetPreviewLayer() {
    {
        std::lock_guard lock(_lock);
        if (_presetPreviewLayer) return _presetPreviewLayer;
    }
    Rect rect;
    QBLayerRef built;
    try {
        built = buildPresetPreviewLayer(&rect);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "umbrix: out of memory making the preset previews\n");
        built.reset();
    }
    if (!built) return nullptr;
    std::lock_guard lock(_lock);
    _presetPreviewLayer = built;
    _presetPreviewRect = rect;
    return built;
}

QBLayerRef QBLayerController::buildPresetPreviewLayer(Rect* cropRect) {
    const QBLayerRef active = QBLayerCoordinator::activeLayer();
    std::vector<QBLayerRef> list;
    std::shared_ptr<QBImage> source;
    Size size;
    Point face;
    {
        std::lock_guard lock(_lock);
        list = _layers;
        source = _sourceImage;
        size = _presetPreviewSize;
        face = _preferedFacePoint;
    }
    std::int64_t a = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (active && list[i] == active) a = std::int64_t(i);
    if (a < 0) return nullptr;
    std::int64_t top = a;
    while (top >= 0 && !list[std::size_t(top)]->enabled()) --top;
    if (top < 0) return nullptr;
    if (!source || !(size.width >= 1) || !(size.height >= 1) || !std::isfinite(size.width) ||
        !std::isfinite(size.height))
        return nullptr;

    const Size original{double(source->imageWidth()), double(source->imageHeight())};
    if (original.isEmpty()) return nullptr;
    const Rect rect = presetPreviewCropRect(original, size, face);
    imageLoadQueue().sync([&] { source->load(); });
    std::shared_ptr<QBImage> crop;
    // A full-size render switches the source's gamma in place: the crop is
    // cut between renders.
    runSynchronouslyOnImageProcessingQueue([&] { crop = source->QBImageFromRect(rect, size, true); });
    if (!crop || !crop->hasData()) return nullptr;
    crop->convertToExportMode();
    const CamData cropData = crop->camData();

    // The layers below the top render once, here; the top copy waits for presets.
    std::shared_ptr<QBImage> R = crop;
    QBLayerRef preview;
    for (std::int64_t i = 0; i <= top; ++i) {
        if (!list[std::size_t(i)]->enabled()) continue;
        const QBLayerRef C = previewCopyOfLayer(*list[std::size_t(i)]);
        const bool fromOriginal = C->useOriginalSource();
        const CamData camData = fromOriginal || i == 0 ? cropData : CamDataDefault();
        std::shared_ptr<QBImage> blend = R;
        if (i == 0) {
            blend = R->copy();
            developInPlace(*blend, camData, true);
        }
        C->prepareForCamData(camData);
        C->configureWithSize(original);
        C->setInputImage(fromOriginal ? crop : R, blend, original, rect);
        if (i < top) {
            C->setCachePolicy(2);
            std::shared_ptr<QBImage> out;
            C->getOutputImage(&out, nullptr);
            if (!out) return nullptr;
            R = std::move(out);
        } else {
            C->setCachePolicy(1);
            preview = C;
        }
    }
    if (cropRect) *cropRect = rect;
    return preview;
}

void QBLayerController::getThumbnailPreviewForPreset(std::shared_ptr<const QBPresetSource> preset,
                                                     PreviewCallback callback) {
    const QBLayerRef layer = presetPreviewLayer();
    if (!layer) {
        if (callback) callback(nullptr, nullptr);
        return;
    }
    std::shared_ptr<const QBPresetParameters> parameters = preset ? preset->parameters() : nullptr;
    previewGenerationQueue().async([layer, parameters, callback = std::move(callback)] {
        std::shared_ptr<QBImage> image;
        try {
            // A private copy: nothing here belongs to a document's undo.
            umbrix::ScopedUndoSuppression noUndo;
            static const QBPresetParameters kNone;
            layer->activateParameters(parameters ? parameters.get() : &kNone, false);
            layer->getOutputImage(&image, nullptr);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "umbrix: out of memory rendering a preset preview\n");
            image.reset();
        }
        umbrix::postToMainQueue([callback, image] {
            if (callback) callback(image, nullptr);
        });
    });
}
