/*
 * Holds a layer's chain of effect groups and keeps a second, copied chain in step with it, so that
 * a picture and its thumbnail are rendered together. Parameter, switch and mask changes mark
 * effects as stale and record a position; prepareForProcess turns those marks into dropped cached
 * pictures, and getOutputImage then restarts from what is still cached. Change reports reach that
 * state on the image processing queue, or directly when the layer is standalone, while the name,
 * mask and size sit behind a lock. The layer also writes itself to a keyed archive, which is how
 * copies are made.
 */
#include "document/QBLayer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <tbb/task_group.h>

#include "document/QBMask.h"
#include "effects/chain/QBChainArchive.h"
#include "effects/chain/QBChainRunner.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/ImageLoadLimits.h"
#include "imaging/QBCropDescription.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBImage.h"
#include "imaging/blend/MaskSampler.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace archive = umbrix::archive;
using umbrix::Rect;
using umbrix::Size;

namespace {

// Results for the interface go to the main queue; a tool without one has no
// interface to tell.
void postToMainIfAny(std::function<void()> fn) {
    if (umbrix::MainQueue::current()) umbrix::postToMainQueue(std::move(fn));
}

void post(const char* name, const QBLayer* layer) {
    umbrix::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(layer));
}

// Looks at the last group alone: a final group elsewhere in the list is not found, and an empty
// list, a null entry or another kind of group at the end gives null.
std::shared_ptr<QBFinalEffect> finalEffectOfGroups(const std::vector<QBGroupRef>& groups) {
    if (groups.empty()) return nullptr;
    auto group = std::dynamic_pointer_cast<QBFinalGroup>(groups.back());
    return group ? group->finalEffect() : nullptr;
}

// Limits for a stored layer: a chain is small, its mask is at most the
// largest picture the engine opens.
archive::Limits layerLimits() {
    // The shifts come to 1 GiB for maxBytes, 262,144 for maxObjects and 300 MiB for maxDataBytes.
    archive::Limits limits;
    limits.maxBytes = std::size_t(1) << 30;
    limits.maxObjects = std::size_t(1) << 18;
    limits.maxCount = 4096;
    limits.maxDataBytes = std::size_t(300) << 20;
    return limits;
}

// Zero, or a finite size with pixels the engine would open.
bool acceptableOriginalSize(Size s) {
    if (!std::isfinite(s.width) || !std::isfinite(s.height)) return false;
    // 0 x 0 is what a layer without a size stores, so it has to pass; 0 x 5 falls through and
    // fails the next test.
    if (s.width == 0 && s.height == 0) return true;
    if (!(s.width >= 1) || !(s.height >= 1)) return false;
    // The cap comes before the casts below, because converting a double that does not fit a 64-bit
    // integer is undefined behaviour.
    if (s.width > 1e9 || s.height > 1e9) return false;
    return umbrix::imageSizeAllowed(std::uint64_t(s.width), std::uint64_t(s.height));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

namespace {
// Numbering starts at 1. The atomic add gives each layer in the process its own number, and
// relaxed order is enough because no other data is published through the counter.
std::atomic<std::uint64_t> gNextLayerID{1};
}

QBLayer::QBLayer(PrivateTag, std::vector<QBGroupRef> groups)
    : _layerID(gNextLayerID.fetch_add(1, std::memory_order_relaxed)), _groups(std::move(groups)) {
    _imageContext.setUsesOriginalSource(false);
    _thumbnailContext.setUsesOriginalSource(false);
}

// Attaching waits until make_shared has finished: inside the constructor weak_from_this would
// still be empty, and the change reports a group may send to its parent depend on it.
std::shared_ptr<QBLayer> QBLayer::initWithGroups(std::vector<QBGroupRef> groups) {
    auto layer = std::make_shared<QBLayer>(PrivateTag{}, std::move(groups));
    layer->attachGroups();
    return layer;
}

// A default name for which the registry makes no group is skipped, so the chain can be shorter
// than the list of names.
std::shared_ptr<QBLayer> QBLayer::velmoraLayer() {
    std::vector<QBGroupRef> groups;
    for (const std::string& name : QBEffectChain::defaultGroupClassNames())
        if (QBGroupRef g = QBEffectRegistry::shared().makeGroup(name)) groups.push_back(std::move(g));
    return initWithGroups(std::move(groups));
}

void QBLayer::attachGroups() {
    // Parent first, then refresh the effects (they read the group's switch).
    for (const QBGroupRef& g : _groups)
        if (g) g->setParent(this);
    for (const QBGroupRef& g : _groups)
        if (g)
            for (const QBEffectRef& e : g->effects()) e->updateParameterState();
}

// Groups are shared and can outlive the layer, so the pointer set in attachGroups has to be
// cleared here. The parent test spares a group that another owner has taken over in the meantime.
QBLayer::~QBLayer() {
    _maskObservation.reset();
    for (const QBGroupRef& g : _groups)
        if (g && g->parent() == this) g->setParent(nullptr);
}

// Copies by writing an archive and reading it back, so whatever encodeWithCoder leaves out starts
// fresh in the copy: observers, cached pictures, crop description, layer number. The mask's
// original image is handed over separately afterwards. A failure on either side of the archive
// gives null and, when `error` is given, its message.
std::shared_ptr<QBLayer> QBLayer::copy(std::string* error) const {
    auto data = archivedData();
    if (!data) {
        if (error) *error = data.error().message;
        return nullptr;
    }
    auto layer = layerWithData(*data, error);
    if (!layer) return nullptr;
    if (auto mine = currentMask())
        if (auto theirs = layer->currentMask()) theirs->setOriginalImage(mine->originalImage());
    return layer;
}

// ---------------------------------------------------------------------------
// Chains

const std::vector<QBGroupRef>& QBLayer::thumbnailGroups() {
    // Built on first need from the values the main chain has at that moment; call_once makes other
    // threads wait for the same result. Later changes arrive through groupDidChangeEffectAtIndex,
    // groupDidToggleEnabled and setBlendMode.
    std::call_once(_thumbnailOnce, [this] {
        std::vector<QBGroupRef> copies;
        copies.reserve(_groups.size());
        // A null group stays a null entry, so that an index means the same group in both chains;
        // the render and the change reports rely on this.
        for (const QBGroupRef& g : _groups) copies.push_back(g ? g->copy() : nullptr);
        for (const QBGroupRef& g : copies)
            if (g)
                for (const QBEffectRef& e : g->effects()) e->updateParameterState();
        _thumbnailGroups = std::move(copies);
        // Effects carry no state of their own across a copy; the blend mode is the layer's.
        if (auto f = finalEffectOfGroups(_thumbnailGroups)) f->setBlendMode(_blendMode.load());
    });
    return _thumbnailGroups;
}

std::shared_ptr<QBFinalEffect> QBLayer::thumbnailFinalEffect() { return finalEffectOfGroups(thumbnailGroups()); }

QBGroupRef QBLayer::groupWithIdentifier(std::string_view identifier) const {
    for (const QBGroupRef& g : _groups)
        if (g && g->identifier() == identifier) return g;
    return nullptr;
}

// Chain order decides: the first effect that knows the identifier supplies the parameter, even if
// a later one would answer too. An empty identifier matches nothing.
QBParameterRef QBLayer::parameterWithIdentifier(std::string_view identifier) const {
    if (identifier.empty()) return nullptr;
    for (const QBGroupRef& g : _groups)
        if (g)
            for (const QBEffectRef& e : g->effects())
                if (QBParameterRef p = e->parameterWithIdentifier(identifier)) return p;
    return nullptr;
}

std::shared_ptr<QBFinalEffect> QBLayer::finalEffect() const { return finalEffectOfGroups(_groups); }

// Compares addresses, not identifiers, so a group's thumbnail copy is not found here and gives -1.
std::int64_t QBLayer::indexOfGroup(const QBGroup& group) const {
    for (std::size_t i = 0; i < _groups.size(); ++i)
        if (_groups[i].get() == &group) return std::int64_t(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Settings

std::optional<std::string> QBLayer::name() const {
    std::lock_guard lock(_lock);
    return _name;
}

void QBLayer::setName(std::optional<std::string> name) {
    std::lock_guard lock(_lock);
    _name = std::move(name);
}

void QBLayer::setEnabled(bool enabled) {
    // The exchange tests and stores in one step, so when two threads set the same new value, just
    // one of them reports it.
    if (_enabled.exchange(enabled) == enabled) return;
    umbrix::UserInfo info{{"enabled", enabled}};
    if (QBChildDelegate* p = parent()) p->childDidChangeState(*this, &info);
}

// Reads the first parameter of the final effect, the same kind of slot setOpacity writes through
// the last group. Without a final group or a parameter the answer is 100.
float QBLayer::opacity() const {
    auto f = finalEffect();
    if (!f) return 100.0f;
    const auto& ps = f->parameters();
    return ps.empty() ? 100.0f : ps.front()->value();
}

void QBLayer::setOpacity(float opacity, bool undoable) {
    if (_groups.empty() || !_groups.back()) return;
    const auto& ps = _groups.back()->parameters();
    if (ps.empty()) return;
    const QBParameterRef& p = ps.front();
    if (p->value() == opacity) return;
    // The group is switched on before the value goes in, because the change report tells the
    // parent about a group only if it is enabled.
    _groups.back()->setEnabled(true);
    if (undoable)
        p->setUndoableValue(opacity);
    else
        p->setValue(opacity);
}

void QBLayer::setBlendMode(std::int32_t mode, bool prepareUndo) {
    const std::int32_t old = _blendMode.load();
    if (old == mode) return;
    // The undo step calls this setter again with the old mode and prepareUndo on, so undoing
    // registers the step back, which serves as redo. The weak pointer keeps the undo stack from
    // holding the layer alive.
    if (prepareUndo) {
        std::weak_ptr<QBLayer> weak = weak_from_this();
        umbrix::registerUndo([weak, old] {
            if (auto self = weak.lock()) self->setBlendMode(old, true);
        });
    }
    {
        ChangeScope scope(*this, "blendMode");
        _blendMode.store(mode);
    }
    // The mode lives in three places, the layer and the final effect of each chain, and
    // compositing reads it from the effects. The layer's own value is stored first: if the
    // thumbnail chain is built only now, it picks up the new mode from there.
    if (auto f = finalEffect()) f->setBlendMode(mode);
    if (auto t = thumbnailFinalEffect()) t->setBlendMode(mode);
    if (!standalone()) post(kQBLayerDidChangeBlendModeNotification, this);
}

void QBLayer::setUseOriginalSource(bool flag, bool prepareUndo) {
    const bool old = _useOriginalSource.load();
    if (old == flag) return;
    if (prepareUndo) {
        std::weak_ptr<QBLayer> weak = weak_from_this();
        umbrix::registerUndoInEveryBuild([weak, old] {
            if (auto self = weak.lock()) self->setUseOriginalSource(old, true);
        });
    }
    {
        ChangeScope scope(*this, "useOriginalSource");
        _useOriginalSource.store(flag);
    }
    // Both contexts and the caches change in one step, because the cached pictures were computed
    // under the old setting. Waiting for the processing queue keeps this step from falling into
    // the middle of other work there.
    const auto tell = [&] {
        _imageContext.setUsesOriginalSource(flag);
        _thumbnailContext.setUsesOriginalSource(flag);
        resetCache();
    };
    if (standalone()) {
        tell();
        return;
    }
    runSynchronouslyOnImageProcessingQueue(tell);
    umbrix::UserInfo info{{"useOriginalSource", flag}};
    if (QBChildDelegate* p = parent()) p->childDidChangeState(*this, &info);
    post(kQBLayerDidChangeSourceNotification, this);
}

void QBLayer::setCropDescription(std::shared_ptr<QBCropDescription> description) {
    // Capturing by reference works because the call returns only after the block has run on the
    // queue. Both contexts get the same description object, not one each.
    runSynchronouslyOnImageProcessingQueue([&] {
        _imageContext.setCropDescription(description);
        _thumbnailContext.setCropDescription(description);
    });
}

std::shared_ptr<QBCropDescription> QBLayer::cropDescription() const {
    std::shared_ptr<QBCropDescription> d;
    runSynchronouslyOnImageProcessingQueue([&] { d = _imageContext.cropDescription(); });
    return d;
}

Size QBLayer::originalSize() const {
    std::lock_guard lock(_lock);
    return _originalSize;
}

// Answers the mask as it is, null included, where mask() would create a missing one.
std::shared_ptr<QBMask> QBLayer::currentMask() const {
    std::lock_guard lock(_lock);
    return _mask;
}

// Follows one mask at a time. The old observation is dropped before the null test, so clearing the
// mask also ends its reports. The observer holds the layer weakly, and a mask that outlives its
// layer then reports to nobody.
void QBLayer::observeMask(const std::shared_ptr<QBMask>& mask) {
    // Called with _lock held.
    _maskObservation.reset();
    if (!mask) return;
    std::weak_ptr<QBLayer> weak = weak_from_this();
    _maskObservation = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBMaskDidChangeNotification, static_cast<const void*>(mask.get()),
        [weak](const umbrix::Notification& n) {
            if (auto self = weak.lock()) self->maskChanged(n);
        });
}

// Creates the mask on first request, at the original size, so a layer without a size gets null.
// The lock is let go between the test and the store; _mask is therefore tested a second time, and
// the loser of a race drops its own mask and returns the winner's.
std::shared_ptr<QBMask> QBLayer::mask() {
    std::shared_ptr<QBMask> made;
    {
        std::lock_guard lock(_lock);
        if (_mask) return _mask;
        if (_originalSize.isEmpty()) return nullptr;
        made = QBMask::create(_originalSize);
        if (!made) return nullptr;
    }
    ChangeScope scope(*this, "mask");
    {
        std::lock_guard lock(_lock);
        if (_mask) return _mask;  // made by another thread meanwhile
        _mask = made;
        observeMask(made);
    }
    // Done after _lock has been released: waiting for the queue with the lock held would block for
    // good if work already there needed that lock.
    runSynchronouslyOnImageProcessingQueue([&] {
        _imageContext.setMask(made);
        _thumbnailContext.setMask(made);
    });
    return made;
}

void QBLayer::setMask(std::shared_ptr<QBMask> mask) {
    std::shared_ptr<QBMask> old;
    {
        std::lock_guard lock(_lock);
        if (_mask == mask) return;
        old = _mask;
    }
    {
        ChangeScope scope(*this, "mask");
        // The undo step holds the old mask strongly, so its strokes survive as long as the step
        // does. Going from no mask to a mask registers no step here.
        if (old) {
            std::weak_ptr<QBLayer> weak = weak_from_this();
            umbrix::registerUndoInEveryBuild([weak, old] {
                if (auto self = weak.lock()) self->setMask(old);
            });
        }
        std::lock_guard lock(_lock);
        _mask = mask;
        observeMask(mask);
    }
    runSynchronouslyOnImageProcessingQueue([&] {
        _imageContext.setMask(mask);
        _thumbnailContext.setMask(mask);
    });
    // Reported after the contexts have the new mask, so that a render started by the report
    // composites with it.
    reportLastGroupChange();
}

// A mask fits one picture size, so a new size drops it and mask() makes another on the next
// request. Setting the size the layer already has leaves the mask alone.
void QBLayer::configureWithSize(Size size) {
    std::lock_guard lock(_lock);
    if (size == _originalSize) return;
    _maskObservation.reset();
    _mask.reset();
    _originalSize = size;
}

// Applies a preset to the whole chain: a stored value is applied, a parameter without one is
// reset, and one that cannot be part of a preset keeps its value. A group the preset does not name
// is therefore reset, and it is switched on like the others. A null preset changes no parameter
// and merely reports the last group as changed.
void QBLayer::activateParameters(const QBPresetParameters* parameters, bool prepareUndo) {
    if (!parameters) {
        recalculateFinalValue();
        return;
    }
    for (const QBGroupRef& group : _groups) {
        if (!group) continue;
        auto found = parameters->find(group->identifier());
        for (const QBParameterRef& p : group->parameters()) {
            if (!p->canBeAddedToPreset()) continue;
            if (found != parameters->end()) {
                auto stored = found->second.find(p->identifier().value_or(std::string()));
                if (stored != found->second.end() && stored->second) {
                    group->applyPresetParameter(stored->second, p, prepareUndo);
                    continue;
                }
            }
            if (prepareUndo)
                p->reset();
            else
                p->resetNoUndo();
        }
        group->setEnabled(true);
    }
}

// Reports the last group from its effect 0 on. The next cached render then redoes that group,
// while the pictures cached in earlier groups remain usable.
void QBLayer::reportLastGroupChange() {
    if (!_groups.empty() && _groups.back()) groupDidChangeEffectAtIndex(*_groups.back(), 0);
}

void QBLayer::recalculateFinalValue() { reportLastGroupChange(); }

std::shared_ptr<QBEffect> QBLayer::lastChangedEffect() const {
    std::lock_guard lock(_lock);
    return _lastChangedEffect.lock();
}

Rect QBLayer::lastChangedRect() const {
    std::lock_guard lock(_lock);
    return _lastChangedRect;
}

// Stored without a lock and called in the middle of a render, so they must be set while none is
// running.
void QBLayer::setGroupObservers(QBChainStageObserver beforeGroup, QBChainStageObserver afterGroup) {
    _beforeGroup = std::move(beforeGroup);
    _afterGroup = std::move(afterGroup);
}

// ---------------------------------------------------------------------------
// Change reports

void QBLayer::scheduleDidChangeNotification() {
    if (standalone()) return;
    // Folds a burst of changes into one notification: ten changes before the main queue gets its
    // turn post once. The flag is cleared before posting, so a change made by an observer
    // schedules a new notification.
    if (_changeNotificationPending.exchange(true)) return;
    std::weak_ptr<QBLayer> weak = weak_from_this();
    // With no main queue nothing would clear the flag later, so it is taken back here; otherwise a
    // queue created afterwards would never get a notification.
    if (!umbrix::MainQueue::current()) {
        _changeNotificationPending.store(false);
        return;
    }
    umbrix::postToMainQueue([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->_changeNotificationPending.store(false);
        post(kQBLayerDidChangeStateNotification, self.get());
    });
}

// Brings the thumbnail chain's values in line, marks the stale effects, then tells the parent and
// the listeners through the main queue. An ordinary layer does this asynchronously on the
// processing queue, so the marks are not yet set when the call returns; a standalone layer does it
// in place and tells nobody.
void QBLayer::groupDidChangeEffectAtIndex(QBGroup& group, std::size_t index) {
    std::weak_ptr<QBLayer> weak = weak_from_this();
    // Serves for finding the group in this layer by address. The work goes on with the layer's own
    // reference, and a group that is not in the chain is ignored.
    const QBGroup* reported = &group;
    auto work = [weak, reported, index] {
        auto self = weak.lock();
        if (!self) return;
        const std::int64_t g = self->indexOfGroup(*reported);
        if (g < 0) return;
        const QBGroupRef& main = self->_groups[std::size_t(g)];
        const auto& thumbs = self->thumbnailGroups();
        // Keep the thumbnail chain's values in step.
        if (const QBGroupRef& thumb = thumbs[std::size_t(g)]) {
            const auto& mp = main->parameters();
            const auto& tp = thumb->parameters();
            for (std::size_t i = 0; i < mp.size() && i < tp.size(); ++i) {
                // The test avoids setting a value that is already there. A custom cell parameter
                // holds a set of values beyond the single one, so these are copied separately.
                if (tp[i]->value() != mp[i]->value()) tp[i]->setValue(mp[i]->value());
                if (auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(mp[i]))
                    if (auto tcell = std::dynamic_pointer_cast<QBCustomCellParameter>(tp[i]))
                        tcell->updateValues(cell->values(), false);
            }
        }
        // Stale from the reported effect to the end of the chain.
        const auto& effects = main->effects();
        // With groups of 3, 2 and 1 effects, a report for effect 1 of the first group marks two
        // effects here and three in the loop below. The set gathers marks from several reports
        // until prepareForProcess takes it.
        for (std::size_t i = index; i < effects.size(); ++i) self->_invalidatedEffects.insert(effects[i].get());
        for (std::size_t later = std::size_t(g) + 1; later < self->_groups.size(); ++later)
            if (const QBGroupRef& lg = self->_groups[later])
                for (const QBEffectRef& e : lg->effects()) self->_invalidatedEffects.insert(e.get());
        // The marks add up, but just the latest position is remembered. It decides which picture
        // the next render keeps, so that a further change at the same place can restart close to
        // it.
        self->_lastChanged = Position{g, std::int64_t(index)};

        if (self->standalone()) return;
        const bool isFinal = dynamic_cast<const QBFinalGroup*>(main.get()) != nullptr;
        // Holds the group until the main queue gets to the block. Whether it is enabled is read
        // there, so a group switched off in between no longer reports to the parent.
        QBGroupRef keep = main;
        postToMainIfAny([weak, keep, isFinal] {
            auto layer = weak.lock();
            if (!layer) return;
            if (keep->enabled())
                if (QBChildDelegate* p = layer->parent()) p->childDidChangeState(*layer, nullptr);
            if (isFinal) post(kQBLayerDidChangeOpacityNotification, layer.get());
        });
        self->scheduleDidChangeNotification();
    };
    if (standalone())
        work();
    else
        umbrix::imageProcessingQueue().async(std::move(work));
}

void QBLayer::groupDidToggleEnabled(QBGroup& group, bool enabled) {
    const auto toggle = [&] {
        const std::int64_t g = indexOfGroup(group);
        if (g < 0) return;
        if (const QBGroupRef& thumb = thumbnailGroups()[std::size_t(g)]) {
            // The thumbnail chain follows the main chain with no undo of its own.
            if (standalone()) {
                umbrix::ScopedUndoSuppression noUndo;
                thumb->setEnabled(enabled);
            } else {
                umbrix::UndoManager* undo = umbrix::UndoContext::current();
                if (undo) undo->disableUndoRegistration();
                thumb->setEnabled(enabled);
                if (undo) undo->enableUndoRegistration();
            }
        }
        // A switch concerns a group and no single effect. With kNone in the effect slot,
        // prepareForProcess leaves the position alone and the render keeps no extra picture for
        // it.
        _lastChanged = Position{g, kNone};
        // Switching a group whose effects have no changed values marks nothing and does not tell
        // the parent; the state notification still goes out. Once one effect counts, the later
        // groups are stale too, since their input changes.
        bool matters = false;
        for (const QBEffectRef& e : group.effects()) {
            if (!e->hasChangedValues()) continue;
            matters = true;
            if (!e->bypassOnDefaultParametersForCamData(_camData)) _invalidatedEffects.insert(e.get());
        }
        if (matters) {
            for (std::size_t later = std::size_t(g) + 1; later < _groups.size(); ++later)
                if (const QBGroupRef& lg = _groups[later])
                    for (const QBEffectRef& e : lg->effects()) _invalidatedEffects.insert(e.get());
            if (QBChildDelegate* p = parent()) p->childDidChangeState(*this, nullptr);
        }
        scheduleDidChangeNotification();
    };
    if (standalone())
        toggle();
    else
        runSynchronouslyOnImageProcessingQueue(toggle);
}

void QBLayer::groupEffectDidChangeModifyingState(QBGroup&, QBEffect& effect) {
    std::lock_guard lock(_lock);
    // Held weakly, so remembering the last changed effect does not keep it alive;
    // lastChangedEffect gives null once it is gone.
    _lastChangedEffect = effect.weak_from_this();
}

void QBLayer::maskChanged(const umbrix::Notification& notification) {

    // Stays at its default when the notification carries no rectangle, so lastChangedRect does not
    // go on showing an older stroke.
    Rect rect;
    // The rectangle of the last entry, when it is one ({"rect": r} after strokes).
    if (!notification.userInfo.empty())
        if (const Rect* r = std::get_if<Rect>(&notification.userInfo.values().rbegin()->second)) rect = *r;
    {
        std::lock_guard lock(_lock);
        _lastChangedRect = rect;
    }
    for (const QBGroupRef& g : _groups)
        if (dynamic_cast<QBFinalGroup*>(g.get())) {
            // The mask counts as a change of the first final group from its effect 0 on, which
            // leaves the pictures cached in the groups before it in place.
            groupDidChangeEffectAtIndex(*g, 0);
            return;
        }
}

// ---------------------------------------------------------------------------
// Rendering

void QBLayer::loopEffects(const std::function<void(QBEffect&, QBEffect&)>& fn) {
    // Pairs the effects of the two chains by position. A group that is null in either chain is
    // skipped, and the shorter effect list sets the count.
    const auto& thumbs = thumbnailGroups();
    for (std::size_t g = 0; g < _groups.size(); ++g) {
        if (!_groups[g] || !thumbs[g]) continue;
        const auto& effects = _groups[g]->effects();
        const auto& thumbEffects = thumbs[g]->effects();
        for (std::size_t i = 0; i < effects.size() && i < thumbEffects.size(); ++i) fn(*effects[i], *thumbEffects[i]);
    }
}

void QBLayer::prepareForCamData(const CamData& camData) {
    // Compares bytes, not fields, so a difference in mere padding counts as a change; the price is
    // one needless preparation.
    if (std::memcmp(&camData, &_camData, sizeof(CamData)) == 0) return;
    dropKeptComposite();
    loopEffects([&](QBEffect& e, QBEffect& t) {
        e.prepareForCamData(camData);
        t.prepareForCamData(camData);
    });
    // setInputImage and setThumbnail hand this stored copy to the contexts, so new CamData has to
    // be set before the pictures.
    _camData = camData;
}

// Replaces the input of the main chain and drops the pictures cached there. The thumbnail chain
// keeps its own until setThumbnail is called.
void QBLayer::setInputImage(std::shared_ptr<QBImage> input, std::shared_ptr<QBImage> blendImage, Size originalSize,
                            Rect cropRect) {
    dropKeptComposite();
    _imageContext.setImage(std::move(input), std::move(blendImage), originalSize, cropRect, _camData);
    for (const QBGroupRef& g : _groups)
        if (g)
            for (const QBEffectRef& e : g->effects()) e->setCachedImage(nullptr);
}

void QBLayer::setThumbnail(std::shared_ptr<QBImage> thumbnail, std::shared_ptr<QBImage> blendThumbnail) {
    dropKeptComposite();
    for (const QBGroupRef& g : thumbnailGroups())
        if (g)
            for (const QBEffectRef& e : g->effects()) e->setCachedImage(nullptr);
    // Measured before the pointer is moved into the context below. A null thumbnail gives 0 x 0,
    // and the render then goes on with the picture alone.
    const double w = thumbnail ? double(thumbnail->imageWidth()) : 0.0;
    const double h = thumbnail ? double(thumbnail->imageHeight()) : 0.0;
    _thumbnailContext.setImage(std::move(thumbnail), std::move(blendThumbnail), Size{w, h}, Rect{0, 0, w, h}, _camData);
}

// Must run before a cached render so that the changes gathered since the last one take effect: an
// effect whose cached picture is not dropped here would go on answering with its old output.
void QBLayer::prepareForProcess() {
    _cachePosition = _lastChanged;
    std::unordered_set<const QBEffect*> taken;
    taken.swap(_invalidatedEffects);
    if (!taken.empty())
        loopEffects([&](QBEffect& e, QBEffect& t) {
            if (!taken.count(&e)) return;
            // The kept composite recognises its inputs by pointer, and the pool can hand the same
            // object out again with other pixels. It must therefore forget them before they are
            // given back.
            forgetKeptInput(e.cachedImage());
            forgetKeptInput(t.cachedImage());
            _imageContext.freeDummyImage(e.cachedImage());
            _thumbnailContext.freeDummyImage(t.cachedImage());
            e.setCachedImage(nullptr);
            t.setCachedImage(nullptr);
        });
    _lastChanged = Position{};
    // Steps back from the changed effect to the one before it, whose output is the changed
    // effect's input. A change at effect 3 gives position 2, so the next change at 3 can restart
    // from the output of 2. Effect 0 has none before it in its group, and the position is cleared.
    if (_cachePosition.effect != kNone) {
        if (_cachePosition.effect == 0)
            _cachePosition = Position{};
        else
            _cachePosition.effect -= 1;
    }
}

void QBLayer::getOutputImage(std::shared_ptr<QBImage>* image, std::shared_ptr<QBImage>* thumbnail) {
    // Without an input picture `image` is set to null and `thumbnail` is left as it was.
    if (!_imageContext.image()) {
        if (image) *image = nullptr;
        return;
    }
    // Policy 0 renders both chains with the cache. The other policies render the picture alone and
    // do not write `thumbnail`; policy 2 also empties the context's cache afterwards.
    if (_cachePolicy.load() == 0) {
        processImageUsingCache(image, thumbnail);
        return;
    }
    std::shared_ptr<QBImage> result = processImageNoCache();
    if (image) *image = std::move(result);
    if (_cachePolicy.load() == 2) _imageContext.resetCache();
}

std::shared_ptr<QBImage> QBLayer::processImageNoCache() {
    if (!_imageContext.image()) return nullptr;
    const std::shared_ptr<QBImage> input = _imageContext.image();
    // The base is made from the layer's untouched input, not from the running picture, and just
    // before the final group, so the earlier groups run without it. A blend image that was set
    // beforehand takes precedence.
    const bool makeBase = _baseOnDemand && !_imageContext.blendImage();
    const QBChainStageObserver before = [&](QBGroup& group, const QBImage& image) {
        if (_beforeGroup) _beforeGroup(group, image);  // the base counts as the group's work
        if (makeBase && !_imageContext.blendImage() && dynamic_cast<QBFinalGroup*>(&group)) {
            // A scratch picture the earlier groups gave back is already in
            // memory; writing the base into it spares a fresh allocation.
            // A raw source is developed at its camera's balance first.
            std::shared_ptr<QBImage> base = _imageContext.makeDummyImage();
            QBWriteGrayscaleBase(input, *base);
            _imageContext.setBlendImage(std::move(base));
        }
    };
    const QBChainStageObserver after = [&](QBGroup& group, const QBImage& image) {
        _effectRuns.fetch_add(group.effects().size(), std::memory_order_relaxed);
        if (_afterGroup) _afterGroup(group, image);
    };
    std::shared_ptr<QBImage> result = QBProcessGroupsNoCache(_groups, _imageContext, _camData, after, before);
    // The base made here belongs to this render only.
    if (makeBase) _imageContext.setBlendImage(nullptr);
    return result;
}

// Walks both chains at once: C and T are the running picture and thumbnail, O and OT the outputs
// of the current effect. A protected flag says that something else still holds the running
// picture, such as a context's input, the cache or the kept composite, so it must not go back to
// the pool. Both flags start true because the contexts hold the inputs.
void QBLayer::processImageUsingCache(std::shared_ptr<QBImage>* outImage, std::shared_ptr<QBImage>* outThumbnail) {
    std::shared_ptr<QBImage> C = _imageContext.image();
    std::shared_ptr<QBImage> T = _thumbnailContext.image();
    if (!C) return;
    bool cProtected = true, tProtected = true;
    const auto& thumbs = thumbnailGroups();
    _lastCompositeChange.reset();

    // Gives a running picture back to its pool unless something still holds it.
    auto release = [](QBPreprocessor& context, std::shared_ptr<QBImage>& image, bool isProtected) {
        if (image && !isProtected) context.freeDummyImage(image);
    };

    for (std::size_t g = 0; g < _groups.size(); ++g) {
        const QBGroupRef& group = _groups[g];
        if (!group || !group->needsProcessingForData(_camData)) continue;
        const auto& E = group->effects();
        const std::vector<QBEffectRef> noEffects;
        const auto& TE = thumbs[g] ? thumbs[g]->effects() : noEffects;
        const std::int64_t n = std::int64_t(E.size());
        if (n == 0) continue;
        if (_beforeGroup) _beforeGroup(*group, *C);

        // Restart point s and keep point k.
        std::int64_t s = 0, k = -1;
        // Searches from the end for s, the last effect with a cached picture, and k, the last
        // effect after it with changed values. Of five effects with a cached picture at 1 and
        // changes at 1 and 3, s becomes 1 and k 3: the loop below picks up the picture at 1, goes
        // through 2 to 4 and caches the output of 3.
        for (std::int64_t i = n - 1; i >= 0; --i) {
            if (E[std::size_t(i)]->cachedImage()) {
                s = i;
                break;
            }
            if (k < 0 && E[std::size_t(i)]->hasChangedValues()) k = i;
        }
        if (k < 0) k = n - 1;

        // Keep the output of the nearest effect at or below the cache
        // position that runs.
        if (_cachePosition.group == std::int64_t(g) && _cachePosition.effect != kNone) {
            // The position may name an effect that is bypassed and so produces nothing to keep.
            // The test must stay the opposite of the one that skips effects in the loop below; if
            // they differed, the position could point at an effect without an output.
            for (std::int64_t j = std::min(_cachePosition.effect, n - 1); j >= 0; --j) {
                QBEffect& e = *E[std::size_t(j)];
                if (e.hasChangedValues() || !e.bypassOnDefaultParametersForCamData(_camData)) {
                    _cachePosition.effect = j;
                    break;
                }
            }
        }

        for (std::int64_t j = s; j < n; ++j) {
            QBEffect& e = *E[std::size_t(j)];
            QBEffect* te = std::size_t(j) < TE.size() ? TE[std::size_t(j)].get() : nullptr;
            if (e.cachedImage()) {
                // What earlier groups produced is no longer needed once a cached picture takes
                // over, so unprotected pictures go back first. If the thumbnail's effect has
                // nothing cached, T becomes null and the effects after it run for the picture
                // alone.
                release(_imageContext, C, cProtected);
                release(_thumbnailContext, T, tProtected);
                C = e.cachedImage();
                T = te ? te->cachedImage() : nullptr;
                cProtected = tProtected = true;
                continue;
            }
            // A skipped effect passes C and T on together with their flags, so ownership stays
            // exactly as the last effect that ran left it.
            if (e.bypassOnDefaultParametersForCamData(_camData) && !e.hasChangedValues()) continue;

            // The compositing of a layer that keeps it: into the kept outputs,
            // which stay the layer's (never cached, never given back).
            if (_keepsComposite && T && te)
                if (auto* fe = dynamic_cast<QBFinalEffect*>(&e))
                    if (auto* tfe = dynamic_cast<QBFinalEffect*>(te)) {
                        // compositeKept gives unprotected inputs back itself, so release is not
                        // called here; a second return would put the same picture in the pool
                        // twice. The flags set afterwards cover the kept outputs that C and T now
                        // point to.
                        compositeKept(*fe, *tfe, C, T, cProtected, tProtected);
                        countRun();
                        cProtected = tProtected = true;
                        continue;
                    }

            std::shared_ptr<QBImage> O = _imageContext.makeDummyImage();
            std::shared_ptr<QBImage> OT = T ? _thumbnailContext.makeDummyImage() : nullptr;
            runSideBySide(e, te && T && OT ? te : nullptr, C, O, T, OT);
            countRun();
            // The inputs go back only now, because both effects read T and runSideBySide returns
            // once both have finished.
            release(_imageContext, C, cProtected);
            release(_thumbnailContext, T, tProtected);
            C = std::move(O);
            T = std::move(OT);
            // A group can keep two outputs. With k at 4 and the cache position at 2, the output of
            // 2 serves the next change at effect 3, and that of 4 saves running the group when a
            // later group changes.
            const bool keep = j == k || (_cachePosition.group == std::int64_t(g) && j == _cachePosition.effect);
            if (keep) {
                e.setCachedImage(C);
                if (te) te->setCachedImage(T);
            }
            // A cached picture must count as protected: given back to the pool, it could be
            // overwritten by a later effect while the cache still offers it.
            cProtected = tProtected = keep;
        }
        if (_afterGroup) _afterGroup(*group, *C);
    }

    // The results are copies: the caller never holds a cached picture.
    if (_keepsComposite && T) {
        if (outImage) *outImage = answerCopy(*C);
        if (outThumbnail) *outThumbnail = answerCopy(*T);
    } else {
        if (outImage) *outImage = C->copy();
        if (outThumbnail) *outThumbnail = T ? T->copy() : nullptr;
    }

    // The kept output at the cache position supersedes the cached images below it.
    if (_cachePosition.group != kNone && _cachePosition.effect != kNone &&
        std::size_t(_cachePosition.group) < _groups.size()) {
        const std::size_t g = std::size_t(_cachePosition.group);
        const auto& E = _groups[g]->effects();
        const std::vector<QBEffectRef> noEffects;
        const auto& TE = thumbs[g] ? thumbs[g]->effects() : noEffects;
        for (std::int64_t j = 0; j < _cachePosition.effect && std::size_t(j) < E.size(); ++j) {
            QBEffect& e = *E[std::size_t(j)];
            forgetKeptInput(e.cachedImage());
            // When nothing after it ran, the running picture can be one of these cached ones; it
            // is then left out of the pool and merely loses its place in the cache.
            if (e.cachedImage() && e.cachedImage() != C) _imageContext.freeDummyImage(e.cachedImage());
            e.setCachedImage(nullptr);
            if (std::size_t(j) < TE.size()) {
                QBEffect& t = *TE[std::size_t(j)];
                forgetKeptInput(t.cachedImage());
                if (t.cachedImage() && t.cachedImage() != T) _thumbnailContext.freeDummyImage(t.cachedImage());
                t.setCachedImage(nullptr);
            }
        }
    }
    // Comes after the answers have been copied, since a picture given back may be written to
    // again.
    release(_imageContext, C, cProtected);
    release(_thumbnailContext, T, tProtected);
    // The position counts for one render; prepareForProcess sets the next one.
    _cachePosition = Position{};
}

void QBLayer::runSideBySide(QBEffect& e, QBEffect* te, const std::shared_ptr<QBImage>& C,
                            const std::shared_ptr<QBImage>& O, const std::shared_ptr<QBImage>& T,
                            const std::shared_ptr<QBImage>& OT) {
    if (!te) {
        e.processImage(C, O, T, &_imageContext);
        return;
    }
    // The thumbnail's effect runs as a task beside the picture's: the two
    // are separate effects with separate contexts and pictures (both only
    // read T), and the small one fills the cores the picture's effect
    // leaves idle in its serial steps instead of following it.
    tbb::task_group side;
    side.run([&] { te->processImage(T, OT, T, &_thumbnailContext); });
    // The task works on references into this call, so it has to finish before the call is left,
    // also when the picture's effect throws. That exception is passed on and one from the
    // thumbnail is dropped; if only the thumbnail fails, the wait at the end throws its exception.
    try {
        e.processImage(C, O, T, &_imageContext);
    } catch (...) {
        try {
            side.wait();
        } catch (...) {
        }
        throw;
    }
    side.wait();
}

void QBLayer::setKeepsComposite(bool on) {
    _keepsComposite = on;
    if (!on) dropKeptComposite();
}

// Buffers of answers the callers let go of, for the next answers (a few).
struct QBLayer::BufferShelf {
    // Buffers come back on whichever thread lets go of an answer last, so both directions take the
    // lock.
    std::mutex lock;
    std::vector<umbrix::ImageBuffer> buffers;
    static constexpr std::size_t kMost = 4;
    umbrix::ImageBuffer take(std::size_t bytes) {
        std::lock_guard hold(lock);
        // Only an exact size fits, so a larger buffer is not used for a smaller picture. An empty
        // result tells the caller to allocate.
        for (auto it = buffers.begin(); it != buffers.end(); ++it)
            if (it->size() == bytes) {
                umbrix::ImageBuffer b = std::move(*it);
                buffers.erase(it);
                return b;
            }
        return {};
    }
    void give(umbrix::ImageBuffer b) {
        if (!b) return;
        std::lock_guard hold(lock);
        // When full, the shelf drops its oldest buffer, so sizes that are no longer asked for make
        // way for current ones.
        if (buffers.size() >= kMost) buffers.erase(buffers.begin());
        buffers.push_back(std::move(b));
    }
};

// Copies a picture for the caller into a buffer from the shelf when one of the right size is
// there. A picture without data, or one whose byte count would overflow, takes the plain copy()
// instead.
std::shared_ptr<QBImage> QBLayer::answerCopy(const QBImage& image) {
    std::size_t bytes = 0;
    if (!image.hasData() || !umbrix::checkedMultiply(image.bytesPerRow(), image.imageHeight(), &bytes))
        return image.copy();
    if (!_answerBuffers) _answerBuffers = std::make_shared<BufferShelf>();
    umbrix::ImageBuffer buffer = _answerBuffers->take(bytes);
    if (!buffer) buffer = umbrix::ImageBuffer::allocate(bytes);
    const std::size_t row = image.bytesPerRow();
    const auto* src = reinterpret_cast<const std::uint8_t*>(image.data());
    std::uint8_t* dst = buffer.bytes();
    umbrix::parallelForRows(0, int(image.imageHeight()), [&](int y0, int y1) {
        std::memcpy(dst + std::size_t(y0) * row, src + std::size_t(y0) * row, std::size_t(y1 - y0) * row);
    }, 16);
    std::shared_ptr<QBImage> inner = image.copyNoData();
    inner->setData(std::move(buffer));
    // The answer's last holder hands its buffer back to the shelf.
    std::weak_ptr<BufferShelf> shelf = _answerBuffers;
    // The address is read before `inner` moves into the deleter. The deleter owns the picture, so
    // it is still alive when its buffer is taken out, and is destroyed after that. The shelf is
    // held weakly: once dropKeptComposite or the layer's end has discarded it, the buffer goes
    // away with the picture.
    QBImage* raw = inner.get();
    return std::shared_ptr<QBImage>(raw, [inner = std::move(inner), shelf](QBImage* p) mutable {
        if (auto s = shelf.lock()) s->give(p->takeData());
        inner.reset();
    });
}

void QBLayer::dropKeptComposite() {
    // Frees the idle buffers. Answers still in use keep theirs, and the next answerCopy starts a
    // new shelf.
    _answerBuffers.reset();
    _kept = KeptComposite{};
    _lastCompositeChange.reset();
}

void QBLayer::forgetKeptInput(const std::shared_ptr<QBImage>& image) {
    if (!image) return;
    // One match clears both inputs, since the quick way in compositeKept needs the pair. The
    // outputs stay, and a whole compositing can still write into them.
    if (_kept.input == image || _kept.thumbnailInput == image) {
        _kept.input.reset();
        _kept.thumbnailInput.reset();
    }
}

namespace {

bool sameSize(const QBImage& a, const QBImage& b) {
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() && a.bytesPerRow() == b.bytesPerRow();
}

}  // namespace

// Composites into pictures the layer keeps between renders. If just the mask has changed since the
// kept run, only the changed rectangle is redone; otherwise everything is, and what was read is
// recorded for the next comparison. Either way C and T end up pointing at the kept outputs.
void QBLayer::compositeKept(QBFinalEffect& e, QBFinalEffect& te, std::shared_ptr<QBImage>& C,
                            std::shared_ptr<QBImage>& T, bool cProtected, bool tProtected) {
    // Inputs are compared by pointer, which says something about their pixels only while the cache
    // holds them, so the quick way demands protected ones. The crop is compared by its values as
    // well as by pointer, since the same description object may have been altered in place.
    KeptComposite& k = _kept;
    const std::shared_ptr<QBMaskSource>& maskSource = _imageContext.mask();
    const QBMask* mask = dynamic_cast<const QBMask*>(maskSource.get());
    const std::shared_ptr<QBCropDescription>& crop = _imageContext.cropDescription();
    const float opacity = e.effectiveOpacity(), thumbnailOpacity = te.effectiveOpacity();
    // Everything the compositing reads but the mask is what the kept run read.
    const bool same =
        mask && k.output && k.thumbnailOutput && cProtected && tProtected && k.input == C && k.thumbnailInput == T &&
        k.base == _imageContext.blendImage() && k.thumbnailBase == _thumbnailContext.blendImage() &&
        k.mask == maskSource && k.thumbnailMask == _thumbnailContext.mask() && k.cropRect == _imageContext.cropRect() &&
        k.originalSize == _imageContext.originalSize() && k.crop == crop &&
        (!crop || (crop->cropRect() == k.cropDescriptionRect && crop->rotation() == k.cropRotation)) &&
        opacity == k.opacity && thumbnailOpacity == k.thumbnailOpacity && e.blendMode() == k.blendMode &&
        te.blendMode() == k.thumbnailBlendMode;
    // Read before any compositing, so a stroke that lands during the run counts as later than the
    // recorded serial and is picked up by the next render.
    const std::uint64_t serial = mask ? mask->changeSerial() : 0;
    if (same) {
        // No value means the mask cannot name the changes since that serial, and everything is
        // composited. An empty rectangle means nothing has changed, and the kept outputs are used
        // again with no pixel work.
        if (const std::optional<QBMask::DirtyRect> changed = mask->changedRectSince(k.maskSerial)) {
            bool done = true;
            umbrix::blend::MaskSampler::PixelRect written;
            if (!changed->isEmpty()) {
                const QBMask::DirtyRect m = *changed;
                done = e.processImageInMaskRect(C, k.output, T, &_imageContext, m.minX, m.minY, m.maxX, m.maxY,
                                                &written);
                // If the picture's partial run declines, both are composited whole further down;
                // if just the thumbnail's does, the thumbnail alone is done whole here.
                if (done && !te.processImageInMaskRect(T, k.thumbnailOutput, T, &_thumbnailContext, m.minX, m.minY,
                                                       m.maxX, m.maxY, nullptr))
                    te.processImage(T, k.thumbnailOutput, T, &_thumbnailContext);
            }
            if (done) {
                k.maskSerial = serial;
                // Turns edges into origin and size: x0 = 10 and x1 = 30 give x 10 and width 20.
                _lastCompositeChange = Rect(double(written.x0), double(written.y0), double(written.x1 - written.x0),
                                            double(written.y1 - written.y0));
                _partialComposites.fetch_add(1, std::memory_order_relaxed);
                // Both inputs are protected on this path, so C and T can be replaced without
                // giving anything back.
                C = k.output;
                T = k.thumbnailOutput;
                return;
            }
        }
    }
    // The whole compositing, into the kept outputs when they fit.
    std::shared_ptr<QBImage> O = k.output && C && sameSize(*k.output, *C) ? k.output : _imageContext.makeDummyImage();
    std::shared_ptr<QBImage> OT =
        k.thumbnailOutput && T && sameSize(*k.thumbnailOutput, *T) ? k.thumbnailOutput : _thumbnailContext.makeDummyImage();
    e.processImage(C, O, T, &_imageContext);
    te.processImage(T, OT, T, &_thumbnailContext);
    // O and OT already hold the outputs, so the record can be emptied. This also clears the old
    // inputs, which would otherwise remain when the new ones are unprotected and not recorded.
    k = KeptComposite{};
    // A running picture that is not a cached one goes back to its pool and
    // cannot be kept.
    if (cProtected) k.input = C;
    else _imageContext.freeDummyImage(C);
    if (tProtected) k.thumbnailInput = T;
    else _thumbnailContext.freeDummyImage(T);
    k.output = O;
    k.thumbnailOutput = OT;
    k.base = _imageContext.blendImage();
    k.thumbnailBase = _thumbnailContext.blendImage();
    k.mask = maskSource;
    k.thumbnailMask = _thumbnailContext.mask();
    k.maskSerial = serial;
    k.cropRect = _imageContext.cropRect();
    k.originalSize = _imageContext.originalSize();
    k.crop = crop;
    if (crop) {
        k.cropDescriptionRect = crop->cropRect();
        k.cropRotation = crop->rotation();
    }
    k.opacity = opacity;
    k.thumbnailOpacity = thumbnailOpacity;
    k.blendMode = e.blendMode();
    k.thumbnailBlendMode = te.blendMode();
    C = std::move(O);
    T = std::move(OT);
}

void QBLayer::resetCache() {
    // Cached pictures are simply let go of here, not handed to the pool as prepareForProcess does.
    // The next cached render starts again from the input.
    dropKeptComposite();
    for (const QBGroupRef& g : _groups)
        if (g)
            for (const QBEffectRef& e : g->effects()) e->setCachedImage(nullptr);
    for (const QBGroupRef& g : thumbnailGroups())
        if (g)
            for (const QBEffectRef& e : g->effects()) e->setCachedImage(nullptr);
    _imageContext.resetCache();
}

// ---------------------------------------------------------------------------
// Archive

void QBLayer::encodeWithCoder(archive::Encoder& coder) const {
    std::vector<archive::Object> groups;
    for (const QBGroupRef& g : _groups) groups.emplace_back(g);
    coder.encodeArray(groups, QBChainArchive::kGroupsKey);
    // Mask, size and name are taken together under the lock, so a stored mask belongs to the
    // stored size. The encoding itself runs without the lock.
    std::shared_ptr<QBMask> mask;
    Size size;
    std::optional<std::string> name;
    {
        std::lock_guard lock(_lock);
        mask = _mask;
        size = _originalSize;
        name = _name;
    }
    if (mask) coder.encodeObject(archive::Object(mask), "_mask");
    coder.encodeSize(size, "_originalSize");
    if (name) coder.encodeString(*name, "_name");
    coder.encodeNumber(archive::Number(_enabled.load()), "_enabled");
    coder.encodeNumber(archive::Number(_useOriginalSource.load()), "_useOriginalSource");
    coder.encodeNumber(archive::Number(std::int64_t(_blendMode.load())), QBChainArchive::kBlendModeKey);
}

// Reads and checks everything before a layer is built, so a failure gives null and leaves no
// half-filled layer. Missing values have defaults: no groups, size 0 x 0, no mask, enabled, not
// using the original source, blend mode 0.
std::shared_ptr<QBLayer> QBLayer::initWithCoder(archive::Decoder& coder) {
    auto groups = coder.decodeArrayOf<QBGroup>(QBChainArchive::kGroupsKey);
    if (coder.failed()) return nullptr;
    std::vector<QBGroupRef> list = groups ? std::move(*groups) : std::vector<QBGroupRef>();
    std::string why;
    if (!QBChainArchive::checkLayerGroups(list, &why)) {
        coder.fail("QBLayer: " + why);
        return nullptr;
    }
    const std::optional<Size> size = coder.decodeSize("_originalSize");
    if (coder.failed()) return nullptr;
    const Size originalSize = size.value_or(Size{});
    if (!acceptableOriginalSize(originalSize)) {
        coder.fail("QBLayer: \"_originalSize\" is not a picture size the engine opens");
        return nullptr;
    }
    std::shared_ptr<QBMask> mask;
    if (coder.containsValueForKey("_mask")) {
        // A mask is decoded against the layer's size, so without one there is nothing to check it
        // by; mask() likewise makes none for such a layer.
        if (originalSize.isEmpty()) {
            coder.fail("QBLayer: a mask is stored for a layer without a size");
            return nullptr;
        }
        mask = QBMask::decodeMaskForImageSize(coder, "_mask", originalSize);
        if (coder.failed()) return nullptr;
    }
    const std::optional<std::string> name = coder.decodeString("_name");
    const bool enabled = coder.decodeBool("_enabled").value_or(true);
    const bool useOriginalSource = coder.decodeBool("_useOriginalSource").value_or(false);
    const std::int32_t mode = coder.decodeInt32(QBChainArchive::kBlendModeKey).value_or(0);
    if (coder.failed()) return nullptr;

    // The stored values go in before the layer becomes the groups' parent,
    // so reading a layer reports no change.
    if (auto f = finalEffectOfGroups(list)) f->setBlendMode(mode);
    auto layer = initWithGroups(std::move(list));
    // The fields are written directly, without _lock, setters or undo, because nobody else has the
    // layer yet. For the same reason observeMask may be called here without the lock it otherwise
    // expects.
    layer->_name = name;
    layer->_enabled.store(enabled);
    layer->_useOriginalSource.store(useOriginalSource);
    layer->_imageContext.setUsesOriginalSource(useOriginalSource);
    layer->_thumbnailContext.setUsesOriginalSource(useOriginalSource);
    layer->_blendMode.store(mode);
    layer->_originalSize = originalSize;
    if (mask) {
        layer->_mask = mask;
        layer->observeMask(mask);
        layer->_imageContext.setMask(mask);
        layer->_thumbnailContext.setMask(mask);
    }
    return layer;
}

void QBLayer::registerArchiveClass() {
    // A layer's archive can contain a mask, so the mask's class has to be known as well before
    // either direction is used.
    QBMask::registerArchiveClass();
    archive::registerClass(kClassName, {kClassName, "QBChild", "NSObject"},
                           [](archive::Decoder& coder) -> std::shared_ptr<archive::Archivable> {
                               return initWithCoder(coder);
                           });
}

archive::Result<archive::Data> QBLayer::archivedData() const {
    registerArchiveClass();
    // The archiver is given a non-const pointer, although encodeWithCoder changes nothing in the
    // layer. shared_from_this requires that a shared pointer owns the layer, which initWithGroups
    // sees to.
    return archive::KeyedArchiver::archivedData(
        archive::Object(std::const_pointer_cast<QBLayer>(shared_from_this())));
}

// Accepts two forms: an archived layer, or a plain dictionary with a chain. The limits guard the
// first reading; for a dictionary the data is then read again by QBChainArchive. Failures give
// null and fill `error` when it is given.
std::shared_ptr<QBLayer> QBLayer::layerWithData(const archive::Data& data, std::string* error) {
    auto fail = [&](std::string message) -> std::shared_ptr<QBLayer> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    registerArchiveClass();
    auto decoded = archive::KeyedUnarchiver::unarchive(data, layerLimits());
    if (!decoded) return fail("not a readable layer: " + decoded.error().message);
    if (auto layer = decoded->as<QBLayer>()) return layer;
    if (!decoded->isDictionary()) return fail("not a layer: the root is neither a layer nor a layer chain");
    // An older chain file: the layer's chain keys in a plain dictionary.
    std::string why;
    auto chain = QBChainArchive::chainWithData(data, false, &why);
    if (!chain) return fail(why);
    std::vector<QBGroupRef> groups = chain->groups();
    // Read from the final effect because the layer keeps a blend mode of its own, which would
    // otherwise disagree with the effect's.
    const std::int32_t mode = finalEffectOfGroups(groups) ? finalEffectOfGroups(groups)->blendMode() : 0;
    // Has to happen before initWithGroups, so that nothing the chain does at its end can disturb
    // the parent links the layer sets.
    chain.reset();  // lets go of the groups
    auto layer = initWithGroups(std::move(groups));
    // Only the groups and the blend mode come from a chain. The layer has no size yet, so mask()
    // gives null until configureWithSize has been called.
    layer->_blendMode.store(mode);
    return layer;
}
