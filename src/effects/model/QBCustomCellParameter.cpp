/*
 * Keeps a list of values for a custom cell, together with the cell's class name and a default list
 * to compare with and reset to. Edits go through updateValues, which replaces the list under the
 * lock, records undo on request, refreshes the modified flag and then notifies. A virtual
 * parameter ignores edits and writes nothing to an archive.
 */
#include "effects/model/QBCustomCellParameter.h"

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/foundation/UndoContext.h"

using umbrix::archive::Object;

std::shared_ptr<QBCustomCellParameter> QBCustomCellParameter::parameterWithCellClass(std::string cellClass,
                                                                                     Values values,
                                                                                     Text identifier) {
    auto p = std::make_shared<QBCustomCellParameter>();
    p->initWithName(std::nullopt, 0, 0, 0, std::move(identifier));
    p->_cellClass = std::move(cellClass);
    // The defaults get their own copy of the items, and it must be taken before values is moved
    // from. Null values give an empty default list while _values stays null.
    p->_defaultValues = std::make_shared<const QBValueList>(values ? qbvalues::copyList(*values) : QBValueList());
    p->_values = std::move(values);
    return p;
}

QBCustomCellParameter::Values QBCustomCellParameter::values() const {
    std::lock_guard lock(_lock);
    return _values;
}

void QBCustomCellParameter::updateValues(const Values& values, bool prepareUndo) {
    if (_virtual) return;
    {
        std::lock_guard lock(_lock);
        if (prepareUndo) {
            std::weak_ptr<QBParameter> weak = weak_from_this();
            Values old = _values;
            // The weak pointer keeps the undo entry from prolonging the parameter's life. Undoing
            // passes true again, which registers the reverse step and so makes redo work.
            umbrix::registerUndo([weak, old] {
                if (auto self = std::static_pointer_cast<QBCustomCellParameter>(weak.lock()))
                    self->updateValues(old, true);
            });
        }
        _values = values;  // the list is copied, its items are shared
        // A null list counts as modified, even against empty defaults.
        setStoredModified(!(_values && qbvalues::listsEqual(*_values, *_defaultValues)));
    }
    // The lock is released by now, so an observer can call values() from the notification.
    willChange("value");
    didChange("value");
}

bool QBCustomCellParameter::isModified() const { return storedModified(); }

void QBCustomCellParameter::reset() { updateValues(Values(*_defaultValues), true); }
void QBCustomCellParameter::resetNoUndo() { updateValues(Values(*_defaultValues), false); }

// XOR ignores the order of the items, so lists with equal hashes can still differ.
uint64_t QBCustomCellParameter::hash() const {
    uint64_t h = QBParameter::hash();
    std::lock_guard lock(_lock);
    if (_values)
        for (const Object& item : *_values) h ^= qbvalues::itemHash(item);
    return h;
}

std::shared_ptr<QBParameter> QBCustomCellParameter::copy() const {
    auto p = std::make_shared<QBCustomCellParameter>();
    copyBaseInto(*p);
    std::lock_guard lock(_lock);
    if (_values) p->_values = qbvalues::copyList(*_values);
    // The default list is const and can be shared; the current items are copied above.
    p->_defaultValues = _defaultValues;
    p->_cellClass = _cellClass;
    return p;
}

void QBCustomCellParameter::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    if (_virtual) return;  // preset strips store nothing at all
    QBParameter::encodeWithCoder(coder);
    Values values = this->values();
    // Null is written out explicitly, so the key is present either way.
    if (values)
        coder.encodeArray(*values, "_values");
    else
        coder.encodeObject(Object(), "_values");
    coder.encodeArray(*_defaultValues, "_defaultValues");
    if (_cellClass)
        coder.encodeString(*_cellClass, "_cellClass");
    else
        coder.encodeObject(Object(), "_cellClass");
}

bool QBCustomCellParameter::decodeCustomCell(QBCustomCellParameter& p, umbrix::archive::Decoder& coder) {
    if (!decodeBase(p, coder)) return false;
    p._values = coder.decodeArray("_values");
    // An archive without defaults leaves the existing list in place. The final failed() check
    // covers all three reads.
    if (auto d = coder.decodeArray("_defaultValues")) p._defaultValues = std::make_shared<const QBValueList>(*d);
    p._cellClass = coder.decodeString("_cellClass");
    return !coder.failed();
}

static umbrix::archive::ClassRegistrar registrar(
    QBCustomCellParameter::kClassName, {QBCustomCellParameter::kClassName, QBParameter::kClassName, "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBCustomCellParameter>();
        if (!QBCustomCellParameter::decodeCustomCell(*p, coder)) return nullptr;
        return p;
    });
