/*
 * Creates a group's effects and the flat list of their parameters on first use, and passes changes
 * both ways. An effect reports to its parent group, which finds the effect's index and forwards it
 * to the group's own delegate. In the other direction, setting the enabled switch refreshes the
 * effects' parameter states. The flat list shares its parameter objects with the effects.
 */
#include "effects/model/QBGroup.h"

#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/model/QBStringHash.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/UndoContext.h"

using umbrix::archive::Object;

QBGroup::QBGroup() = default;

// Effects are shared and may outlive the group, so the link back is cut; one that has since been
// given another parent keeps it.
QBGroup::~QBGroup() {
    for (const auto& e : _effects)
        if (e && e->parent() == this) e->setParent(nullptr);
}

const std::vector<QBEffectRef>& QBGroup::effects() {
    if (_effectsCreated.load(std::memory_order_acquire)) return _effects;
    std::lock_guard lock(_lock);
    if (!_effectsCreated.load(std::memory_order_relaxed)) {
        _effects = defaultEffects();
        // Parameters first created after this read the group's switch through the parent; without
        // one they would come out disabled.
        for (const auto& e : _effects) e->setParent(this);
        _effectsCreated.store(true, std::memory_order_release);
    }
    return _effects;
}

// Call this before parameters() has run: that list is built once and would keep the parameters of
// the former effects.
void QBGroup::adoptEffects(std::vector<QBEffectRef> effects) {
    std::lock_guard lock(_lock);
    _effects = std::move(effects);
    for (const auto& e : _effects) e->setParent(this);
    _effectsCreated.store(true, std::memory_order_release);
}

const QBParameterList& QBGroup::parameters() {
    if (_parametersCreated.load(std::memory_order_acquire)) return _parameters;
    std::lock_guard lock(_lock);
    if (!_parametersCreated.load(std::memory_order_relaxed)) {
        QBParameterList all;
        for (const auto& e : effects())
            for (const auto& p : e->parameters()) all.push_back(p);
        _parameters = std::move(all);
        _parametersCreated.store(true, std::memory_order_release);
    }
    return _parameters;
}

QBGroupDelegate* QBGroup::groupDelegate() const { return dynamic_cast<QBGroupDelegate*>(parent()); }

void QBGroup::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    const bool old = _enabled;
    // The undo step holds a weak pointer, so it does not keep the group alive. Running it goes
    // through setEnabled, which registers the opposite step.
    std::weak_ptr<QBGroup> weak = weak_from_this();
    umbrix::registerUndo([weak, old] {
        if (auto self = weak.lock()) self->setEnabled(old);
    });
    {
        ChangeScope scope(*this, "enabled");
        _enabled = enabled;
    }
    if (QBGroupDelegate* d = groupDelegate()) d->groupDidToggleEnabled(*this, enabled);
    // Must follow the assignment, since updateParameterState reads enabled().
    for (const auto& e : effects()) e->updateParameterState();
}

void QBGroup::setExpanded(bool expanded) {
    if (expanded == _expanded) return;
    ChangeScope scope(*this, "expanded");
    _expanded = expanded;
}

bool QBGroup::needsProcessingForData(const CamData& camData) {
    bool anyChanged = false;
    for (const auto& e : effects()) {
        const bool changed = e->hasChangedValues();
        // An effect that refuses to be bypassed for this camera data makes the group run even when
        // it is switched off and nothing is modified. Without such an effect, a change counts only
        // while the group is enabled.
        if (!e->bypassOnDefaultParametersForCamData(camData)) return true;
        anyChanged = anyChanged || changed;
    }
    return anyChanged && _enabled;
}

QBParameterRef QBGroup::presetParameterWithParameter(const QBParameterRef& parameter) { return parameter; }

void QBGroup::applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter, bool prepareUndo) {
    if (!stored || !parameter) return;
    if (auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(parameter)) {
        auto storedCell = std::dynamic_pointer_cast<QBCustomCellParameter>(stored);
        if (storedCell) {
            const QBCustomCellParameter::Values values = storedCell->values();
            applyStoredCellValues(cell, &values, prepareUndo);
        } else {
            applyStoredCellValues(cell, nullptr, prepareUndo);
        }
        return;
    }
    // A plain parameter takes only the stored value; its range and default stay.
    if (prepareUndo)
        parameter->setUndoableValue(stored->value());
    else
        parameter->setValue(stored->value());
}

// A null pointer means the stored parameter was no custom cell; a pointer to nullopt means a cell
// without a list, which can still be accepted. A cell that belongs to none of the effects has no
// owner to judge the values and is reset.
void QBGroup::applyStoredCellValues(const std::shared_ptr<QBCustomCellParameter>& cell,
                                    const QBCustomCellParameter::Values* values, bool prepareUndo) {
    const QBEffect* owner = nullptr;
    for (const auto& e : effects())
        for (const auto& p : e->parameters())
            if (p == cell) owner = e.get();
    if (values && owner && owner->acceptsStoredValues(*cell, *values)) {
        cell->updateValues(*values, prepareUndo);
    } else if (prepareUndo) {
        cell->reset();
    } else {
        cell->resetNoUndo();
    }
}

bool QBGroup::resetParametersToDefault() {
    bool any = false;
    for (const auto& p : parameters()) {
        if (!p->isModified()) continue;
        p->reset();
        // The result covers only preset parameters: if the sole modified one cannot be added to a
        // preset, it is reset and the answer is still false.
        any = any || p->canBeAddedToPreset();
    }
    return any;
}

bool QBGroup::hasTabs() {
    for (const auto& p : parameters())
        if (auto s = std::dynamic_pointer_cast<QBSepparatorParameter>(p); s && s->representsTab()) return true;
    return false;
}

uint64_t QBGroup::hash() {
    uint64_t h = qbStringHash(name());
    for (const auto& p : parameters()) h ^= p->hash();
    return h;
}

std::shared_ptr<QBGroup> QBGroup::copy() {
    auto fresh = QBEffectRegistry::shared().makeGroup(archiveClassName());
    if (!fresh) return nullptr;
    fresh->_enabled = _enabled;
    std::vector<QBEffectRef> copies;
    // An effect whose class is not registered yields null and is left out, so the copy can be
    // shorter.
    for (const auto& e : effects())
        if (auto c = e->copy()) copies.push_back(std::move(c));
    fresh->adoptEffects(std::move(copies));
    return fresh;
}

void QBGroup::childDidChangeState(QBChild& child, const umbrix::UserInfo*) {
    QBGroupDelegate* d = groupDelegate();
    if (!d) return;
    const auto& list = effects();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &child) {
            d->groupDidChangeEffectAtIndex(*this, i);
            return;
        }
}

void QBGroup::childDidToggleModifying(QBChild& child) {
    if (QBGroupDelegate* d = groupDelegate())
        if (auto* effect = dynamic_cast<QBEffect*>(&child)) d->groupEffectDidChangeModifyingState(*this, *effect);
}

void QBGroup::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    // _expanded is not written, so a decoded group starts expanded.
    coder.encodeBool(_enabled, "_enabled");
    std::vector<Object> items;
    for (const auto& e : const_cast<QBGroup*>(this)->effects()) items.emplace_back(e);
    coder.encodeArray(items, "_effects");
}

bool QBGroup::decodeInto(QBGroup& group, umbrix::archive::Decoder& coder) {
    group._enabled = coder.decodeBool("_enabled").value_or(true);
    // Without a stored list the group ends up empty rather than with its default effects, since
    // adoptEffects marks the list as created.
    auto stored = coder.decodeArrayOf<QBEffect>("_effects");
    if (coder.failed()) return false;
    if (stored && stored->size() > kMaxStoredEffects) {
        coder.fail(group.archiveClassName() + ": too many stored effects");
        return false;
    }
    // The effects exactly as stored, whatever today's defaults list.
    group.adoptEffects(stored ? std::move(*stored) : std::vector<QBEffectRef>());
    // Decoding left the parameters disabled for want of a parent; now they can take the group's
    // switch.
    for (const auto& e : group._effects) e->updateParameterState();
    return true;
}
