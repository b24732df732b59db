#pragma once
// The base of effects, groups and layers: an object with a weak link to the
// object that owns it. Ownership runs downward (layer -> groups -> effects ->
// parameters); changes travel upward through the parent links.
#include "platform/foundation/UserInfo.h"

class QBChild;

// Adopted by groups, layers and the layer controller.
class QBChildDelegate {
public:
    virtual ~QBChildDelegate() = default;
    // The child's rendering result changed.
    virtual void childDidChangeState(QBChild& child, const umbrix::UserInfo* info) = 0;
    // The child's modifying state (a slider of it is being dragged) changed.
    virtual void childDidToggleModifying(QBChild& child) = 0;
};

class QBChild {
public:
    virtual ~QBChild() = default;

    // Not owned; set by the owner, cleared by the owner before it goes away.
    QBChildDelegate* parent() const { return _parent; }
    void setParent(QBChildDelegate* parent) { _parent = parent; }

private:
    QBChildDelegate* _parent = nullptr;
};
