#pragma once
// Adopted by the layer, the parent of every group.
#include <cstddef>

#include "effects/model/QBChild.h"

class QBGroup;
class QBEffect;

class QBGroupDelegate : public QBChildDelegate {
public:
    // After the group's switch changed.
    virtual void groupDidToggleEnabled(QBGroup& group, bool enabled) = 0;
    // An effect of the group reported a change of its rendering result.
    virtual void groupDidChangeEffectAtIndex(QBGroup& group, std::size_t index) = 0;
    // An effect's modifying state changed.
    virtual void groupEffectDidChangeModifyingState(QBGroup& group, QBEffect& effect) = 0;
};
