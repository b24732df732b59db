#pragma once
// Announcing changes of named properties to observers, synchronously on the
// thread that changes them (the subset of key-value observing the models use:
// a parameter's "value" and "modifying", a layer's "blendMode",
// "useOriginalSource" and "mask", a colour-filter preset's "selected").
//
// A class that owns observable properties derives from PropertyNotifier and
// brackets each change with willChange(key) / didChange(key), or uses
// `ChangeScope`. Observers are called in registration order; an observer
// removed during a delivery is not called any more. Copying an object does not
// copy its observers.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ObserverToken.h"

namespace umbrix {

class PropertyNotifier {
public:
    enum class Phase { Will, Did };
    using Observer = std::function<void(std::string_view key, Phase phase)>;

    PropertyNotifier();
    PropertyNotifier(const PropertyNotifier&);
    PropertyNotifier& operator=(const PropertyNotifier&);
    ~PropertyNotifier();

    // Observes `key` (empty: every key).
    [[nodiscard]] ObserverToken observe(std::string_view key, Observer observer) const;

    // Number of registered observers (for tests).
    std::size_t observerCount() const;

    void willChange(std::string_view key) const;
    void didChange(std::string_view key) const;

    // willChange on construction, didChange on destruction.
    class ChangeScope {
    public:
        ChangeScope(const PropertyNotifier& owner, std::string_view key) : owner_(owner), key_(key) {
            owner_.willChange(key_);
        }
        ~ChangeScope() { owner_.didChange(key_); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        const PropertyNotifier& owner_;
        std::string key_;
    };

    struct Registry;

private:
    void notify(std::string_view key, Phase phase) const;
    std::shared_ptr<Registry> registry_;
};

}  // namespace umbrix
