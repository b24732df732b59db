/*
 * Calls observers before and after a property changes, with the key and the phase. Registrations
 * live in a registry that belongs to one object; tokens hold it weakly and mark their entry dead
 * before taking it out. willChange and didChange both go through notify, which collects the
 * matching entries under the mutex and calls them after releasing it.
 */
#include "platform/foundation/PropertyNotifier.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace umbrix {

namespace {
struct Entry {
    std::string key;  // empty: every key
    PropertyNotifier::Observer observer;
    std::atomic<bool> alive{true};
};
}  // namespace

struct PropertyNotifier::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

PropertyNotifier::PropertyNotifier() : registry_(std::make_shared<Registry>()) {}

// The copy starts with an empty registry of its own. A move also lands here, because declaring the
// copy operations suppresses the implicit move.
PropertyNotifier::PropertyNotifier(const PropertyNotifier&) : registry_(std::make_shared<Registry>()) {}

PropertyNotifier& PropertyNotifier::operator=(const PropertyNotifier&) {
    return *this;  // observers belong to the object, not to its value
}

PropertyNotifier::~PropertyNotifier() {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    for (auto& e : registry_->entries) e->alive = false;
}

ObserverToken PropertyNotifier::observe(std::string_view key, Observer observer) const {
    auto entry = std::make_shared<Entry>();
    entry->key = std::string(key);
    entry->observer = std::move(observer);
    {
        std::lock_guard<std::mutex> lock(registry_->mutex);
        registry_->entries.push_back(entry);
    }
    std::weak_ptr<Registry> weak = registry_;
    return ObserverToken([weak, entry] {
        entry->alive = false;
        if (auto registry = weak.lock()) {
            std::lock_guard<std::mutex> lock(registry->mutex);
            auto& v = registry->entries;
            v.erase(std::remove(v.begin(), v.end(), entry), v.end());
        }
    });
}

std::size_t PropertyNotifier::observerCount() const {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    return registry_->entries.size();
}

void PropertyNotifier::notify(std::string_view key, Phase phase) const {
    // Will and Did each take their own snapshot, so an observer registered between them gets Did
    // without having had Will.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(registry_->mutex);
        for (const auto& e : registry_->entries)
            if (e->key.empty() || e->key == key) targets.push_back(e);
    }
    for (const auto& e : targets)
        if (e->alive.load()) e->observer(key, phase);
}

void PropertyNotifier::willChange(std::string_view key) const { notify(key, Phase::Will); }

void PropertyNotifier::didChange(std::string_view key) const { notify(key, Phase::Did); }

}  // namespace umbrix
