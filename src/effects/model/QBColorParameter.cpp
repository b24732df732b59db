/*
 * Builds, copies and decodes a slider parameter with a displayed colour, which is guarded by its
 * own mutex because readers and writers may be on different threads.
 */
#include "effects/model/QBColorParameter.h"

#include "platform/archive/ClassRegistry.h"

std::shared_ptr<QBColorParameter> QBColorParameter::parameterWithName(Text name, float minValue, float maxValue,
                                                                      float defaultValue, Text identifier,
                                                                      std::vector<QBColor> gradientColors) {
    auto p = std::make_shared<QBColorParameter>();
    p->initWithName(std::move(name), minValue, maxValue, defaultValue, std::move(identifier));
    // An empty list skips the call, leaving the gradient as initWithName left it.
    if (!gradientColors.empty()) p->setGradientColors(std::move(gradientColors));
    return p;
}

std::optional<QBColor> QBColorParameter::representedColor() const {
    std::lock_guard lock(_colorLock);
    return _representedColor;
}

void QBColorParameter::setRepresentedColor(std::optional<QBColor> color) {
    willChange("representedColor");
    {
        // The inner block ends the lock before didChange: an observer that calls
        // representedColor() from the notification would otherwise block on the same non-recursive
        // mutex.
        std::lock_guard lock(_colorLock);
        _representedColor = color;
    }
    didChange("representedColor");
}

// The copy starts with no represented colour; only base fields are carried over.
std::shared_ptr<QBParameter> QBColorParameter::copy() const {
    auto p = std::make_shared<QBColorParameter>();
    copyBaseInto(*p);
    return p;
}

static umbrix::archive::ClassRegistrar registrar(
    QBColorParameter::kClassName, {QBColorParameter::kClassName, QBParameter::kClassName, "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBColorParameter>();
        if (!QBParameter::decodeBase(*p, coder)) return nullptr;
        return p;
    });
