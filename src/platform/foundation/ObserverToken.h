#pragma once
// The handle of one observation (a notification observer or a property
// observer). Destroying or resetting it removes the observation; after that
// the observer is never called again, even when the removal happens while a
// notification is being delivered on the same thread. Removal from another
// thread does not wait for a call already in progress there.
#include <functional>
#include <utility>

namespace umbrix {

class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~ObserverToken() { reset(); }

    ObserverToken(ObserverToken&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Removes the observation now (no effect when already removed).
    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

}  // namespace umbrix
