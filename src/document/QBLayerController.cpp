/*
 * Keeps an ordered stack of layers over one picture, together with its crop, orientation and
 * display flags, and writes that state to an archive and reads it back. A new picture or crop goes
 * to the image processing queue, where the cropped source, the thumbnail and the face point are
 * derived and published together. Inserting, moving and removing layers run on that same queue;
 * _lock is held only to copy or swap members, and the slower work uses the copies. Index 0 is the
 * bottom layer, and a change to one layer resets the caches of those above it. Changes end in
 * setNeedsDisplay, which folds bursts of requests into one state notification on the main queue.
 */
#include "document/QBLayerController.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/QBMask.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace archive = umbrix::archive;
using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// Stands in for the camera data while there is no source picture. Clearing raw bytes is valid only
// as long as CamData stays a plain struct without constructors or owning members.
CamData zeroCamData() {
    CamData c;
    std::memset(&c, 0, sizeof c);
    return c;
}

Size sizeOf(const QBImage& image) { return Size{double(image.imageWidth()), double(image.imageHeight())}; }

// Limits for a stored stack: ten layers, each with a mask of at most the
// largest picture the engine opens.
archive::Limits controllerLimits() {
    archive::Limits limits;
    limits.maxObjects = std::size_t(1) << 20;
    limits.maxCount = 8192;
    // 300 << 20 is 314,572,800 bytes, a cap on stored data that controllerWithData hands to the
    // unarchiver.
    limits.maxDataBytes = std::size_t(300) << 20;
    return limits;
}

// The mask bytes of `from` resampled to `width` x `height` (area average when
// shrinking, bilinear when growing).
std::vector<std::uint8_t> resampledMask(QBMask& from, std::size_t width, std::size_t height) {
    // One byte per pixel with no row padding, so the result can be copied into a mask of the same
    // size with a single memcpy.
    std::vector<std::uint8_t> out(width * height);
    runSynchronouslyOnImageProcessingQueue([&] {
        // cv::Mat takes rows before columns, so height comes first. Both matrices wrap existing
        // memory without copying it; because dst already has the requested size and type,
        // cv::resize writes straight into `out` instead of allocating.
        const cv::Mat src(int(from.height()), int(from.width()), CV_8UC1, from.committedBytes());
        cv::Mat dst(int(height), int(width), CV_8UC1, out.data());
        // Both sides must shrink for the area average. Going from 400 x 300 to 200 x 600 shrinks
        // only the width, so it is done bilinearly.
        const bool shrinking = width < from.width() && height < from.height();
        cv::resize(src, dst, dst.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    });
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and queues

QBLayerController::QBLayerController(PrivateTag) {}

std::shared_ptr<QBLayerController> QBLayerController::create() {
    // The observers need weak_from_this, which is still empty inside the constructor, so they are
    // registered once the shared pointer exists.
    auto controller = std::make_shared<QBLayerController>(PrivateTag{});
    controller->observeNotifications();
    return controller;
}

void QBLayerController::observeNotifications() {
    // The callbacks hold a weak pointer so that a registration does not keep the controller alive;
    // a notification that arrives after its end does nothing.
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    auto& center = umbrix::NotificationCenter::defaultCenter();
    _sliderObservation = center.addObserver(QBSliderDidChangeStateNotification, nullptr,
                                            [weak](const umbrix::Notification& n) {
                                                if (auto self = weak.lock()) self->sliderChanged(n);
                                            });
    _activeLayerObservation = center.addObserver(QBActiveLayerDidChangeNotification, nullptr,
                                                 [weak](const umbrix::Notification&) {
                                                     if (auto self = weak.lock()) self->setNeedsDisplay();
                                                 });
}

QBLayerController::~QBLayerController() {
    _sliderObservation.reset();
    _activeLayerObservation.reset();
    // Layers are shared and can outlive the controller, for example in an undo step, so their raw
    // parent pointer must be cleared. One that has since been given to another parent keeps that
    // parent.
    for (const QBLayerRef& layer : _layers)
        if (layer && layer->parent() == this) layer->setParent(nullptr);
}

umbrix::SerialQueue& QBLayerController::imageProcessingQueue() { return umbrix::imageProcessingQueue(); }

umbrix::SerialQueue& QBLayerController::previewGenerationQueue() { return umbrix::previewGenerationQueue(); }

// The queue is made on the first call, under the lock, so that two threads asking at once get the
// same one. The reference must not be used after the controller is gone.
umbrix::SerialQueue& QBLayerController::imageLoadQueue() {
    std::lock_guard lock(_lock);
    if (!_imageLoadQueue) _imageLoadQueue = std::make_unique<umbrix::SerialQueue>("ilq");
    return *_imageLoadQueue;
}

// Sends a notification with this controller as the sender, so observers can tell several stacks
// apart. While _shouldPostNotifications is off the notification is dropped, not kept for later.
void QBLayerController::post(const char* name, umbrix::UserInfo info) const {
    if (!_shouldPostNotifications.load()) return;
    umbrix::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this), std::move(info));
}

// ---------------------------------------------------------------------------
// Image and geometry

std::shared_ptr<QBImage> QBLayerController::image() const {
    std::lock_guard lock(_lock);
    return _image;
}

std::shared_ptr<QBImage> QBLayerController::sourceImage() const {
    std::lock_guard lock(_lock);
    return _sourceImage;
}

std::shared_ptr<QBImage> QBLayerController::thumbnail() const {
    std::lock_guard lock(_lock);
    return _thumbnail;
}

std::shared_ptr<QBCropDescription> QBLayerController::cropDescription() const {
    std::lock_guard lock(_lock);
    return _cropDescription;
}

std::shared_ptr<QBCropDescription> QBLayerController::unarchivedDescription() const {
    std::lock_guard lock(_lock);
    return _unarchivedDescription;
}

Point QBLayerController::preferedFacePoint() const {
    std::lock_guard lock(_lock);
    return _preferedFacePoint;
}

void QBLayerController::setFaceDetector(std::shared_ptr<QBFaceDetector> detector) {
    std::lock_guard lock(_lock);
    _faceDetector = std::move(detector);
}

// Creates the filter on demand, so callers get a usable one even after setEvFilter was given null.
std::shared_ptr<QBEVWBFilter> QBLayerController::evFilter() {
    std::lock_guard lock(_lock);
    if (!_evFilter) _evFilter = std::make_shared<QBEVWBFilter>();
    return _evFilter;
}

void QBLayerController::setEvFilter(std::shared_ptr<QBEVWBFilter> filter) {
    std::lock_guard lock(_lock);
    _evFilter = std::move(filter);
}

CamData QBLayerController::sourceCamData() const {
    std::lock_guard lock(_lock);
    return _sourceImage ? _sourceImage->camData() : zeroCamData();
}

// Makes the layer's mask match the picture's size and hands the mask the picture. If the sizes
// already agree the mask bytes are left alone and only the picture is replaced. `image` must not
// be null.
void QBLayerController::fitLayerToImage(QBLayer& layer, const std::shared_ptr<QBImage>& image) {
    const Size size = sizeOf(*image);
    const Size old = layer.originalSize();
    if (old != size) {
        // A mask painted for a picture of another size is resampled; a layer
        // nobody painted on starts in first-layer mode.
        std::shared_ptr<QBMask> previous = layer.currentMask();
        std::vector<std::uint8_t> bytes;
        bool firstLayer = true;
        // An empty old size means the layer was never configured, so there is no mask to carry
        // over and it starts in first-layer mode.
        if (!old.isEmpty()) {
            std::fprintf(stderr,
                         "umbrix: layer \"%s\" was made for a %.0f x %.0f picture, the picture is %.0f x %.0f; its "
                         "mask is resampled\n",
                         layer.name().value_or("").c_str(), old.width, old.height, size.width, size.height);
            if (previous && !previous->firstLayerMode()) {
                firstLayer = false;
                // The old mask has to be read before configureWithSize sets the layer up for the
                // new size.
                bytes = resampledMask(*previous, image->imageWidth(), image->imageHeight());
            }
        }
        layer.configureWithSize(size);
        if (auto mask = layer.mask()) {
            if (firstLayer) {
                mask->setFirstLayerMode(true);
            } else {
                runSynchronouslyOnImageProcessingQueue([&] {
                    // The committed and the blend bytes receive the same content, so the resampled
                    // mask starts with no difference between the two.
                    std::memcpy(mask->committedBytes(), bytes.data(), bytes.size());
                    std::memcpy(mask->blendBytes(), bytes.data(), bytes.size());
                });
            }
        }
    }
    if (auto mask = layer.mask()) mask->setOriginalImage(image);
}

// Installs a new picture; null is ignored and the old one stays. The order matters: the crop is
// applied first because it produces the thumbnail the histogram needs, then each layer is fitted
// and prepared, and observers are told last, when the stack is consistent.
void QBLayerController::setImage(std::shared_ptr<QBImage> image) {
    if (!image) return;
    image->setOrientation(_orientation.load());
    std::shared_ptr<QBCropDescription> crop;
    {
        std::lock_guard lock(_lock);
        _image = image;
        // A crop read from an archive could not be checked before a picture was there, so it is
        // validated here against the real size. It is used once and then dropped; the next picture
        // starts from the default crop for its size.
        crop = _unarchivedDescription ? _unarchivedDescription->validatedForImageSize(sizeOf(*image))
                                      : QBCropDescription::descriptionForImageSize(sizeOf(*image));
        _unarchivedDescription.reset();
    }
    // The two-argument form registers no undo step, and its notification is off because this
    // method posts it at the end.
    setCropDescription(crop, false);
    evFilter()->setHistogramImage(thumbnail());

    const std::vector<QBLayerRef> list = layers();
    const CamData imageData = image->camData();
    for (std::size_t i = 0; i < list.size(); ++i) {
        QBLayer& layer = *list[i];
        fitLayerToImage(layer, image);
        runSynchronouslyOnImageProcessingQueue([&] {
            // The bottom layer and the layers that read the original source get the picture's own
            // camera data; the others get the default data.
            layer.prepareForCamData(i == 0 || layer.useOriginalSource() ? imageData : CamDataDefault());
        });
    }
    post(QBLayerControllerNewImageIsSetNotification);
    post(QBLayerControllerNewCroppedImageIsSetNotification);
}

// Must run on the image processing queue. It copies what it needs under the lock, crops and looks
// for a face without it, then stores the three results under a second lock so that readers get a
// matching set. Without a picture, the source and the thumbnail become null.
void QBLayerController::applyCropOnQueue(const std::shared_ptr<QBCropDescription>& description) {
    std::shared_ptr<QBImage> image;
    std::shared_ptr<QBFaceDetector> detector;
    std::vector<QBLayerRef> list;
    {
        std::lock_guard lock(_lock);
        _cropDescription = description;
        image = _image;
        detector = _faceDetector ? _faceDetector : QBFaceDetector::defaultDetector();
        list = _layers;
    }
    for (const QBLayerRef& layer : list) layer->setCropDescription(description);
    std::shared_ptr<QBImage> source;
    if (image)
        source = (!description || description->isIdentity())
                     ? image
                     : image->cropByRect(description->cropRect(), description->rotation());
    std::shared_ptr<QBImage> thumb;
    if (source && source->imageWidth() > 0 && source->imageHeight() > 0) {
        // The smaller ratio makes both sides fit. A source twice as wide as kThumbnailSide and
        // exactly as high gives min(0.5, 1) = 0.5.
        const double s = std::min(kThumbnailSide / double(source->imageWidth()),
                                  kThumbnailSide / double(source->imageHeight()));
        // A picture that already fits is copied rather than enlarged, so the thumbnail is a
        // separate object from the source.
        thumb = s < 1 ? source->QBImageConstrainedToSize({kThumbnailSide, kThumbnailSide}) : source->copy();
    }
    // The centre of the first face, as fractions of the thumbnail, y upward.
    Point face;
    if (thumb && detector)
        if (auto f = detector->firstFace(*thumb)) {
            const double w = double(thumb->imageWidth()), h = double(thumb->imageHeight());
            // In a 200 x 100 thumbnail, a face at x 40, y 10 that is 20 wide and 20 high gives x =
            // (40 + 10) / 200 = 0.25 and y = 1 - (10 + 10) / 100 = 0.8. If no face is found the
            // point keeps its default value.
            face = Point{(f->minX() + f->width() / 2) / w, 1.0 - (f->minY() + f->height() / 2) / h};
        }
    std::lock_guard lock(_lock);
    _sourceImage = source;
    _thumbnail = thumb;
    _preferedFacePoint = face;
}

// Applies the crop and waits for it, without an undo step. The early return compares pointers, not
// contents, so an equal description in another object is applied again.
void QBLayerController::setCropDescription(std::shared_ptr<QBCropDescription> description, bool postNotification) {
    {
        std::lock_guard lock(_lock);
        if (description == _cropDescription) return;
    }
    runSynchronouslyOnImageProcessingQueue([&] { applyCropOnQueue(description); });
    if (postNotification) post(QBLayerControllerNewCroppedImageIsSetNotification);
}

// The undoable form of a crop change, framed by a start and a finish notification. Undo calls this
// same method with the old description, so the reverse step is recorded in the same way. If there
// was no crop before, no undo step is registered.
void QBLayerController::setCropDescription(std::shared_ptr<QBCropDescription> description) {
    std::shared_ptr<QBCropDescription> old = cropDescription();
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    if (old)
        umbrix::registerUndoInEveryBuild([weak, old] {
            if (auto self = weak.lock()) self->setCropDescription(old);
        });
    post(QBLayerControllerApplyingCropDescriptionDidStart);
    auto apply = [weak, description] {
        auto self = weak.lock();
        if (!self) return;
        self->setCropDescription(description, true);
        self->post(QBLayerControllerApplyingCropDescriptionDidFinish);
    };
    // With a main queue the work is posted, so observers of the start notification get their turn
    // before the blocking crop, and this method returns while the old crop is still in place.
    // Without one, the new crop is in place on return.
    if (umbrix::MainQueue::current()) umbrix::postToMainQueue(std::move(apply));
    else apply();
}

void QBLayerController::resetCropDescription() {
    std::shared_ptr<QBImage> img = image();
    if (!img) return;
    setCropDescription(QBCropDescription::descriptionForImageSize(sizeOf(*img)));
}

void QBLayerController::setOrientation(std::int32_t orientation) {
    const std::int32_t old = _orientation.load();
    // An unchanged value returns here, which keeps empty steps out of the undo list and avoids a
    // needless notification.
    if (old == orientation) return;
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::registerUndo([weak, old] {
        if (auto self = weak.lock()) self->setOrientation(old);
    });
    _orientation.store(orientation);
    // Only the present picture is updated here; setImage gives the stored orientation to later
    // ones.
    if (auto img = image()) img->setOrientation(orientation);
    post(QBLayerControllerDidChangeOrientationNotification);
}

// ---------------------------------------------------------------------------
// Layer list

void QBLayerController::makeLayersIfNeeded() {
    {
        std::lock_guard lock(_lock);
        if (_layersMade) return;
        // Setting the flag under the same lock as the test lets one caller alone create the bottom
        // layer. A stack restored with a layer list has the flag set already and gets no extra
        // layer.
        _layersMade = true;
    }
    QBLayerRef first = QBLayer::velmoraLayer();
    // The automatic bottom layer is not a user's action, so it gets no undo step.
    runSynchronouslyOnImageProcessingQueue([&] { insertLayerOnQueue(first, nullptr, false, nullptr); });
    first->setUseOriginalSource(true, false);
}

// Returns a copy of the list, so callers can walk it without the lock while the stack changes. The
// first call may create the bottom layer.
std::vector<QBLayerRef> QBLayerController::layers() {
    makeLayersIfNeeded();
    std::lock_guard lock(_lock);
    return _layers;
}

std::size_t QBLayerController::layerCount() { return layers().size(); }

// Compares by identity and returns -1 for a layer that is not in this stack.
std::int64_t QBLayerController::indexOfLayer(const QBLayer* layer) {
    const std::vector<QBLayerRef> list = layers();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == layer) return std::int64_t(i);
    return -1;
}

// To be asked before adding a layer: insertLayer does not test the limit itself, and initWithCoder
// refuses a stored stack that exceeds it.
bool QBLayerController::canAddLayer() { return layerCount() < kMaxLayers; }

QBLayerRef QBLayerController::addLayerAboveLayer(const QBLayerRef& below) {
    QBLayerRef layer = QBLayer::velmoraLayer();
    insertLayer(layer, below, true);
    return layer;
}

// Must run on the image processing queue, which keeps other list changes from coming between its
// two locked sections. It attaches the layer, prepares it if it is new, inserts it directly above
// `above`, and reports the final index through `at` when that is not null.
void QBLayerController::insertLayerOnQueue(const QBLayerRef& layer, const QBLayerRef& above, bool prepareUndo,
                                           std::size_t* at) {
    std::shared_ptr<QBImage> img;
    std::shared_ptr<QBCropDescription> crop;
    std::size_t count = 0;
    {
        std::lock_guard lock(_lock);
        img = _image;
        crop = _cropDescription;
        count = _layers.size();
    }
    layer->setParent(this);
    layer->setCropDescription(crop);
    // A missing name marks a new layer. One that returns through undo, or a copy, already has a
    // name and so keeps its mask and settings.
    if (!layer->name()) {
        // The number is the list length before the insertion: the first layer becomes "Layer 0",
        // the next "Layer 1". Names can repeat after removals, so they must not serve as keys.
        layer->setName(umbrix::localized("Layer", "Layer") + " " + std::to_string(count));
        if (img) {
            fitLayerToImage(*layer, img);
            if (count > 0) layer->prepareForCamData(CamDataDefault());
        }
    }
    // Position 0, the bottom, is used when `above` is null or not in the list; with `above` at
    // index 1 the layer goes to index 2.
    std::size_t position = 0;
    std::vector<QBLayerRef> reset;
    {
        std::lock_guard lock(_lock);
        for (std::size_t i = 0; i < _layers.size(); ++i)
            if (above && _layers[i] == above) position = i + 1;
        _layers.insert(_layers.begin() + std::ptrdiff_t(position), layer);
        // The new layer and those now above it lose their caches, because what lies beneath them
        // has changed. The layers below keep theirs.
        reset.assign(_layers.begin() + std::ptrdiff_t(position), _layers.end());
    }
    for (const QBLayerRef& l : reset) l->resetCache();
    if (prepareUndo) {
        std::weak_ptr<QBLayerController> weak = weak_from_this();
        // The undo step holds the layer itself strongly, so it stays alive as long as the step
        // does, but holds the controller weakly.
        umbrix::registerUndo([weak, layer] {
            if (auto self = weak.lock()) self->removeLayer(layer);
        });
    }
    if (at) *at = position;
}

void QBLayerController::insertLayer(const QBLayerRef& layer, const QBLayerRef& above, bool prepareUndo) {
    if (!layer) return;
    makeLayersIfNeeded();
    std::size_t position = 0;
    runSynchronouslyOnImageProcessingQueue([&] { insertLayerOnQueue(layer, above, prepareUndo, &position); });
    // Posted after the queue work is finished, so observers can call back into the stack and find
    // the layer at the given index.
    post(QBLayerControllerLayerCountDidChangeNotification, {{QBChangedIndexKey, std::uint64_t(position)}});
}

// Inserts a copy of the layer above `above` as an undoable step. Returns null, with the list
// unchanged, if there is no layer or copying fails.
QBLayerRef QBLayerController::insertCopiedLayer(const QBLayerRef& layer, const QBLayerRef& above) {
    if (!layer) return nullptr;
    std::string error;
    QBLayerRef copy = layer->copy(&error);
    if (!copy) {
        std::fprintf(stderr, "umbrix: the layer cannot be copied: %s\n", error.c_str());
        return nullptr;
    }
    // A copy of the bottom layer would otherwise inherit its use of the original source.
    if (indexOfLayer(layer.get()) == 0) copy->setUseOriginalSource(false, true);
    const CamData data = copy->useOriginalSource() ? sourceCamData() : CamDataDefault();
    runSynchronouslyOnImageProcessingQueue([&] { copy->prepareForCamData(data); });
    // The name has to be set before insertion; without one, insertLayerOnQueue would treat the
    // copy as new and name and prepare it afresh.
    copy->setName(layer->name().value_or("") + " copy");
    insertLayer(copy, above, true);

    // The white balance starts from the copied layer's values again.
    if (!layer->groups().empty() && !copy->groups().empty()) {
        QBGroup& from = *layer->groups().front();
        QBGroup& to = *copy->groups().front();
        const auto& source = from.parameters();
        const auto& target = to.parameters();
        // Parameters are paired by position and the loop stops at the shorter list. The layer is
        // told of the change once, after all values are written.
        for (std::size_t k = 0; k < source.size() && k < target.size(); ++k)
            to.applyPresetParameter(from.presetParameterWithParameter(source[k]), target[k], false);
        copy->groupDidChangeEffectAtIndex(to, 0);
    }
    return copy;
}

// Moves a layer directly above the one at aboveIndex; -1 puts it at the bottom. A layer that is
// not in the stack is ignored, and no undo step is registered here.
void QBLayerController::moveLayer(const QBLayerRef& layer, std::int64_t aboveIndex) {
    if (!layer) return;
    makeLayersIfNeeded();
    bool moved = false;
    runSynchronouslyOnImageProcessingQueue([&] {
        std::vector<QBLayerRef> list;
        {
            std::lock_guard lock(_lock);
            auto it = std::find(_layers.begin(), _layers.end(), layer);
            if (it == _layers.end()) return;
            // The layer's slot holds a placeholder while it is inserted, so
            // aboveIndex counts positions of the list before the move.
            *it = nullptr;
            // Moving A above index 2 in [A, B, C] leaves [null, B, C], inserts at 3 to give [null,
            // B, C, A], and ends as [B, C, A]. The clamp sends indices that are too small to the
            // bottom and those that are too large to the top.
            const std::int64_t at = std::clamp<std::int64_t>(aboveIndex + 1, 0, std::int64_t(_layers.size()));
            _layers.insert(_layers.begin() + std::ptrdiff_t(at), layer);
            _layers.erase(std::find(_layers.begin(), _layers.end(), nullptr));
            list = _layers;
        }
        for (const QBLayerRef& l : list) l->resetCache();
        moved = true;
    });
    if (moved) setNeedsDisplay();
}

// Takes a layer out and registers its reinsertion as undo. The bottom layer and foreign layers are
// left alone, in which case p stays -1 and no notification is sent.
void QBLayerController::removeLayer(const QBLayerRef& layer) {
    if (!layer) return;
    makeLayersIfNeeded();
    std::int64_t p = -1;
    runSynchronouslyOnImageProcessingQueue([&] {
        QBLayerRef below;
        std::vector<QBLayerRef> reset;
        {
            std::lock_guard lock(_lock);
            auto it = std::find(_layers.begin(), _layers.end(), layer);
            if (it == _layers.end() || it == _layers.begin()) return;  // foreign, or the bottom layer
            p = std::int64_t(it - _layers.begin());
            // The neighbour below is remembered instead of an index, so undo finds the right place
            // even if positions have shifted.
            below = _layers[std::size_t(p - 1)];
            reset.assign(it, _layers.end());
            _layers.erase(it);
        }
        layer->setParent(nullptr);
        for (const QBLayerRef& l : reset) l->resetCache();
        setNeedsDisplay();
        std::weak_ptr<QBLayerController> weak = weak_from_this();
        umbrix::registerUndo([weak, layer, below] {
            if (auto self = weak.lock()) self->insertLayer(layer, below, true);
        });
    });
    // Reports the index of the layer just below the removed one: taking out index 2 sends 1.
    if (p > 0) post(QBLayerControllerLayerCountDidChangeNotification, {{QBChangedIndexKey, std::int64_t(p - 1)}});
}

// Resets the parameters in every group of every layer; the layer list, crop and orientation are
// not touched here.
void QBLayerController::resetParameters() {
    for (const QBLayerRef& layer : layers())
        for (const QBGroupRef& group : layer->groups())
            for (const QBParameterRef& p : group->parameters()) p->reset();
}

// ---------------------------------------------------------------------------
// Change notifications and display flags

void QBLayerController::setNeedsDisplay() {
    // Each call posts its own task, but the first to run clears the flag and the rest find it
    // false: three calls in a row give three tasks and one notification. Without a main queue the
    // flag is only set and nothing is posted.
    _notificationPending.store(true);
    if (!umbrix::MainQueue::current()) return;
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::postToMainQueue([weak] {
        auto self = weak.lock();
        if (!self || !self->_notificationPending.exchange(false)) return;
        self->post(QBLayerControllerDidChangeStateNotification);
    });
}

// Called when a child reports a change. It records the effect and rectangle concerned, refreshes
// the camera data if the layer switched its source, resets the caches above it and asks for a
// redraw. For a child that is not a layer, the effect is null and the rectangle empty.
void QBLayerController::childDidChangeState(QBChild& child, const umbrix::UserInfo* info) {
    auto* layer = dynamic_cast<QBLayer*>(&child);
    std::shared_ptr<QBEffect> effect = layer ? layer->lastChangedEffect() : nullptr;
    {
        std::lock_guard lock(_lock);
        _lastChangedEffect = effect;
        _lastChangedRect = layer ? layer->lastChangedRect() : Rect{};
    }
    _alternateEffect.store(effect ? effect->alternateEffect() : 0);
    if (layer && info)
        if (auto source = info->get<bool>("useOriginalSource")) {
            const CamData data = *source ? sourceCamData() : CamDataDefault();
            runSynchronouslyOnImageProcessingQueue([&] { layer->prepareForCamData(data); });
        }
    // The layers above the reporting one start afresh; it keeps its caches.
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::imageProcessingQueue().async([weak, layer] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<QBLayerRef> list;
        {
            std::lock_guard lock(self->_lock);
            list = self->_layers;
        }
        // Walks from the top down and stops at the reporting layer: if B reports in [A, B, C, D],
        // D and C are reset. The raw pointer is only compared, never followed, because the layer
        // may be gone by then; if it is not found, every layer is reset.
        for (auto it = list.rbegin(); it != list.rend() && it->get() != layer; ++it) (*it)->resetCache();
    });
    setNeedsDisplay();
}

void QBLayerController::sliderChanged(const umbrix::Notification& notification) {
    std::shared_ptr<QBParameter> parameter =
        notification.userInfo.object<QBParameter>(QBSliderRepresentedObjectKey);
    if (!parameter) return;
    std::int8_t state = 0;
    // The state may arrive as an 8-bit or a 64-bit integer; if it is neither, it stays 0 and
    // counts as no gesture.
    if (auto v = notification.userInfo.get<std::int8_t>("value")) state = *v;
    else if (auto w = notification.userInfo.get<std::int64_t>("value")) state = std::int8_t(*w);
    // The whole gesture counts as modifying, its first step and the later ones.
    const bool gesture = state == 2 || state == 3;
    _isModifying.store(gesture);
    if (!_showAlternateMode.load()) return;
    std::weak_ptr<QBLayerController> weak = weak_from_this();
    umbrix::imageProcessingQueue().async([weak, parameter, gesture, state] {
        auto self = weak.lock();
        if (!self) return;
        // During the gesture the effect is told which parameter is moving; any other state passes
        // null. The effect is looked up when the task runs, so it is the latest one recorded.
        if (auto effect = self->lastChangedEffect()) effect->keepAlternateImageForParameter(gesture ? parameter.get() : nullptr);
        // The redraw for state 4 is requested here, on the queue, so that it comes after the
        // effect has been given null.
        if (state == 4) {
            self->_isModifying.store(false);
            self->setNeedsDisplay();
        }
    });
}

void QBLayerController::setShowHighlightsClipping(bool on) {
    _showHighlightsClipping.store(on);
    post(QBLayerControllerClippingModeChangedNotification);
    setNeedsDisplay();
}

void QBLayerController::setShowMask(bool on) {
    // The exchange stores the value and returns the old one in a single step, so a repeated value
    // sends no notification.
    if (_showMask.exchange(on) != on) post(QBLayerControllerShowMaskDidChangeNotification);
}

void QBLayerController::setShowShadowsClipping(bool on) {
    _showShadowsClipping.store(on);
    post(QBLayerControllerClippingModeChangedNotification);
    setNeedsDisplay();
}

std::vector<int> QBLayerController::visibleIntensityZones() const {
    std::lock_guard lock(_lock);
    return _visibleIntensityZones;
}

void QBLayerController::setVisibleIntensityZones(std::vector<int> zones) {
    {
        std::lock_guard lock(_lock);
        _visibleIntensityZones = std::move(zones);
    }
    setNeedsDisplay();
}

std::vector<QBColor> QBLayerController::intensityZoneColors() const {
    std::lock_guard lock(_lock);
    return _intensityZoneColors;
}

// Only stores the colours; unlike setVisibleIntensityZones, it requests no redraw.
void QBLayerController::setIntensityZoneColors(std::vector<QBColor> colors) {
    std::lock_guard lock(_lock);
    _intensityZoneColors = std::move(colors);
}

void QBLayerController::setShowAlternateMode(bool on) {
    _showAlternateMode.store(on);
    // The mode matters on screen only while a slider is moving and the last changed effect has a
    // nonzero alternate effect, so other switches need no redraw.
    if (_isModifying.load() && _alternateEffect.load() != 0) setNeedsDisplay();
}

QBLayerRef QBLayerController::layerBeingChanged() const {
    std::lock_guard lock(_lock);
    return _layerBeingChanged;
}

// This is a strong reference, so the layer stays alive until another one or null is set.
void QBLayerController::setLayerBeingChanged(QBLayerRef layer) {
    std::lock_guard lock(_lock);
    _layerBeingChanged = std::move(layer);
}

// The effect is held weakly; the result is null if none was recorded or it no longer exists, so
// callers must test it.
std::shared_ptr<QBEffect> QBLayerController::lastChangedEffect() const {
    std::lock_guard lock(_lock);
    return _lastChangedEffect.lock();
}

Rect QBLayerController::lastChangedRect() const {
    std::lock_guard lock(_lock);
    return _lastChangedRect;
}

// ---------------------------------------------------------------------------
// Archive

void QBLayerController::encodeWithCoder(archive::Encoder& coder) const {
    std::shared_ptr<QBCropDescription> crop;
    std::vector<QBLayerRef> list;
    bool made = false;
    {
        std::lock_guard lock(_lock);
        // A stack that was loaded but never given a picture still has its crop in
        // _unarchivedDescription; falling back to it keeps the crop when such a stack is saved
        // again.
        crop = _cropDescription ? _cropDescription : _unarchivedDescription;
        list = _layers;
        made = _layersMade;
    }
    coder.encodeObject(archive::Object(crop), "_cropDescription");
    // If the layers were never requested the key is left out, and the reloaded stack creates its
    // bottom layer on demand.
    if (made) {
        std::vector<archive::Object> items;
        for (const QBLayerRef& l : list) items.emplace_back(l);
        coder.encodeArray(items, "_layers", true);
    }
    coder.encodeInt32(_orientation.load(), "_orientation");
}

// Reads and checks everything before creating the controller, so a bad archive returns null
// without a half-built stack or registered observers.
std::shared_ptr<QBLayerController> QBLayerController::initWithCoder(archive::Decoder& coder) {
    const std::int32_t orientation = coder.decodeInt32("_orientation").value_or(1);
    std::optional<std::vector<std::shared_ptr<QBLayer>>> stored = coder.decodeArrayOf<QBLayer>("_layers");
    // A missing "_layers" key is not an error and leads to the older form below; a failed decoder
    // is, and ends here.
    if (coder.failed()) return nullptr;
    if (!stored) {
        // Older stacks keep their layer list as the next unkeyed object.
        archive::Object next = coder.decodeObject();
        if (coder.failed()) return nullptr;
        if (next.isArray()) {
            std::vector<std::shared_ptr<QBLayer>> list;
            for (const archive::Object& item : next.arrayValue().items) {
                auto layer = item.as<QBLayer>();
                if (!layer) {
                    coder.fail("QBLayerController: the layer list holds something that is not a layer");
                    return nullptr;
                }
                list.push_back(std::move(layer));
            }
            stored = std::move(list);
        } else if (!next.isNull()) {
            coder.fail("QBLayerController: the layer list is not a list");
            return nullptr;
        }
    }
    if (stored && stored->size() > kMaxLayers) {
        coder.fail("QBLayerController: the document holds " + std::to_string(stored->size()) +
                   " layers; at most " + std::to_string(kMaxLayers) + " are possible");
        return nullptr;
    }
    // Empty entries are refused because the rest of the class uses the list's layers without
    // testing for null.
    if (stored)
        for (const auto& l : *stored)
            if (!l) {
                coder.fail("QBLayerController: the layer list holds an empty entry");
                return nullptr;
            }
    auto crop = coder.decodeObjectOfClass<QBCropDescription>("_cropDescription");
    if (coder.failed()) return nullptr;

    auto controller = create();
    controller->_orientation.store(orientation);
    // The crop waits here rather than in _cropDescription until setImage can check it against a
    // picture's size.
    controller->_unarchivedDescription = crop;
    if (stored) {
        controller->_layers = std::move(*stored);
        // Set even for an empty stored list, so that no default layer is added to what was saved.
        controller->_layersMade = true;
        for (const QBLayerRef& l : controller->_layers) l->setParent(controller.get());
    }
    return controller;
}

// Registers the layer and crop classes as well, since a stored stack contains objects of both.
// Saving and loading each call this first, so callers need no setup of their own.
void QBLayerController::registerArchiveClass() {
    QBLayer::registerArchiveClass();
    QBCropDescription::registerArchiveClass();
    archive::registerClass(kClassName, {kClassName, "NSObject"},
                           [](archive::Decoder& coder) -> std::shared_ptr<archive::Archivable> {
                               return initWithCoder(coder);
                           });
}

archive::Result<archive::Data> QBLayerController::archivedData() const {
    registerArchiveClass();
    return archive::KeyedArchiver::archivedData(*this);
}

// Decodes a stack within the limits above. On failure it returns null and, if `error` is given,
// explains why; an archive that decodes but has a root of another class also counts as a failure.
std::shared_ptr<QBLayerController> QBLayerController::controllerWithData(const archive::Data& data,
                                                                         std::string* error) {
    registerArchiveClass();
    auto decoded = archive::KeyedUnarchiver::unarchive(data, controllerLimits());
    if (!decoded) {
        if (error) *error = "the layer stack is damaged: " + decoded.error().message;
        return nullptr;
    }
    auto controller = decoded->as<QBLayerController>();
    if (!controller && error) *error = "the layer stack is damaged: the root is not a layer stack";
    return controller;
}
