#include "effects/model/QBValueObject.h"

#include <bit>
#include <functional>

#include "effects/model/QBStringHash.h"

using umbrix::archive::Object;

namespace qbvalues {

bool itemsEqual(const Object& a, const Object& b) {
    if (a.isInstance() && b.isInstance()) {
        // The same object is equal to itself, whatever its own comparison says
        // (two empty textures never compare equal, yet a cell reset to its
        // default texture holds that very texture and is not modified).
        if (a.instanceValue() == b.instanceValue()) return true;
        auto va = a.as<QBValueObject>();
        auto vb = b.as<QBValueObject>();
        if (va && vb) return va->isEqualToValue(*vb);
        return a.instanceValue() == b.instanceValue();
    }
    if (a.isNumber() && b.isNumber()) return a.numberValue().doubleValue() == b.numberValue().doubleValue();
    return a == b;
}

bool listsEqual(const QBValueList& a, const QBValueList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!itemsEqual(a[i], b[i])) return false;
    return true;
}

Object copyItem(const Object& item) {
    if (auto v = item.as<QBValueObject>()) return Object(v->copyValue());
    return item;
}

QBValueList copyList(const QBValueList& list) {
    QBValueList out;
    out.reserve(list.size());
    for (const Object& o : list) out.push_back(copyItem(o));
    return out;
}

uint64_t itemHash(const Object& item) {
    if (auto v = item.as<QBValueObject>()) return v->valueHash();
    if (item.isNumber()) return std::bit_cast<uint64_t>(item.numberValue().doubleValue());
    if (item.isString()) return qbStringHash(item.stringValue());
    return 0;
}

}  // namespace qbvalues
