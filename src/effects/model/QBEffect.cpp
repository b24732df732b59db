/*
 * Builds an effect's parameters on first request, watches them, and turns a value change into
 * fresh enabled flags plus, when the rendering is affected, a report to the parent. Subclasses
 * steer this through parameterChanged, which is also called as a plain question when nothing has
 * changed, so an override must cope with extra calls. Copying and decoding fill the parameters of
 * a new object of the same class.
 */
#include "effects/model/QBEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Decoder;
using umbrix::archive::Encoder;
using umbrix::archive::Object;

QBEffect::QBEffect() = default;

QBEffect::~QBEffect() {
    // Stop observing before the parameters may outlive us.
    _observations.clear();
}

const QBParameterList& QBEffect::parameters() {
    // The acquire load pairs with the release stores, so a thread that skips the lock sees the
    // finished list.
    if (_parametersCreated.load(std::memory_order_acquire)) return _parameters;
    std::lock_guard lock(_parametersLock);
    if (!_parametersCreated.load(std::memory_order_relaxed)) {
        _parameters = defaultParameters();
        for (const auto& p : _parameters) observe(p);
        // Subclasses may ask for parameters() while the states are refreshed.
        _parametersCreated.store(true, std::memory_order_release);
        // The mutex is recursive: with the flag still false, the nested parameters() call would
        // enter this block again and build lists without end.
        updateParameterState();
    }
    return _parameters;
}

void QBEffect::adoptParameters(QBParameterList parameters) {
    std::lock_guard lock(_parametersLock);
    _observations.clear();
    _parameters = std::move(parameters);
    for (const auto& p : _parameters) observe(p);
    _parametersCreated.store(true, std::memory_order_release);
}

// The callbacks capture raw pointers, valid because _parameters keeps the parameter alive and the
// tokens are dropped before the list or the effect goes. Only the Did phase counts, when the new
// value is in place.
void QBEffect::observe(const QBParameterRef& parameter) {
    QBParameter* p = parameter.get();
    _observations.push_back(parameter->observe("value", [this, p](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        if (phase == umbrix::PropertyNotifier::Phase::Did) parameterValueDidChange(*p);
    }));
    _observations.push_back(
        parameter->observe("modifying", [this, p](std::string_view, umbrix::PropertyNotifier::Phase phase) {
            if (phase == umbrix::PropertyNotifier::Phase::Did) parameterModifyingDidChange(*p);
        }));
}

// States are refreshed before the parent hears of the change, so it finds enabled flags that match
// the new value. The flag starts as true here but as false in the query callers, so an override
// must write it to give both the same answer.
void QBEffect::parameterValueDidChange(QBParameter& parameter) {
    bool notify = true;
    parameterChanged(parameter, &notify);
    updateParameterState();
    if (notify)
        if (QBChildDelegate* p = parent()) p->childDidChangeState(*this, nullptr);
}

void QBEffect::parameterModifyingDidChange(QBParameter& parameter) {
    _isModifying = parameter.modifying();
    if (QBChildDelegate* p = parent()) p->childDidToggleModifying(*this);
}

QBParameterRef QBEffect::parameterWithIdentifier(std::string_view identifier) {
    for (const auto& p : parameters())
        if (p->identifier() && *p->identifier() == identifier) return p;
    return nullptr;
}

void QBEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                            const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    if (!input || !output || input == output) return;
    if (!input->hasData() || !output->hasData()) return;
    // The smaller size bounds the copy: 100 input rows of 400 bytes into a 30,000-byte output copy
    // 30,000, not 40,000. Rows go over in one block, so both images need the same bytesPerRow to
    // line up.
    const size_t bytes = std::min(input->imageHeight() * input->bytesPerRow(), output->dataSize());
    std::memcpy(output->data(), input->data(), bytes);
}

void QBEffect::parameterChanged(QBParameter&, bool* notifyParent) {
    if (notifyParent) *notifyParent = true;
}

bool QBEffect::hasChangedValues() {
    for (const auto& p : parameters()) {
        if (!p->isModified()) continue;
        bool flag = false;
        parameterChanged(*p, &flag);
        if (flag) return true;
    }
    return false;
}

QBGroup* QBEffect::group() const { return dynamic_cast<QBGroup*>(parent()); }

void QBEffect::updateParameterState() {
    QBGroup* g = group();
    const bool parentEnabled = g ? g->enabled() : false;
    // All parameters are asked again, since one value can decide whether another matters.
    for (const auto& p : parameters()) {
        bool flag = false;
        parameterChanged(*p, &flag);
        p->setEnabled(flag ? parentEnabled : false);
    }
}

std::shared_ptr<QBEffect> QBEffect::copy() const {
    auto fresh = QBEffectRegistry::shared().makeEffect(archiveClassName());
    if (!fresh) return nullptr;
    QBParameterList copies;
    // parameters() is logically const: it only materialises the defaults.
    for (const auto& p : const_cast<QBEffect*>(this)->parameters()) copies.push_back(p->copy());
    fresh->adoptParameters(std::move(copies));
    return fresh;
}

void QBEffect::encodeWithCoder(Encoder& coder) const {
    std::vector<Object> items;
    for (const auto& p : const_cast<QBEffect*>(this)->parameters()) items.emplace_back(p);
    coder.encodeArray(items, "_parameters");
}

std::pair<float, float> QBEffect::storedRangeLimits(const QBParameter& fresh) const {
    return {fresh.minValue(), fresh.maxValue()};
}

bool QBEffect::acceptsStoredValues(const QBCustomCellParameter& fresh,
                                   const QBCustomCellParameter::Values& values) const {
    const QBValueList& defaults = fresh.defaultValues();
    if (!values) return defaults.empty();
    if (values->size() != defaults.size()) return false;
    for (size_t i = 0; i < defaults.size(); ++i) {
        const Object& d = defaults[i];
        const Object& v = (*values)[i];
        if (d.kind() != v.kind()) return false;
        if (d.isInstance() && d.instanceValue()->archiveClassName() != v.instanceValue()->archiveClassName())
            return false;
        // One NaN or infinity refuses the whole list: {0.2, NaN} is turned down against defaults
        // {0.5, 0.5}.
        if (v.isNumber() && !std::isfinite(v.numberValue().doubleValue())) return false;
    }
    return true;
}

bool QBEffect::decodeInto(QBEffect& effect, Decoder& coder) {
    auto stored = coder.decodeArrayOf<QBParameter>("_parameters");
    if (coder.failed()) return false;
    if (stored && stored->size() > kMaxStoredParameters) {
        coder.fail(effect.archiveClassName() + ": too many stored parameters");
        return false;
    }
    // Matching goes by identifier, so unknown stored entries are ignored and unmatched fresh
    // parameters keep their defaults.
    for (const auto& fresh : effect.parameters()) {
        if (!fresh->identifier() || !stored) continue;
        QBParameterRef match;
        for (const auto& s : *stored)
            if (s->identifier() && *s->identifier() == *fresh->identifier()) match = s;
        if (!match) continue;

        // Stored ranges and defaults override today's, within the limits the
        // effect accepts; values outside are brought inside.
        auto [lo, hi] = effect.storedRangeLimits(*fresh);
        // With limits 0 to 100, a stored range of -50 to 80, value 90 and default -10 become 0 to
        // 80, 80 and 0. std::clamp needs lo <= hi, so an override of storedRangeLimits must return
        // them in order.
        float minV = std::clamp(match->minValue(), lo, hi);
        float maxV = std::clamp(match->maxValue(), lo, hi);
        // Only a range stored the wrong way round, such as 80 to 20, gets here; it must be
        // replaced before it bounds the two clamps below.
        if (minV > maxV) {
            minV = fresh->minValue();
            maxV = fresh->maxValue();
        }
        const float value = std::clamp(match->value(), minV, maxV);
        const float def = std::clamp(match->defaultValue(), minV, maxV);
        fresh->setValue(value);
        fresh->setMinValue(minV);
        fresh->setMaxValue(maxV);
        fresh->setDefaultValue(def);

        auto freshCell = std::dynamic_pointer_cast<QBCustomCellParameter>(fresh);
        auto storedCell = std::dynamic_pointer_cast<QBCustomCellParameter>(match);
        if (freshCell && storedCell) {
            auto values = storedCell->values();
            if (effect.acceptsStoredValues(*freshCell, values)) freshCell->updateValues(values, false);
        }
    }
    // A newly decoded effect has no parent, so this disables its parameters; QBGroup::decodeInto
    // repeats the call once the effect is parented.
    effect.updateParameterState();
    return !coder.failed();
}
