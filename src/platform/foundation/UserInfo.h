#pragma once
// The small typed dictionary that travels with a notification.
//
// Plain values are kept as one of the alternatives of UserInfo::Value; shared
// objects (images, layers, parameters) as UserInfo::Object, which remembers the
// object's exact type: object<T>(key) answers null unless the object was stored
// as T (or const T).
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>

#include "platform/foundation/Geometry.h"

namespace umbrix {

class UserInfo {
public:
    struct Object {
        std::shared_ptr<const void> ptr;
        std::type_index type = typeid(void);

        template <class T>
        static Object of(std::shared_ptr<T> p) {
            return Object{std::shared_ptr<const void>(std::move(p)), typeid(std::remove_cv_t<T>)};
        }
        friend bool operator==(const Object& a, const Object& b) { return a.ptr == b.ptr && a.type == b.type; }
    };

    // bool ("enabled", "useOriginalSource"), int8 ("value"), int64 / uint64
    // (QBChangedIndexKey), double, text, rectangle ("rect"), shared object.
    using Value = std::variant<bool, std::int8_t, std::int64_t, std::uint64_t, double, std::string, Rect, Object>;

    UserInfo() = default;
    UserInfo(std::initializer_list<std::pair<const std::string, Value>> entries) : values_(entries) {}

    UserInfo& set(std::string_view key, Value value) {
        values_.insert_or_assign(std::string(key), std::move(value));
        return *this;
    }
    template <class T>
    UserInfo& setObject(std::string_view key, std::shared_ptr<T> object) {
        return set(key, Object::of(std::move(object)));
    }

    bool contains(std::string_view key) const { return values_.find(key) != values_.end(); }
    const Value* find(std::string_view key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }

    // The value under `key` when it is held as exactly T.
    template <class T>
    std::optional<T> get(std::string_view key) const {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        if (const T* p = std::get_if<T>(v)) return *p;
        return std::nullopt;
    }

    // The object under `key` when it was stored as T; null otherwise.
    template <class T>
    std::shared_ptr<T> object(std::string_view key) const {
        const Value* v = find(key);
        if (!v) return nullptr;
        const Object* o = std::get_if<Object>(v);
        if (!o || o->type != std::type_index(typeid(std::remove_cv_t<T>))) return nullptr;
        return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(o->ptr));
    }

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const std::map<std::string, Value, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace umbrix
