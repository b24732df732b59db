/*
 * Builds and copies slider parameters that carry a seed. Both routes let the base class fill in
 * the ordinary fields first, then set the seed, which the base class does not know about.
 */
#include "effects/grain/QBSeededParameter.h"

std::shared_ptr<QBSeededParameter> QBSeededParameter::parameterWithName(Text name, float minValue, float maxValue,
                                                                        float defaultValue, Text identifier,
                                                                        uint32_t seed) {
    auto p = std::make_shared<QBSeededParameter>();
    p->initWithName(std::move(name), minValue, maxValue, defaultValue, std::move(identifier));
    p->_seed = seed;
    return p;
}

// Makes the derived type even when called through a QBParameter pointer; otherwise the cast in
// QBGrainEffect::seed() would fail on copies.
std::shared_ptr<QBParameter> QBSeededParameter::copy() const {
    auto p = std::make_shared<QBSeededParameter>();
    copyBaseInto(*p);
    p->_seed = _seed;
    return p;
}
