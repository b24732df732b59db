/*
 * Registers the test effects and groups by class, except TestStoredShapeEffect, whose stored name
 * varies.
 */
#include "TestEffects.h"

#include "effects/model/QBEffectRegistration.h"

QB_REGISTER_EFFECT(TestAmountEffect)
QB_REGISTER_EFFECT(TestBypassRefusingEffect)
QB_REGISTER_EFFECT(TestCentreEffect)
QB_REGISTER_GROUP(TestGroup)
QB_REGISTER_GROUP(TestBypassGroup)
QB_REGISTER_GROUP(TestEmptyGroup)
