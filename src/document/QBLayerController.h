#pragma once
// The layer stack of one document: the document image and what is derived
// from it (the cropped and rotated working image, a thumbnail fitting 500 x
// 500, the preferred face point), the ordered layers (bottom first, at most
// ten), the EXIF orientation and the crop in force. It is the parent of every
// layer, turns their change reports into cache resets and one coalesced
// display request a main-loop turn (QBLayerControllerDidChangeStateNotification),
// and keeps the display flags that choose the preview overlays.
//
// Threads. Every operation is called on the main thread, except
// childDidChangeState (layers call it on the main queue or the
// image-processing queue) and setNeedsDisplay (any thread). Edits of the
// layer list and the crop run synchronously on the image-processing queue, so
// no render sees a half-edited stack; undo is registered on the calling (main)
// thread with the current document's undo manager.
//
// Controllers are held by std::shared_ptr (create, initWithCoder).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document/QBFaceDetector.h"
#include "document/QBLayer.h"
#include "document/QBNotificationNames.h"
#include "effects/model/QBChild.h"
#include "effects/model/QBColor.h"
#include "imaging/CamData.h"
#include "platform/archive/Archivable.h"
#include "platform/archive/ArchiveResult.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/ObserverToken.h"

class QBImage;
class QBPresetSource;
class QBCropDescription;
class QBEVWBFilter;
class QBEffect;
namespace umbrix {
class SerialQueue;
struct Notification;
}  // namespace umbrix

class QBLayerController : public QBChildDelegate,
                          public umbrix::archive::Archivable,
                          public std::enable_shared_from_this<QBLayerController> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr const char* kClassName = "QBLayerController";
    // canAddLayer answers NO from this many layers on; a stored stack with
    // more is refused as damaged.
    static constexpr std::size_t kMaxLayers = 10;
    // The thumbnail fits this square.
    static constexpr double kThumbnailSide = 500;

    // Orientation 1, notifications on, observing slider gestures and changes
    // of the active layer. No image, no layers until `layers` is first asked.
    static std::shared_ptr<QBLayerController> create();
    explicit QBLayerController(PrivateTag);
    ~QBLayerController() override;
    QBLayerController(const QBLayerController&) = delete;
    QBLayerController& operator=(const QBLayerController&) = delete;

    // ---- Queues ----------------------------------------------------------------------
    // The process-wide image-processing queue "lcq" and preset-preview queue "pcq".
    static umbrix::SerialQueue& imageProcessingQueue();
    static umbrix::SerialQueue& previewGenerationQueue();
    umbrix::SerialQueue& queue() { return imageProcessingQueue(); }
    // This controller's image-load queue "ilq", made on first use.
    umbrix::SerialQueue& imageLoadQueue();

    // ---- Image and geometry ---------------------------------------------------------
    // Installs the document image: orientation, the decoded crop (validated
    // for the image; one that does not fit gives the identity crop) or the
    // identity crop, the working image, thumbnail and face point; every layer
    // sized to the image (a layer of another size has its mask resampled),
    // given the image and its camera data. None is ignored.
    void setImage(std::shared_ptr<QBImage> image);
    std::shared_ptr<QBImage> image() const;
    std::shared_ptr<QBImage> sourceImage() const;
    std::shared_ptr<QBImage> thumbnail() const;

    // Undoable; applied on the next main-loop turn, between
    // ...ApplyingCropDescriptionDidStart and ...DidFinish.
    void setCropDescription(std::shared_ptr<QBCropDescription> description);
    // Applied now, no undo; nothing for the description already in force.
    void setCropDescription(std::shared_ptr<QBCropDescription> description, bool postNotification);
    // The identity crop of the document image, undoable.
    void resetCropDescription();
    std::shared_ptr<QBCropDescription> cropDescription() const;
    // The crop read from a document, kept until the next setImage.
    std::shared_ptr<QBCropDescription> unarchivedDescription() const;

    std::int32_t orientation() const { return _orientation.load(); }
    // Undoable; nothing for the orientation in force. Touches no pixels.
    void setOrientation(std::int32_t orientation);

    std::shared_ptr<QBEVWBFilter> evFilter();
    void setEvFilter(std::shared_ptr<QBEVWBFilter> filter);

    // The centre of the first face of the thumbnail as fractions of its size,
    // y upward; (0, 0) when none was found.
    umbrix::Point preferedFacePoint() const;
    // The detector used from the next thumbnail on (default: the cascade).
    void setFaceDetector(std::shared_ptr<QBFaceDetector> detector);

    // ---- Layer list -------------------------------------------------------------------
    // The layers, bottom first. Made on first use with one default layer,
    // "Layer 0", on the original source, without undo.
    std::vector<QBLayerRef> layers();
    std::size_t layerCount();
    // Position of the layer in the list; -1 when not in it.
    std::int64_t indexOfLayer(const QBLayer* layer);
    bool canAddLayer();
    // A default layer inserted above `below` (the bottom when none) with undo.
    QBLayerRef addLayerAboveLayer(const QBLayerRef& below);
    // A copy of `layer` ("<name> copy") inserted above `above` with undo; the
    // copy of the bottom layer renders from the layer below it.
    QBLayerRef insertCopiedLayer(const QBLayerRef& layer, const QBLayerRef& above);
    // Inserts one above `above` (the bottom when none or not in the list);
    // names a new layer "Layer <count>" and sizes it to the image.
    void insertLayer(const QBLayerRef& layer, const QBLayerRef& above, bool prepareUndo);
    // Moves the layer directly above the layer that stood at `aboveIndex`
    // (-1: to the bottom). No undo, no notification.
    void moveLayer(const QBLayerRef& layer, std::int64_t aboveIndex);
    // Removes the layer with undo; the bottom layer and foreign layers stay.
    void removeLayer(const QBLayerRef& layer);
    // Every parameter of every layer back to its default (undoable).
    void resetParameters();

    // ---- Change notifications and display flags --------------------------------------
    // One QBLayerControllerDidChangeStateNotification for any number of calls
    // before the main queue gets to it. Each controller keeps its own flag.
    void setNeedsDisplay();
    void childDidChangeState(QBChild& child, const umbrix::UserInfo* info) override;
    void childDidToggleModifying(QBChild&) override {}
    void sliderChanged(const umbrix::Notification& notification);

    bool shouldPostNotifications() const { return _shouldPostNotifications.load(); }
    void setShouldPostNotifications(bool on) { _shouldPostNotifications.store(on); }
    bool showHighlightsClipping() const { return _showHighlightsClipping.load(); }
    void setShowHighlightsClipping(bool on);
    bool showShadowsClipping() const { return _showShadowsClipping.load(); }
    void setShowShadowsClipping(bool on);
    std::vector<int> visibleIntensityZones() const;
    void setVisibleIntensityZones(std::vector<int> zones);
    std::vector<QBColor> intensityZoneColors() const;
    void setIntensityZoneColors(std::vector<QBColor> colors);
    bool showMask() const { return _showMask.load(); }
    // Posts QBLayerControllerShowMaskDidChangeNotification when the value changes.
    void setShowMask(bool on);
    bool showAlternateMode() const { return _showAlternateMode.load(); }
    void setShowAlternateMode(bool on);
    QBLayerRef layerBeingChanged() const;
    void setLayerBeingChanged(QBLayerRef layer);

    bool isModifying() const { return _isModifying.load(); }
    std::shared_ptr<QBEffect> lastChangedEffect() const;
    std::int32_t alternateEffect() const { return _alternateEffect.load(); }
    umbrix::Rect lastChangedRect() const;

    // ---- Rendering ---------------------------------------------------------------------
    // Every render walks the layers bottom up on the image-processing queue;
    // each layer takes the original source or the output below it and blends
    // onto the layer below, the bottom one onto the grayscale base.

    // The visible region of the working image (source pixels, origin
    // bottom-left) and the pixel size it is shown at. Returns at once; on the
    // image-processing queue the cut image is remade (dropped for an empty
    // rectangle) and every layer starts afresh.
    void setProcessRect(umbrix::Rect rect, umbrix::Size fitSize);
    umbrix::Rect processRect() const;
    umbrix::Size fitSize() const;
    // The region cut at the fit size; none while the rectangle is empty.
    std::shared_ptr<QBImage> cutImage() const;

    // A preview request: answered with (preview, thumbnail), each may be none.
    using PreviewCallback =
        std::function<void(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumbnail)>;
    // Main thread. At most two requests wait (a third drops the oldest
    // without calling it) and one is served at a time. The answer comes on
    // the main queue: QBLayerControllerDidGenerateImagesNotification, then
    // the callback.
    void getOutputImages(PreviewCallback callback);
    // The pixels (columns x, rows y from the top) in which the preview
    // picture `image` may differ from the earlier one `previous`, both answers
    // of this stack's preview renders (the answers in between included); none
    // when that is not known (then any pixel may differ). Any thread.
    std::optional<umbrix::Rect> previewChangeBetween(const std::shared_ptr<QBImage>& previous,
                                                     const std::shared_ptr<QBImage>& image) const;
    // Main thread: starts the oldest waiting request when none is served.
    void executeNextRequest();
    // Requests waiting and whether one is being served (main thread).
    std::size_t waitingRequestCount() const;
    bool isServingRequest() const;

    // The preview render (image-processing queue): the layers from the
    // bottom up to the active one over the cut image, with the thumbnail,
    // then the overlays. Writes nothing without an active layer in the list
    // or without a cut image. The results are the caller's own.
    void getOutputImage(std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail);

    // Every enabled layer at full size over the working image (the document
    // image with `useUncroppedImage`, the layers' crop left as it was), in
    // export mode, without caches or thumbnails. Any thread; runs inline on
    // the image-processing queue. Answers the picture, or none with `error`
    // when memory ran out; the stack is restored either way and the cut
    // image remade after it.
    std::shared_ptr<QBImage> getFullsizeOutputImage(bool useUncroppedImage, std::string* error);
    // Test seam: called before each enabled layer of a full-size render with
    // its position; it may throw std::bad_alloc to stand for a failed
    // allocation.
    void setFullsizeLayerHook(std::function<void(std::size_t)> hook);

    // A tile for the canvas (any thread): the region of the working image
    // (the document image with `originalSource`) cut at `size`, developed
    // when raw, gray, without layer effects. None when nothing can be cut.
    std::shared_ptr<QBImage> previewTileForRect(umbrix::Rect rect, umbrix::Size size, bool originalSource);
    // A copy of the cut image, developed when raw, gray when asked; none
    // without a cut image.
    std::shared_ptr<QBImage> originalCutImageGrayscaled(bool grayscaled);
    std::shared_ptr<QBImage> originalCutImage() { return originalCutImageGrayscaled(true); }

    // `image` developed in place with the stack's raw filter at the as-shot
    // balance of `camData` when that record is raw, then (when `gray`)
    // turned gray in place. The grayscale base of a copy is this on a copy.
    void developInPlace(QBImage& image, const CamData& camData, bool gray);

    // ---- Preset previews ------------------------------------------------------------
    // Small pictures of the document with a preset applied to the active
    // layer, rendered on the preset-preview queue "pcq" from a private copy
    // of the highest enabled layer at or below the active one, fed once with
    // a crop of the working image in the previews' shape, as the copies of
    // the layers below it render it. The copies carry no masks.

    // The pixel size of a preview (main thread). A different size drops the
    // cached preview layer at once.
    void setPresetPreviewSize(umbrix::Size size);
    umbrix::Size presetPreviewSize() const;
    // Drops the cached preview layer on "pcq", after any preview in progress
    // (main thread; waits for that queue).
    void resetPreviewCache();
    // The cached preview layer, built on the calling thread when there is
    // none; none when the active layer is not in the list, no layer at or
    // below it is enabled, there is no picture or the preview size has a side
    // below 1.
    QBLayerRef presetPreviewLayer();
    // The rectangle of the working image (origin bottom-left) the cached
    // preview layer was fed from; empty while none is cached.
    umbrix::Rect presetPreviewRect() const;
    // Main thread; returns at once. The preset's values written onto the
    // preview layer (a parameter the preset does not name goes back to its
    // default, every group on; the layer's opacity and blend mode stay), then
    // rendered on "pcq"; the callback gets (preview, none) on the main queue.
    // When no preview layer can be made, it gets (none, none) at once, before
    // this returns. A preset of none renders the defaults.
    void getThumbnailPreviewForPreset(std::shared_ptr<const QBPresetSource> preset, PreviewCallback callback);
    // The crop of a `source`-sized working image for previews of `preview`
    // size: the largest rectangle of the preview's shape, centred, then moved
    // by the face point (fractions, y upward; (0, 0) for none) and pushed
    // back inside; whole pixels, halves rounded away from zero.
    static umbrix::Rect presetPreviewCropRect(umbrix::Size source, umbrix::Size preview, umbrix::Point face);

    // ---- Archive ----------------------------------------------------------------------
    std::string archiveClassName() const override { return kClassName; }
    // "_cropDescription", "_layers" (when made), "_orientation".
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Layers from "_layers" or else the next unkeyed object; more than
    // kMaxLayers layers fail the decode. The crop waits for setImage.
    static std::shared_ptr<QBLayerController> initWithCoder(umbrix::archive::Decoder& coder);
    // Adds the controller, layer, mask and crop classes to the archive registry.
    static void registerArchiveClass();
    umbrix::archive::Result<umbrix::archive::Data> archivedData() const;
    static std::shared_ptr<QBLayerController> controllerWithData(const umbrix::archive::Data& data,
                                                                 std::string* error);

private:
    void observeNotifications();
    void post(const char* name, umbrix::UserInfo info = {}) const;
    // Makes the list with its first layer when it does not exist yet.
    void makeLayersIfNeeded();
    void insertLayerOnQueue(const QBLayerRef& layer, const QBLayerRef& above, bool prepareUndo, std::size_t* at);
    void applyCropOnQueue(const std::shared_ptr<QBCropDescription>& description);
    void fitLayerToImage(QBLayer& layer, const std::shared_ptr<QBImage>& image);
    CamData sourceCamData() const;
    // Rendering (QBLayerControllerRendering.cpp).
    void processRectOnQueue(umbrix::Rect rect, umbrix::Size fitSize);
    std::shared_ptr<QBImage> fullsizeOnQueue(bool useUncroppedImage, std::string* error);
    // Draws the overlays; `key`, when given, receives what they depend on
    // beyond each pixel's own value (empty when they read the mask).
    void drawOverlays(QBImage& image, const QBLayerRef& active, std::string* key = nullptr);
    // Records a preview answer and the pixels in which it may differ from
    // the one before (image-processing queue).
    void recordPreviewAnswer(const std::shared_ptr<QBImage>& image, std::optional<umbrix::Rect> change,
                             const std::string& overlayKey);
    void finishRequest(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumbnail);
    // Preset previews (QBLayerControllerPresetPreview.cpp).
    QBLayerRef buildPresetPreviewLayer(umbrix::Rect* cropRect);

    mutable std::mutex _lock;  // every field below that is not atomic
    std::shared_ptr<QBImage> _image;
    std::shared_ptr<QBImage> _sourceImage;
    std::shared_ptr<QBImage> _thumbnail;
    std::vector<QBLayerRef> _layers;
    bool _layersMade = false;
    std::shared_ptr<QBEVWBFilter> _evFilter;
    std::unique_ptr<umbrix::SerialQueue> _imageLoadQueue;
    std::weak_ptr<QBEffect> _lastChangedEffect;
    umbrix::Rect _lastChangedRect;
    std::shared_ptr<QBCropDescription> _cropDescription;
    std::shared_ptr<QBCropDescription> _unarchivedDescription;
    umbrix::Point _preferedFacePoint;
    std::shared_ptr<QBFaceDetector> _faceDetector;
    std::vector<int> _visibleIntensityZones;
    std::vector<QBColor> _intensityZoneColors;
    QBLayerRef _layerBeingChanged;
    std::shared_ptr<QBImage> _cutImage;
    umbrix::Rect _processRect;
    umbrix::Size _fitSize;
    std::function<void(std::size_t)> _fullsizeLayerHook;
    umbrix::Size _presetPreviewSize;
    QBLayerRef _presetPreviewLayer;
    umbrix::Rect _presetPreviewRect;
    // The last preview answers in the order they were made, each with the
    // pixels that may differ from the one before it (none: unknown).
    struct PreviewAnswer {
        std::weak_ptr<QBImage> image;
        std::optional<umbrix::Rect> change;
    };
    std::deque<PreviewAnswer> _previewAnswers;
    std::string _previewOverlayKey;  // image-processing queue only
    // The raw filter keeps its balance between calls: one development at a time.
    std::mutex _developLock;
    // Main thread only.
    std::deque<PreviewCallback> _queuedCallbacks;
    PreviewCallback _executingCallback;
    bool _servingRequest = false;

    std::atomic<bool> _isModifying{false};
    std::atomic<std::int32_t> _alternateEffect{0};
    std::atomic<bool> _showShadowsClipping{false};
    std::atomic<bool> _showHighlightsClipping{false};
    std::atomic<bool> _showAlternateMode{false};
    std::atomic<bool> _showMask{false};
    std::atomic<bool> _shouldPostNotifications{true};
    std::atomic<std::int32_t> _orientation{1};
    std::atomic<bool> _notificationPending{false};

    umbrix::ObserverToken _sliderObservation;
    umbrix::ObserverToken _activeLayerObservation;
};

using QBLayerControllerRef = std::shared_ptr<QBLayerController>;
