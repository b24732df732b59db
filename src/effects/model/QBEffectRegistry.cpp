/*
 * Maps archived names to factories in two tables behind one mutex, and creates an object by
 * copying its factory out under the lock and running it after release.
 */
#include "effects/model/QBEffectRegistry.h"

#include "effects/model/QBEffect.h"
#include "effects/model/QBGroup.h"

// Built on first call, so static registrations in other source files can use it whatever order
// they are initialised in.
QBEffectRegistry& QBEffectRegistry::shared() {
    // Never destroyed: a render still running on a worker thread while the
    // process exits may look up a group after static destructors have begun.
    static QBEffectRegistry* registry = new QBEffectRegistry;
    return *registry;
}

void QBEffectRegistry::addEffect(const std::string& name, EffectFactory factory) {
    std::lock_guard lock(_lock);
    // A second registration under the same name replaces the first.
    _effects[name] = std::move(factory);
}

void QBEffectRegistry::addGroup(const std::string& name, GroupFactory factory) {
    std::lock_guard lock(_lock);
    _groups[name] = std::move(factory);
}

std::shared_ptr<QBEffect> QBEffectRegistry::makeEffect(const std::string& name) const {
    EffectFactory f;
    {
        std::lock_guard lock(_lock);
        auto it = _effects.find(name);
        if (it == _effects.end()) return nullptr;
        f = it->second;
    }
    // Runs unlocked: the mutex is not recursive, so a constructor that asked the registry for
    // another class would otherwise deadlock.
    return f();
}

std::shared_ptr<QBGroup> QBEffectRegistry::makeGroup(const std::string& name) const {
    GroupFactory f;
    {
        std::lock_guard lock(_lock);
        auto it = _groups.find(name);
        if (it == _groups.end()) return nullptr;
        f = it->second;
    }
    return f();
}

std::vector<std::string> QBEffectRegistry::effectNames() const {
    std::lock_guard lock(_lock);
    std::vector<std::string> names;
    // The map keeps its keys sorted, so the names come out in sorted order.
    for (const auto& [n, f] : _effects) names.push_back(n);
    return names;
}

std::vector<std::string> QBEffectRegistry::groupNames() const {
    std::lock_guard lock(_lock);
    std::vector<std::string> names;
    for (const auto& [n, f] : _groups) names.push_back(n);
    return names;
}
