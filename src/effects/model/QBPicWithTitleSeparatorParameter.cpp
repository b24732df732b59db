/*
 * Creates, copies and archives a section title that carries an image name. Each step lets
 * QBSepparatorParameter handle its part first and then adds the one string, so the archive holds
 * the keys of all three class levels.
 */
#include "effects/model/QBPicWithTitleSeparatorParameter.h"

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"

std::shared_ptr<QBPicWithTitleSeparatorParameter> QBPicWithTitleSeparatorParameter::parameterWithName(
    Text name, std::string pictogramImageName) {
    auto p = std::make_shared<QBPicWithTitleSeparatorParameter>();
    // The identifier is empty, not absent, and the range is 0..0, so the parameter carries no
    // adjustable value.
    p->initWithName(std::move(name), 0, 0, 0, std::string());
    p->_pictogramImageName = std::move(pictogramImageName);
    return p;
}

std::shared_ptr<QBParameter> QBPicWithTitleSeparatorParameter::copy() const {
    auto p = std::make_shared<QBPicWithTitleSeparatorParameter>();
    // Brings over the base fields and the tab flag; the image name must be added here because the
    // separator's helper does not know it.
    copySeparatorInto(*p);
    p->_pictogramImageName = _pictogramImageName;
    return p;
}

void QBPicWithTitleSeparatorParameter::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    QBSepparatorParameter::encodeWithCoder(coder);
    coder.encodeString(_pictogramImageName, "_pictogramImageName");
}

bool QBPicWithTitleSeparatorParameter::decodePic(QBPicWithTitleSeparatorParameter& p,
                                                 umbrix::archive::Decoder& coder) {
    // Stops before reading the image name if the inherited part failed. A missing name is no
    // failure in itself and becomes an empty string.
    if (!decodeSeparator(p, coder)) return false;
    p._pictogramImageName = coder.decodeString("_pictogramImageName").value_or(std::string());
    return !coder.failed();
}

// The names run from the class itself up to its root, so the chain must follow the inheritance.
static umbrix::archive::ClassRegistrar registrar(
    QBPicWithTitleSeparatorParameter::kClassName,
    {QBPicWithTitleSeparatorParameter::kClassName, QBSepparatorParameter::kClassName, QBParameter::kClassName,
     "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBPicWithTitleSeparatorParameter>();
        if (!QBPicWithTitleSeparatorParameter::decodePic(*p, coder)) return nullptr;
        return p;
    });
