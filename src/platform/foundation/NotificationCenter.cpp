/*
 * Delivers named notifications to the handlers registered for them. A registration is an entry
 * shared by the centre's registry and its token; posting copies the matching entries under the
 * mutex, then calls them with the mutex released. The token reaches the registry through a weak
 * pointer, so it may outlive the centre.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace umbrix {

namespace {
struct Entry {
    std::string name;  // empty: every name
    const void* sender;
    NotificationCenter::Handler handler;
    // Cleared on removal, so a delivery that has already collected this entry skips it.
    std::atomic<bool> alive{true};
};
}  // namespace

struct NotificationCenter::Registry {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() {
    // Tokens that outlive the centre find it gone; make sure nothing left is
    // called again.
    std::lock_guard<std::mutex> lock(registry_->mutex);
    for (auto& e : registry_->entries) e->alive = false;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* const center = new NotificationCenter;  // lives until the process ends
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string_view name, const void* sender, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::string(name);
    entry->sender = sender;
    entry->handler = std::move(handler);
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
            // The token's own reference keeps the entry alive here, so the handler and whatever it
            // captured are not destroyed under the lock.
            v.erase(std::remove(v.begin(), v.end(), entry), v.end());
        }
    });
}

void NotificationCenter::post(const Notification& notification) const {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(registry_->mutex);
        for (const auto& e : registry_->entries) {
            if (!e->name.empty() && e->name != notification.name) continue;
            // A post with a null sender therefore reaches just the observers registered with a
            // null sender.
            if (e->sender && e->sender != notification.sender) continue;
            targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        // Checked right before the call, since an earlier handler may have removed this one.
        if (e->alive.load()) e->handler(notification);
    }
}

void NotificationCenter::post(std::string_view name, const void* sender, UserInfo userInfo) const {
    post(Notification{std::string(name), sender, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    return registry_->entries.size();
}

}  // namespace umbrix
