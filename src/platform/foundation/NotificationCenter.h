#pragma once
// Notifications by name.
//
// Observers register for a name (empty: every name) and a sender (null: any
// sender). `post` delivers synchronously on the posting thread, to the
// observers in the order they registered. Observers added during a delivery
// are not called by it; observers removed during it (their token destroyed or
// reset, by themselves or by an earlier observer) are not called any more.
//
// Senders are identities: the address of the posting object.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/UserInfo.h"

namespace umbrix {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    UserInfo userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] ObserverToken addObserver(std::string_view name, const void* sender, Handler handler);

    void post(const Notification& notification) const;
    void post(std::string_view name, const void* sender = nullptr, UserInfo userInfo = {}) const;

    // Number of registered observers (for tests).
    std::size_t observerCount() const;

    struct Registry;

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace umbrix
