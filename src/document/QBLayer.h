#pragma once
// One layer of a document's layer stack: the fixed chain of groups that turns
// the layer's input into its output, a deep copy of that chain for the small
// thumbnail, a processing context for each, the layer's mask and the settings
// the layers panel shows (name, enabled, source, blend mode, opacity).
//
// The layer is the parent of its groups. Every change a group reports reaches
// the layer, which keeps the thumbnail chain in step, records which cached
// images are stale, tells its own parent (the layer stack) and posts its
// notifications.
//
// Rendering is incremental: each effect may keep its output as a cached
// image, a render restarts from the last cached image still valid, effects
// that would change nothing are skipped, and the image chain and the
// thumbnail chain run side by side in one pass (see processImageUsingCache).
//
// Threads. Parameter changes arrive on the main thread. The bookkeeping of an
// effect change runs asynchronously on the image-processing queue; a group
// toggle runs synchronously on it. Every rendering operation (prepareForCamData
// ... loopEffects) must be called on the image-processing queue. Results that
// concern the interface (the parent's report, notifications) come back on the
// main queue; without an installed main queue (plain tools) they are dropped.
//
// Layers are always held by std::shared_ptr (velmoraLayer, initWithGroups,
// initWithCoder, copy), so queued work can tell whether the layer still exists.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document/QBNotificationNames.h"
#include "document/QBPresetParameters.h"
#include "effects/chain/QBChainRunner.h"
#include "effects/chain/QBOriginalSourceProvider.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBGroupDelegate.h"
#include "imaging/CamData.h"
#include "imaging/QBPreprocessor.h"
#include "platform/archive/Archivable.h"
#include "platform/archive/ArchiveResult.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PropertyNotifier.h"

class QBImage;
class QBMask;
class QBCropDescription;
class QBFinalEffect;
class QBMaskSource;
namespace umbrix {
struct Notification;
}

// The layer's notifications (kQBLayerDidChange...Notification) are declared
// with the others in QBNotificationNames.h: the state once per burst of group
// changes and the opacity after any change of the layer-properties group, both
// on the main queue; the blend mode and the source on the calling thread.

class QBLayer : public QBChild,
                public QBGroupDelegate,
                public QBOriginalSourceProvider,
                public umbrix::archive::Archivable,
                public umbrix::PropertyNotifier,
                public std::enable_shared_from_this<QBLayer> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr const char* kClassName = "QBLayer";
    // "None" for a group or effect index.
    static constexpr std::int64_t kNone = INT64_MAX;

    // A place in the chain: group index and effect index, each may be kNone.
    struct Position {
        std::int64_t group = kNone;
        std::int64_t effect = kNone;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // The default layer: one group of each class of defaultGroupClassNames
    // (the thirteen groups of a layer, in rendering order).
    static std::shared_ptr<QBLayer> velmoraLayer();
    // Enabled, cache policy 0, the groups as given (the layer becomes their
    // parent), no invalidated effects, two fresh contexts.
    static std::shared_ptr<QBLayer> initWithGroups(std::vector<QBGroupRef> groups);

    QBLayer(PrivateTag, std::vector<QBGroupRef> groups);
    ~QBLayer() override;
    QBLayer(const QBLayer&) = delete;
    QBLayer& operator=(const QBLayer&) = delete;

    // A deep copy by an archive round trip: same groups and values, settings
    // and mask; the copy's mask shares the source mask's original image. Fresh
    // contexts, no cached image, no camera data. Null (with `error`) only when
    // the round trip fails.
    std::shared_ptr<QBLayer> copy(std::string* error = nullptr) const;

    // This layer's identity for the life of the process: given at creation
    // (copies get their own), never given to another layer, even after this
    // one is gone. Records kept about a layer (its active preset) use it.
    std::uint64_t layerID() const { return _layerID; }

    // ---- Chains -------------------------------------------------------------------
    const std::vector<QBGroupRef>& groups() const { return _groups; }
    // The thumbnail chain: a copy of every group, made on first call; no parent.
    const std::vector<QBGroupRef>& thumbnailGroups();
    // The group whose identifier (class name) is `identifier`; null when none.
    QBGroupRef groupWithIdentifier(std::string_view identifier) const;
    // The first parameter with that identifier in any group; null when none.
    QBParameterRef parameterWithIdentifier(std::string_view identifier) const;
    // The layer-properties effect of the main chain (the first effect of the
    // last group); null only for a layer whose groups were never checked.
    std::shared_ptr<QBFinalEffect> finalEffect() const;

    QBPreprocessor& imageContext() { return _imageContext; }
    QBPreprocessor& thumbnailContext() { return _thumbnailContext; }

    // ---- Settings -------------------------------------------------------------------
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);

    bool enabled() const { return _enabled.load(); }
    // When changed: stores it and tells the parent {"enabled": flag}.
    void setEnabled(bool enabled);

    // The first parameter of the layer-properties effect, 0..100.
    float opacity() const;
    // Nothing when the value is unchanged; otherwise switches the last group
    // on and writes the value, undoable or not.
    void setOpacity(float opacity, bool undoable = true);

    std::int32_t blendMode() const { return _blendMode.load(); }
    // When changed: undo (if asked), key "blendMode", pushed into both
    // layer-properties effects, kQBLayerDidChangeBlendModeNotification.
    void setBlendMode(std::int32_t mode, bool prepareUndo = false);

    bool useOriginalSource() const override { return _useOriginalSource.load(); }
    // When changed: undo (if asked), key "useOriginalSource", both contexts
    // told, resetCache, parent told {"useOriginalSource": flag},
    // kQBLayerDidChangeSourceNotification.
    void setUseOriginalSource(bool flag, bool prepareUndo = false);

    // Given to both contexts; read from the image context.
    void setCropDescription(std::shared_ptr<QBCropDescription> description);
    std::shared_ptr<QBCropDescription> cropDescription() const;

    umbrix::Size originalSize() const;
    // The mask, made on first call at originalSize (none for a zero size),
    // given to both contexts, observed, announced with key "mask".
    std::shared_ptr<QBMask> mask();
    // The mask as it stands, without making one.
    std::shared_ptr<QBMask> currentMask() const;
    // Undoable replacement; reports a change of the last group at 0.
    void setMask(std::shared_ptr<QBMask> mask);
    // With a new size: stops observing the mask and drops it (no undo, no
    // notice), then stores the size. The contexts keep the old mask until
    // `mask` is next asked for.
    void configureWithSize(umbrix::Size size);

    // A stand-alone layer (a private copy outside any stack, such as the
    // preset-preview layer) belongs to one thread at a time: its groups'
    // change reports are handled at once on the calling thread instead of on
    // the image-processing queue, and it tells no parent and posts no
    // notification. Set it right after making the layer.
    bool standalone() const { return _standalone.load(); }
    void setStandalone(bool on) { _standalone.store(on); }

    std::int32_t cachePolicy() const { return _cachePolicy.load(); }
    void setCachePolicy(std::int32_t policy) { _cachePolicy.store(policy); }

    // Applies a preset's values: for each group, the stored value of every
    // parameter a preset may hold (undoable unless `prepareUndo` is off), or
    // its default when the preset has none; then the group is switched on.
    // With none: recalculateFinalValue.
    void activateParameters(const QBPresetParameters* parameters, bool prepareUndo = true);
    // Reports a change of the last group at effect index 0 (re-composites).
    void recalculateFinalValue();

    // ---- Read-only state ----------------------------------------------------------
    std::shared_ptr<QBEffect> lastChangedEffect() const;
    umbrix::Rect lastChangedRect() const;
    // Image-processing queue only.
    const std::unordered_set<const QBEffect*>& invalidatedEffects() const { return _invalidatedEffects; }
    Position lastChangedPosition() const { return _lastChanged; }
    Position cachePosition() const { return _cachePosition; }
    CamData camData() const { return _camData; }

    // ---- Rendering (image-processing queue only) -----------------------------------
    // When the record differs byte for byte from the layer's: every effect pair
    // is told, then the layer keeps it.
    void prepareForCamData(const CamData& camData);
    // Loads the image context and clears the main chain's cached images.
    void setInputImage(std::shared_ptr<QBImage> input, std::shared_ptr<QBImage> blendImage,
                       umbrix::Size originalSize, umbrix::Rect cropRect);
    // Clears the thumbnail chain's cached images and loads the thumbnail
    // context: original size the thumbnail's size, crop the whole thumbnail.
    void setThumbnail(std::shared_ptr<QBImage> thumbnail, std::shared_ptr<QBImage> blendThumbnail);
    // Before each incremental render: drops the stale cached images and sets
    // the cache position from the last change.
    void prepareForProcess();
    // Renders by cachePolicy (0 through the cache, 1 and 2 without; 2 then
    // empties the image context). With no input: *image = none, *thumbnail
    // untouched. Results are the caller's own (never a cached image).
    void getOutputImage(std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail);
    void processImageUsingCache(std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail);
    // The full render of the main chain, in place on a copy of the input; no
    // cache read or written, no thumbnail. Null without input. Throws
    // std::bad_alloc when memory runs out.
    std::shared_ptr<QBImage> processImageNoCache();
    // Clears every cached image of both chains and empties the image context.
    void resetCache();
    // Calls `fn` with each main effect and its thumbnail counterpart, in chain order.
    void loopEffects(const std::function<void(QBEffect& effect, QBEffect& thumbnailEffect)>& fn);

    // Full-size renders: when set and the image context has no blend image,
    // processImageNoCache makes the grayscale base of the input just before
    // the layer-properties group, in a scratch picture the chain gave back
    // (one picture less at the memory peak than loading the base up front).
    void setMakesGrayscaleBaseOnDemand(bool on) { _baseOnDemand = on; }

    // Preview renders (with a thumbnail, through the cache) of a layer that
    // keeps its compositing hold on to what the layer-properties effects read
    // and wrote. When the mask is all that changed since, the next render
    // composites again only where the mask changed (same pixels as a whole
    // run). Off (the default) drops what was kept. The layer stack keeps the
    // compositing of the active layer.
    void setKeepsComposite(bool on);
    bool keepsComposite() const { return _keepsComposite; }
    // The pixels (columns x, rows y from the top, of the preview picture)
    // in which the last render's picture may differ from the one before it;
    // none when the last render did not composite again in part.
    std::optional<umbrix::Rect> lastCompositeChange() const { return _lastCompositeChange; }
    // Renders whose compositing was done in part.
    std::uint64_t partialCompositeCount() const { return _partialComposites.load(); }

    // ---- Instruments --------------------------------------------------------------
    // Main-chain effects run since the layer was made (both render paths).
    std::uint64_t effectRunCount() const { return _effectRuns.load(); }
    // Called around each group that runs, with the main chain's picture.
    void setGroupObservers(QBChainStageObserver beforeGroup, QBChainStageObserver afterGroup);

    // ---- Change reports -------------------------------------------------------------
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override {}
    void childDidToggleModifying(QBChild&) override {}
    void groupDidChangeEffectAtIndex(QBGroup& group, std::size_t index) override;
    void groupDidToggleEnabled(QBGroup& group, bool enabled) override;
    void groupEffectDidChangeModifyingState(QBGroup& group, QBEffect& effect) override;
    // QBMaskDidChangeNotification of the layer's mask.
    void maskChanged(const umbrix::Notification& notification);

    // ---- Archive ------------------------------------------------------------------
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Refuses groups that fail QBChainArchive::checkLayerGroups, an
    // "_originalSize" that is not finite or not zero and within the largest
    // picture the engine opens, and a mask of another size.
    static std::shared_ptr<QBLayer> initWithCoder(umbrix::archive::Decoder& coder);
    // Adds "QBLayer" (and "QBMask") to the archive registry. Idempotent.
    static void registerArchiveClass();

    // The archive of this layer alone (root object: the layer).
    umbrix::archive::Result<umbrix::archive::Data> archivedData() const;
    // A layer from archivedData's bytes, or from an older chain file (a
    // dictionary with "_groups" and "_blendMode"). Null with `error` set when
    // the bytes hold neither or the layer is refused.
    static std::shared_ptr<QBLayer> layerWithData(const umbrix::archive::Data& data, std::string* error);

private:
    void attachGroups();
    std::int64_t indexOfGroup(const QBGroup& group) const;
    void scheduleDidChangeNotification();
    void observeMask(const std::shared_ptr<QBMask>& mask);
    void reportLastGroupChange();
    void countRun() { _effectRuns.fetch_add(1, std::memory_order_relaxed); }
    std::shared_ptr<QBFinalEffect> thumbnailFinalEffect();

    const std::uint64_t _layerID;
    std::vector<QBGroupRef> _groups;
    std::once_flag _thumbnailOnce;
    std::vector<QBGroupRef> _thumbnailGroups;

    QBPreprocessor _imageContext;
    QBPreprocessor _thumbnailContext;

    mutable std::mutex _lock;  // name, mask, original size, last changed effect and rect
    std::optional<std::string> _name;
    umbrix::Size _originalSize;
    std::shared_ptr<QBMask> _mask;
    umbrix::ObserverToken _maskObservation;
    std::weak_ptr<QBEffect> _lastChangedEffect;
    umbrix::Rect _lastChangedRect;

    std::atomic<bool> _enabled{true};
    std::atomic<bool> _useOriginalSource{false};
    std::atomic<std::int32_t> _blendMode{0};
    std::atomic<std::int32_t> _cachePolicy{0};
    std::atomic<bool> _standalone{false};
    std::atomic<bool> _changeNotificationPending{false};

    // Image-processing queue only.
    CamData _camData{};
    std::unordered_set<const QBEffect*> _invalidatedEffects;
    Position _lastChanged;
    Position _cachePosition;
    bool _baseOnDemand = false;
    QBChainStageObserver _beforeGroup;
    QBChainStageObserver _afterGroup;

    std::atomic<std::uint64_t> _effectRuns{0};

    // What the layer-properties effects of the last preview render read and
    // wrote (image-processing queue only). The inputs are cached pictures of
    // earlier effects (never changed in place); the outputs are the layer's
    // own and never handed out.
    struct KeptComposite {
        std::shared_ptr<QBImage> input, thumbnailInput;
        std::shared_ptr<QBImage> output, thumbnailOutput;
        std::shared_ptr<QBImage> base, thumbnailBase;
        std::shared_ptr<QBMaskSource> mask, thumbnailMask;
        std::uint64_t maskSerial = 0;
        umbrix::Rect cropRect;
        umbrix::Size originalSize;
        std::shared_ptr<QBCropDescription> crop;
        umbrix::Rect cropDescriptionRect;
        double cropRotation = 0;
        float opacity = 0, thumbnailOpacity = 0;
        std::int32_t blendMode = 0, thumbnailBlendMode = 0;
    };
    // Runs the layer-properties effects `e` and `te` on C and T (the running
    // pictures, cached ones when protected) for a render that keeps its
    // compositing: in part when only the mask changed since the kept run,
    // else whole, into the kept outputs. Leaves C and T at the outputs.
    void compositeKept(QBFinalEffect& e, QBFinalEffect& te, std::shared_ptr<QBImage>& C, std::shared_ptr<QBImage>& T,
                       bool cProtected, bool tProtected);
    // Forgets the kept inputs when `image` is one of them (it goes back to a pool).
    void forgetKeptInput(const std::shared_ptr<QBImage>& image);
    void dropKeptComposite();
    // Runs effect `e` from C into O and, when given, the thumbnail chain's
    // effect `te` from T into OT at the same time; returns when both are done.
    void runSideBySide(QBEffect& e, QBEffect* te, const std::shared_ptr<QBImage>& C,
                       const std::shared_ptr<QBImage>& O, const std::shared_ptr<QBImage>& T,
                       const std::shared_ptr<QBImage>& OT);
    // A copy of `image` for the caller, in a buffer the layer's earlier
    // answers gave back when the caller let go of them (a copy into memory
    // already in use, instead of into fresh pages).
    std::shared_ptr<QBImage> answerCopy(const QBImage& image);
    struct BufferShelf;
    std::shared_ptr<BufferShelf> _answerBuffers;
    bool _keepsComposite = false;
    KeptComposite _kept;
    std::optional<umbrix::Rect> _lastCompositeChange;
    std::atomic<std::uint64_t> _partialComposites{0};
};

using QBLayerRef = std::shared_ptr<QBLayer>;
