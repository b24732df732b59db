// The layer stack's renders: the process rectangle and its cut image, the
// preview of the visible region with its thumbnail and overlays, the queue of
// preview requests, full-size output, tiles and the unedited view.
#include <algorithm>
#include <cstdio>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBShowMaskEffect.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"
#include "imaging/QBSaturationFilter.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/NotificationCenter.h"

using umbrix::Rect;
using umbrix::Size;

namespace {

Size sizeOf(const QBImage& image) { return Size{double(image.imageWidth()), double(image.imageHeight())}; }

// Gives memory nobody uses back to the system: the large blocks kept for
// reuse and the free space of the allocator's heaps (the preview's pictures
// and caches end up there). Before a full-size render this lowers what the
// render's peak stands on; after it, the render's kept blocks go.
void returnFreeMemory() {
    umbrix::releaseSpareImageBuffers();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Returns free memory when a full-size render ends, also by an exception.
struct FreeMemoryOnExit {
    ~FreeMemoryOnExit() { returnFreeMemory(); }
};

// A copy of `image` developed and turned gray: the picture a bottom layer
// blends onto. None for none.
std::shared_ptr<QBImage> grayscaleBaseOfCopy(QBLayerController& stack, const std::shared_ptr<QBImage>& image,
                                             const CamData& camData) {
    if (!image) return nullptr;
    if (image->hasData() && !CamDataIsRaw(camData)) {
        // Nothing to develop: the gray picture is written straight from
        // `image`, in one pass instead of a copy and a pass over it.
        std::shared_ptr<QBImage> base = image->copyNoData();
        base->makeEmptyData();
        QBSaturationFilter::grayscaleImage(*image, *base);
        return base;
    }
    std::shared_ptr<QBImage> base = image->copy();
    stack.developInPlace(*base, camData, true);
    return base;
}

}  // namespace

// ---------------------------------------------------------------------------
// Development

void QBLayerController::developInPlace(QBImage& image, const CamData& camData, bool gray) {
    if (!image.hasData()) return;
    if (CamDataIsRaw(camData)) {
        image.setCamData(camData);
        // The filter wants shared pictures; `image` stays the caller's.
        const std::shared_ptr<QBImage> shared(std::shared_ptr<QBImage>{}, &image);
        const std::shared_ptr<QBEVWBFilter> filter = evFilter();
        std::lock_guard lock(_developLock);
        filter->filterRawImage(shared, shared, camData.default_temperature, camData.default_green, 1.0f);
    }
    if (gray) QBSaturationFilter::grayscaleImage(image, image);
}

// ---------------------------------------------------------------------------
// Process rectangle

Rect QBLayerController::processRect() const {
    std::lock_guard lock(_lock);
    return _processRect;
}

Size QBLayerController::fitSize() const {
    std::lock_guard lock(_lock);
    return _fitSize;
}

std::shared_ptr<QBImage> QBLayerController::cutImage() const {
    std::lock_guard lock(_lock);
    return _cutImage;
}

void QBLayerController::setProcessRect(Rect rect, Size fitSize) {
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::imageProcessingQueue().async([weak, rect, fitSize] {
        if (auto self = weak.lock()) self->processRectOnQueue(rect, fitSize);
    });
}

void QBLayerController::processRectOnQueue(Rect rect, Size fitSize) {
    std::shared_ptr<QBImage> source;
    std::vector<QBLayerRef> list;
    {
        std::lock_guard lock(_lock);
        _processRect = rect;
        _fitSize = fitSize;
        _cutImage.reset();  // the old cut is not kept while the new one is made
        source = _sourceImage;
        list = _layers;
    }
    std::shared_ptr<QBImage> cut;
    // The empty rectangle: the canvas pans or zooms and draws tiles.
    if (source && !rect.isEmpty()) {
        imageLoadQueue().sync([&] { source->load(); });
        try {
            cut = source->QBImageFromRect(rect, fitSize, true);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "umbrix: out of memory cutting the visible region; no preview\n");
        }
    }
    {
        std::lock_guard lock(_lock);
        _cutImage = std::move(cut);
    }
    for (const QBLayerRef& layer : list) layer->resetCache();
}

// ---------------------------------------------------------------------------
// Preview render

void QBLayerController::getOutputImage(std::shared_ptr<QBImage>* outImage, std::shared_ptr<QBImage>* outThumbnail) {
    const QBLayerRef active = QBLayerCoordinator::activeLayer();
    std::vector<QBLayerRef> list;
    std::shared_ptr<QBImage> cut, thumb, source;
    Rect rect;
    {
        std::lock_guard lock(_lock);
        list = _layers;
        cut = _cutImage;
        thumb = _thumbnail;
        source = _sourceImage;
        rect = _processRect;
    }
    std::int64_t a = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (active && list[i] == active) a = std::int64_t(i);
    if (a < 0 || !cut) return;
    const Size original = source ? sizeOf(*source) : Size{};
    const CamData cutData = cut->camData();
    // The active layer keeps its compositing for the next mask change.
    for (const QBLayerRef& layer : list) layer->setKeepsComposite(layer == active);
    bool activeRendered = false;

    // The restart point: the highest enabled layer at or below the active
    // one that still holds its inputs renders from its own caches.
    std::int64_t r = -1;
    std::shared_ptr<QBImage> I = cut, T = thumb;
    for (std::int64_t i = a; i >= 0; --i) {
        QBLayer& layer = *list[std::size_t(i)];
        if (!layer.enabled()) continue;
        layer.prepareForProcess();
        std::shared_ptr<QBImage> image, thumbnail;
        layer.getOutputImage(&image, &thumbnail);
        if (image) {
            activeRendered = i == a;
            r = i;
            I = std::move(image);
            T = std::move(thumbnail);
            break;
        }
    }

    // The layers above it, up to the active one, start afresh.
    for (std::int64_t j = r + 1; j <= a; ++j) {
        QBLayer& layer = *list[std::size_t(j)];
        if (!layer.enabled()) continue;
        layer.prepareForProcess();
        const bool fromOriginal = layer.useOriginalSource();
        const std::shared_ptr<QBImage> inImage = fromOriginal ? cut : I;
        const std::shared_ptr<QBImage> inThumbnail = fromOriginal ? thumb : T;
        const CamData camData = fromOriginal || j == 0 ? cutData : CamDataDefault();
        std::shared_ptr<QBImage> blendImage = I, blendThumbnail = T;
        if (j == 0) {
            blendImage = grayscaleBaseOfCopy(*this, I, camData);
            blendThumbnail = grayscaleBaseOfCopy(*this, T, camData);
        }
        layer.prepareForCamData(camData);
        layer.setInputImage(inImage, blendImage, original, rect);
        layer.setThumbnail(inThumbnail, blendThumbnail);
        std::shared_ptr<QBImage> image = blendImage, thumbnail = blendThumbnail;
        layer.getOutputImage(&image, &thumbnail);
        I = std::move(image);
        T = std::move(thumbnail);
        if (j == a) activeRendered = true;
    }

    // The overlays draw on the caller's own picture, never on the cut image.
    std::optional<Rect> change;
    if (activeRendered && I != cut) change = active->lastCompositeChange();
    if (I == cut) I = cut->copy();
    std::string overlayKey;
    if (I) drawOverlays(*I, active, &overlayKey);
    if (I) recordPreviewAnswer(I, change, overlayKey);
    if (outImage) *outImage = std::move(I);
    if (outThumbnail) *outThumbnail = std::move(T);
}

void QBLayerController::recordPreviewAnswer(const std::shared_ptr<QBImage>& image, std::optional<Rect> change,
                                            const std::string& overlayKey) {
    // Overlays that read the mask, or other overlays than last time, may
    // change any pixel.
    if (overlayKey.empty() || overlayKey != _previewOverlayKey) change.reset();
    _previewOverlayKey = overlayKey;
    std::lock_guard lock(_lock);
    _previewAnswers.push_back(PreviewAnswer{image, change});
    constexpr std::size_t kKeptAnswers = 8;
    while (_previewAnswers.size() > kKeptAnswers) _previewAnswers.pop_front();
}

std::optional<Rect> QBLayerController::previewChangeBetween(const std::shared_ptr<QBImage>& previous,
                                                            const std::shared_ptr<QBImage>& image) const {
    if (!previous || !image || previous->imageWidth() != image->imageWidth() ||
        previous->imageHeight() != image->imageHeight())
        return std::nullopt;
    if (previous == image) return Rect{};
    std::lock_guard lock(_lock);
    // From `image` back through the answers before it (let go of or not) to `previous`.
    std::size_t i = _previewAnswers.size();
    while (i > 0 && _previewAnswers[i - 1].image.lock() != image) --i;
    if (i == 0) return std::nullopt;
    Rect u;
    for (--i; i > 0; --i) {
        const std::optional<Rect>& c = _previewAnswers[i].change;
        if (!c) return std::nullopt;
        if (!c->isEmpty()) {
            if (u.isEmpty()) {
                u = *c;
            } else {
                const double x0 = std::min(u.minX(), c->minX()), y0 = std::min(u.minY(), c->minY());
                u = Rect(x0, y0, std::max(u.maxX(), c->maxX()) - x0, std::max(u.maxY(), c->maxY()) - y0);
            }
        }
        if (_previewAnswers[i - 1].image.lock() == previous) return u;
    }
    return std::nullopt;
}

void QBLayerController::drawOverlays(QBImage& image, const QBLayerRef& active, std::string* key) {
    std::vector<int> zones;
    std::vector<QBColor> colors;
    std::shared_ptr<QBCropDescription> crop;
    Rect rect;
    Size original;
    {
        std::lock_guard lock(_lock);
        zones = _visibleIntensityZones;
        colors = _intensityZoneColors;
        crop = _cropDescription;
        rect = _processRect;
        if (_sourceImage) original = sizeOf(*_sourceImage);
    }
    bool readsMask = false;
    if (!colors.empty()) QBShowMaskEffect::showIntensityLevels(image, zones, colors);
    if (active && _showMask.load())
        if (std::shared_ptr<QBMask> mask = active->mask()) {
            QBShowMaskEffect::showMask(*mask, image, original, rect, crop.get());
            readsMask = true;
        }
    const std::int32_t kind = _alternateEffect.load();
    const bool alternate = _isModifying.load() && kind != 0 && _showAlternateMode.load();
    const bool highlights = _showHighlightsClipping.load(), shadows = _showShadowsClipping.load();
    if (alternate)
        QBShowMaskEffect::showClippedValues(image, kind == 2 ? 0.99f : 0.01f);
    else
        QBShowMaskEffect::showClippedValues(image, highlights, shadows);
    if (!key) return;
    key->clear();
    if (readsMask) return;
    // Each overlay is drawn from its pixel's own value and place: what they
    // are is what the picture depends on.
    const auto add = [key](const void* p, std::size_t n) { key->append(static_cast<const char*>(p), n); };
    const std::size_t sizes[2] = {zones.size(), colors.empty() ? 0 : colors.size()};
    add(sizes, sizeof sizes);
    if (!colors.empty()) {
        add(zones.data(), zones.size() * sizeof(int));
        add(colors.data(), colors.size() * sizeof(QBColor));
    }
    const std::int32_t flags[3] = {alternate ? kind : 0, highlights, shadows};
    add(flags, sizeof flags);
}

// ---------------------------------------------------------------------------
// Preview requests (main thread)

std::size_t QBLayerController::waitingRequestCount() const { return _queuedCallbacks.size(); }

bool QBLayerController::isServingRequest() const { return _servingRequest; }

void QBLayerController::getOutputImages(PreviewCallback callback) {
    // The oldest waiting request gives way unanswered: the newest is what
    // the canvas wants to show.
    if (_queuedCallbacks.size() >= 2) _queuedCallbacks.pop_front();
    _queuedCallbacks.push_back(std::move(callback));
    executeNextRequest();
}

void QBLayerController::executeNextRequest() {
    if (_servingRequest || _queuedCallbacks.empty()) return;
    _executingCallback = std::move(_queuedCallbacks.front());
    _queuedCallbacks.pop_front();
    _servingRequest = true;
    if (!sourceImage()) {
        PreviewCallback callback = std::move(_executingCallback);
        _executingCallback = nullptr;
        if (callback) callback(nullptr, nullptr);
        _servingRequest = false;
        executeNextRequest();
        return;
    }
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::imageProcessingQueue().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<QBImage> image, thumbnail;
        try {
            self->getOutputImage(&image, &thumbnail);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "umbrix: out of memory rendering the preview\n");
            image.reset();
            thumbnail.reset();
        }
        umbrix::postToMainQueue([weak, image, thumbnail] {
            if (auto controller = weak.lock()) controller->finishRequest(image, thumbnail);
        });
    });
}

void QBLayerController::finishRequest(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumbnail) {
    if (!_servingRequest) return;
    umbrix::UserInfo info;
    if (image) info.setObject(QBLayerControllerImageKey, image);
    if (thumbnail) info.setObject(QBLayerControllerThumbnailKey, thumbnail);
    post(QBLayerControllerDidGenerateImagesNotification, std::move(info));
    PreviewCallback callback = std::move(_executingCallback);
    _executingCallback = nullptr;
    if (callback) callback(std::move(image), std::move(thumbnail));
    _servingRequest = false;
    executeNextRequest();
}

// ---------------------------------------------------------------------------
// Full-size output

void QBLayerController::setFullsizeLayerHook(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(_lock);
    _fullsizeLayerHook = std::move(hook);
}

std::shared_ptr<QBImage> QBLayerController::getFullsizeOutputImage(bool useUncroppedImage, std::string* error) {
    std::shared_ptr<QBImage> result;
    runSynchronouslyOnImageProcessingQueue([&] { result = fullsizeOnQueue(useUncroppedImage, error); });
    // The cut image and the caches come back after this render.
    setProcessRect(processRect(), fitSize());
    return result;
}

std::shared_ptr<QBImage> QBLayerController::fullsizeOnQueue(bool useUncroppedImage, std::string* error) {
    std::shared_ptr<QBImage> source;
    std::shared_ptr<QBCropDescription> crop;
    std::vector<QBLayerRef> list;
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(_lock);
        source = useUncroppedImage ? _image : _sourceImage;
        crop = _cropDescription;
        list = _layers;
        hook = _fullsizeLayerHook;
        _cutImage.reset();
    }
    if (!source) {
        if (error) *error = "there is no picture to render";
        return nullptr;
    }
    if (useUncroppedImage) {
        const auto identity = QBCropDescription::descriptionForImageSize(sizeOf(*source));
        for (const QBLayerRef& layer : list) layer->setCropDescription(identity);
    }
    for (const QBLayerRef& layer : list) layer->resetCache();
    const FreeMemoryOnExit freeAtEnd;
    returnFreeMemory();
    source->convertToExportMode();

    std::shared_ptr<QBImage> R = source;
    std::size_t n = 0;
    bool failed = false;
    try {
        for (std::size_t i = 0; i < list.size(); ++i) {
            QBLayer& layer = *list[i];
            if (!layer.enabled()) continue;
            if (hook) hook(i);
            layer.setCachePolicy(2);
            layer.setThumbnail(nullptr, nullptr);
            const bool fromOriginal = layer.useOriginalSource();
            const std::shared_ptr<QBImage> input = fromOriginal ? source : R;
            layer.prepareForCamData(fromOriginal || n == 0 ? source->camData() : CamDataDefault());
            // The first enabled layer blends onto the grayscale base of R (the
            // source itself here); the layer makes it just before its last
            // group, in a scratch picture, so the base never adds a picture
            // to the memory peak.
            layer.setMakesGrayscaleBaseOnDemand(n == 0);
            const double w = double(R->imageWidth()), h = double(R->imageHeight());
            layer.setInputImage(input, n == 0 ? nullptr : R, Size{w, h}, Rect{0, 0, w, h});
            std::shared_ptr<QBImage> out;
            layer.getOutputImage(&out, nullptr);
            layer.setMakesGrayscaleBaseOnDemand(false);
            layer.setCachePolicy(0);
            if (!out) throw std::bad_alloc();
            R = std::move(out);
            ++n;
        }
        // With no enabled layer the answer is a copy of the source as rendered.
        if (n == 0) R = source->copy();
    } catch (const std::bad_alloc&) {
        failed = true;
        R.reset();
        for (const QBLayerRef& layer : list) {
            layer->setMakesGrayscaleBaseOnDemand(false);
            layer->setCachePolicy(0);
            layer->resetCache();
        }
        if (error) *error = "there is not enough memory to render the picture at full size";
    }
    source->convertToPreviewMode();
    if (useUncroppedImage)
        for (const QBLayerRef& layer : list) layer->setCropDescription(crop);
    return failed ? nullptr : R;
}

// ---------------------------------------------------------------------------
// Tiles and the unedited view

std::shared_ptr<QBImage> QBLayerController::previewTileForRect(Rect rect, Size size, bool originalSource) {
    std::shared_ptr<QBImage> picture = originalSource ? image() : sourceImage();
    if (!picture) return nullptr;
    imageLoadQueue().sync([&] { picture->load(); });
    std::shared_ptr<QBImage> tile;
    runSynchronouslyOnImageProcessingQueue([&] {
        try {
            tile = picture->QBImageFromRect(rect, size, true);
            if (tile) developInPlace(*tile, tile->camData(), true);
        } catch (const std::bad_alloc&) {
            tile.reset();
        }
    });
    return tile;
}

std::shared_ptr<QBImage> QBLayerController::originalCutImageGrayscaled(bool grayscaled) {
    std::shared_ptr<QBImage> cut = cutImage();
    if (!cut) return nullptr;
    std::shared_ptr<QBImage> view = cut->copy();
    developInPlace(*view, view->camData(), grayscaled);
    return view;
}
