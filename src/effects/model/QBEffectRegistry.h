#pragma once
// Effect and group classes by archived name: the factory that groups use to
// create effects by name, that copies use to make a fresh object of the same
// class, and that the archive reader uses (only registered names are ever
// instantiated).
//
// Classes register with QB_REGISTER_EFFECT / QB_REGISTER_GROUP from
// QBEffectRegistration.h.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedUnarchiver.h"

class QBEffect;
class QBGroup;

class QBEffectRegistry {
public:
    using EffectFactory = std::function<std::shared_ptr<QBEffect>()>;
    using GroupFactory = std::function<std::shared_ptr<QBGroup>()>;

    static QBEffectRegistry& shared();

    void addEffect(const std::string& name, EffectFactory factory);
    void addGroup(const std::string& name, GroupFactory factory);
    // A fresh object of the named class; null for an unknown name.
    std::shared_ptr<QBEffect> makeEffect(const std::string& name) const;
    std::shared_ptr<QBGroup> makeGroup(const std::string& name) const;
    std::vector<std::string> effectNames() const;
    std::vector<std::string> groupNames() const;

private:
    mutable std::mutex _lock;
    std::map<std::string, EffectFactory> _effects;
    std::map<std::string, GroupFactory> _groups;
};

