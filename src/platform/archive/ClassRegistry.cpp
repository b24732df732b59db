/*
 * Keeps one process-wide map from archived class name to its chain and factory, with every access
 * to it under a mutex.
 */
#include "platform/archive/ClassRegistry.h"

#include <map>
#include <mutex>

namespace umbrix::archive {

struct ClassRegistry::Impl {
    mutable std::mutex mutex;
    std::map<std::string, ClassInfo> classes;
};

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::Impl& ClassRegistry::impl() const {
    // Created on first use, so registrations made from static initialisers in other source files
    // find it ready.
    static Impl impl;
    return impl;
}

void ClassRegistry::registerClass(const std::string& name, std::vector<std::string> chain, ClassFactory factory) {
    // The first test also covers an empty chain, so back() has an element to look at. Name A with
    // chain {B} becomes A, B, NSObject.
    if (chain.empty() || chain.front() != name) chain.insert(chain.begin(), name);
    if (chain.back() != "NSObject") chain.push_back("NSObject");
    std::lock_guard<std::mutex> lock(impl().mutex);
    impl().classes[name] = ClassInfo{name, std::move(chain), std::move(factory)};
}

std::optional<ClassInfo> ClassRegistry::find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl().mutex);
    auto it = impl().classes.find(name);
    if (it == impl().classes.end()) return std::nullopt;
    // A copy, so it stays valid if the name is registered again.
    return it->second;
}

bool ClassRegistry::contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl().mutex);
    return impl().classes.count(name) != 0;
}

std::vector<std::string> ClassRegistry::registeredNames() const {
    std::lock_guard<std::mutex> lock(impl().mutex);
    std::vector<std::string> names;
    for (const auto& [name, info] : impl().classes) names.push_back(name);
    return names;
}

}  // namespace umbrix::archive
