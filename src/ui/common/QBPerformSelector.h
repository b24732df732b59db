#pragma once
// How controls send their target/action messages: typed member calls.
//
// `QBPerformSelector(target, action, object)` calls `(target->*action)(object)`,
// or `(target->*action)()` for an action without argument. With no target or
// no action nothing happens (the call is never made on a null pointer).
//
// `QBTargetAction` keeps a target and an action for later: a control stores
// one and performs it with itself as the object. A QObject target is watched:
// once it is destroyed the action does nothing.
#include <QObject>
#include <QPointer>
#include <functional>
#include <type_traits>

template <class Target, class Arg, class Object>
void QBPerformSelector(Target* target, void (Target::*action)(Arg*), Object* object) {
    if (!target || !action) return;
    (target->*action)(object);
}

template <class Target, class Object = std::nullptr_t>
void QBPerformSelector(Target* target, void (Target::*action)(), Object* = nullptr) {
    if (!target || !action) return;
    (target->*action)();
}

class QBTargetAction {
public:
    QBTargetAction() = default;

    template <class Target, class Arg>
    QBTargetAction(Target* target, void (Target::*action)(Arg*)) {
        if (!target || !action) return;
        bind(target, [target, action](QObject* object) { (target->*action)(qobject_cast<Arg*>(object)); });
    }
    template <class Target>
    QBTargetAction(Target* target, void (Target::*action)()) {
        if (!target || !action) return;
        bind(target, [target, action](QObject*) { (target->*action)(); });
    }

    bool isSet() const { return static_cast<bool>(call_) && (!watches_ || watched_); }
    explicit operator bool() const { return isSet(); }

    // Calls the action with `object` (null: the action gets null).
    void perform(QObject* object) const {
        if (!isSet()) return;
        call_(object);
    }

private:
    template <class Target>
    void bind(Target* target, std::function<void(QObject*)> call) {
        if constexpr (std::is_base_of_v<QObject, Target>) {
            watched_ = target;
            watches_ = true;
        }
        call_ = std::move(call);
    }

    std::function<void(QObject*)> call_;
    QPointer<QObject> watched_;
    bool watches_ = false;
};
