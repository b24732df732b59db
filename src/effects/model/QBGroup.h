#pragma once
// A named, switchable, ordered list of effects: one section of the adjustment
// panel and one step of a layer's chain.
//
// Subclasses give name() and defaultEffects(), their archived class name
// (which is also the group's identifier in presets), and register themselves
// with QB_REGISTER_GROUP(ClassName). Observable properties: "enabled" and
// "expanded".
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/model/QBEffect.h"
#include "effects/model/QBGroupDelegate.h"
#include "platform/foundation/PropertyNotifier.h"

class QBGroup : public QBChild,
                public QBChildDelegate,
                public umbrix::archive::Archivable,
                public umbrix::PropertyNotifier,
                public std::enable_shared_from_this<QBGroup> {
public:
    static constexpr const char* kClassName = "QBGroup";
    static constexpr size_t kMaxStoredEffects = 64;

    QBGroup();
    ~QBGroup() override;
    QBGroup(const QBGroup&) = delete;
    QBGroup& operator=(const QBGroup&) = delete;

    // The localized section title.
    virtual std::string name() const = 0;
    virtual std::vector<QBEffectRef> defaultEffects() const { return {}; }
    std::string identifier() const { return archiveClassName(); }

    // Created on first access from defaultEffects and parented to this group.
    const std::vector<QBEffectRef>& effects();
    // The parameters of all effects in effect order; built once.
    const QBParameterList& parameters();

    bool enabled() const { return _enabled; }
    // Undoable; nothing happens when the value does not change.
    void setEnabled(bool enabled);
    bool expanded() const { return _expanded; }
    // A display flag: no undo; announces "expanded" when it changes.
    void setExpanded(bool expanded);

    // Whether a layer must run this group for an image with this camera data.
    bool needsProcessingForData(const CamData& camData);
    // What a preset stores for one of this group's parameters.
    virtual QBParameterRef presetParameterWithParameter(const QBParameterRef& parameter);
    virtual void applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter,
                                      bool prepareUndo);
    // Resets every modified parameter with undo; YES when one of them can be
    // added to a preset.
    bool resetParametersToDefault();
    bool hasTabs();
    uint64_t hash();

    // A fresh group of the same class: enabled copied, effects copied and
    // parented, expanded.
    std::shared_ptr<QBGroup> copy();

    void childDidChangeState(QBChild& child, const umbrix::UserInfo* info) override;
    void childDidToggleModifying(QBChild& child) override;

    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeInto(QBGroup& group, umbrix::archive::Decoder& coder);

protected:
    void adoptEffects(std::vector<QBEffectRef> effects);
    // Gives a custom cell stored values (null: none stored) when its effect
    // accepts them (QBEffect::acceptsStoredValues, as for documents), so a
    // texture never lands where a tone curve belongs; otherwise the cell goes
    // back to its default.
    void applyStoredCellValues(const std::shared_ptr<QBCustomCellParameter>& cell,
                               const QBCustomCellParameter::Values* values, bool prepareUndo);

private:
    QBGroupDelegate* groupDelegate() const;

    std::recursive_mutex _lock;
    std::atomic<bool> _effectsCreated{false};
    std::vector<QBEffectRef> _effects;
    std::atomic<bool> _parametersCreated{false};
    QBParameterList _parameters;
    bool _enabled = true;
    bool _expanded = true;
};

using QBGroupRef = std::shared_ptr<QBGroup>;
