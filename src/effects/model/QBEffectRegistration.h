#pragma once
// Registration of an effect or group class under its archived name, for the
// factory by name and for the archive reader.
//
// In an effect's .cpp:   QB_REGISTER_EFFECT(QBGlowEffect)
// In a group's .cpp:     QB_REGISTER_GROUP(QBGlowGroup)
// The class needs a public default constructor and `static constexpr const
// char* kClassName`. The effects library is linked whole, so these static
// registrations are always present.
#include <memory>

#include "effects/model/QBEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBGroup.h"

template <class E>
struct QBEffectRegistration {
    QBEffectRegistration() {
        QBEffectRegistry::shared().addEffect(E::kClassName, [] { return std::make_shared<E>(); });
        umbrix::archive::registerClass(
            E::kClassName, {E::kClassName, "QBEffect", "QBChild", "NSObject"},
            [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
                auto e = std::make_shared<E>();
                if (!QBEffect::decodeInto(*e, coder)) return nullptr;
                return e;
            });
    }
};

template <class G>
struct QBGroupRegistration {
    QBGroupRegistration() {
        QBEffectRegistry::shared().addGroup(G::kClassName, [] { return std::make_shared<G>(); });
        umbrix::archive::registerClass(
            G::kClassName, {G::kClassName, "QBGroup", "QBChild", "NSObject"},
            [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
                auto g = std::make_shared<G>();
                if (!QBGroup::decodeInto(*g, coder)) return nullptr;
                return g;
            });
    }
};

#define QB_REGISTER_EFFECT(E) static QBEffectRegistration<E> E##_registration_;
#define QB_REGISTER_GROUP(G) static QBGroupRegistration<G> G##_registration_;
