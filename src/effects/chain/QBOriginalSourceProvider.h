#pragma once
// Adopted by the object that owns a chain of groups (the layer, or the
// renderer's stand-in layer) to tell the effects below it whether the chain
// starts from the original colour source or from the output of the layer
// below. Effects find it by walking their parent links upward
// (QBFindOriginalSourceProvider); the thumbnail chain, whose groups have no
// parent, reads the same answer from its processing context
// (QBPreprocessor::usesOriginalSource), which the owner keeps in step.
#include "effects/model/QBChild.h"

class QBOriginalSourceProvider {
public:
    virtual ~QBOriginalSourceProvider() = default;
    virtual bool useOriginalSource() const = 0;
};

// The first provider on the parent chain above `child` (the child's parent,
// then that parent's parent, ...); null when the chain ends without one.
inline const QBOriginalSourceProvider* QBFindOriginalSourceProvider(const QBChild& child) {
    const QBChildDelegate* d = child.parent();
    // Parent chains are a handful of links deep; the bound only guards a cycle.
    for (int depth = 0; d && depth < 64; ++depth) {
        if (auto p = dynamic_cast<const QBOriginalSourceProvider*>(d)) return p;
        auto c = dynamic_cast<const QBChild*>(d);
        if (!c) return nullptr;
        d = c->parent();
    }
    return nullptr;
}
