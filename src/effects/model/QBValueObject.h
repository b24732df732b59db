#pragma once
// Values held by custom-cell parameters (a tone curve, a texture, a frame) are
// archivable objects that can also be copied, compared and hashed. Numbers in
// a value list are plain archive numbers.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/archive/Archivable.h"

class QBValueObject : public umbrix::archive::Archivable {
public:
    virtual std::shared_ptr<QBValueObject> copyValue() const = 0;
    virtual bool isEqualToValue(const QBValueObject& other) const = 0;
    virtual uint64_t valueHash() const = 0;
};

// The value list of a custom-cell parameter; "absent" (no list at all) is
// distinct from an empty list.
using QBValueList = std::vector<umbrix::archive::Object>;

namespace qbvalues {
// Item-by-item equality: numbers by value, value objects by isEqualToValue.
bool itemsEqual(const umbrix::archive::Object& a, const umbrix::archive::Object& b);
bool listsEqual(const QBValueList& a, const QBValueList& b);
// Item-by-item copy: value objects are copied, everything else is a value already.
umbrix::archive::Object copyItem(const umbrix::archive::Object& item);
QBValueList copyList(const QBValueList& list);
uint64_t itemHash(const umbrix::archive::Object& item);
}  // namespace qbvalues
