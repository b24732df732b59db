/*
 * Builds dividers and tab headers as parameters without a range, and adds the tab flag to the base
 * class's copying and archiving. copySeparatorInto and decodeSeparator work on an object made by
 * the caller, so a subclass can reuse them on its own type.
 */
#include "effects/model/QBSepparatorParameter.h"

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"

std::shared_ptr<QBSepparatorParameter> QBSepparatorParameter::parameterWithName(Text name, bool isTab) {
    auto p = std::make_shared<QBSepparatorParameter>();
    p->initWithName(std::move(name), 0, 0, 0, std::string());
    p->_representsTab = isTab;
    return p;
}

void QBSepparatorParameter::copySeparatorInto(QBSepparatorParameter& target) const {
    copyBaseInto(target);
    target._representsTab = _representsTab;
}

std::shared_ptr<QBParameter> QBSepparatorParameter::copy() const {
    // Makes the exact class, so a subclass has to override copy or its copies would lose their
    // type and extra fields.
    auto p = std::make_shared<QBSepparatorParameter>();
    copySeparatorInto(*p);
    return p;
}

void QBSepparatorParameter::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    QBParameter::encodeWithCoder(coder);
    coder.encodeBool(_representsTab, "_representsTab");
}

bool QBSepparatorParameter::decodeSeparator(QBSepparatorParameter& p, umbrix::archive::Decoder& coder) {
    if (!decodeBase(p, coder)) return false;
    // Archives without this key read as a plain divider, not a tab.
    p._representsTab = coder.decodeBool("_representsTab").value_or(false);
    return !coder.failed();
}

// The factory returns null when any of the keys could not be decoded, so no half-read separator
// gets out.
static umbrix::archive::ClassRegistrar registrar(
    QBSepparatorParameter::kClassName, {QBSepparatorParameter::kClassName, QBParameter::kClassName, "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBSepparatorParameter>();
        if (!QBSepparatorParameter::decodeSeparator(*p, coder)) return nullptr;
        return p;
    });
