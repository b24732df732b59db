#pragma once
// Objects that can be written to and read from keyed archives.
//
// Archivable is the base of every model class that archives itself (crop
// description, tone curve, parameters, effects, groups, layers, ...). A class
//   * returns its archived class name from archiveClassName() (the name written
//     to "$classname", which is part of the file format),
//   * writes its keys in encodeWithCoder(), and
//   * registers its name, its "$classes" chain and a factory that reads it back
//     (see ClassRegistry.h).
//
// Object is the value handed to and returned by the coder for "object" keys and
// for elements of arrays and dictionaries: nil, a string, a number, a data blob,
// an array, a dictionary with string keys, a point held by a value object, or an
// instance of an Archivable class.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace umbrix::archive {

class Encoder;
class Object;

class Archivable {
public:
    virtual ~Archivable() = default;
    // The "$classname" this object is written under.
    virtual std::string archiveClassName() const = 0;
    virtual void encodeWithCoder(Encoder& coder) const = 0;
};

using Data = std::vector<uint8_t>;

// A number object (stored as a plain integer, real or boolean primitive).
struct Number {
    std::variant<bool, int64_t, double> value = int64_t(0);

    Number() = default;
    Number(bool b) : value(b) {}                                     // NOLINT
    Number(int v) : value(int64_t(v)) {}                             // NOLINT
    Number(int64_t v) : value(v) {}                                  // NOLINT
    Number(uint32_t v) : value(int64_t(v)) {}                        // NOLINT
    Number(double v) : value(v) {}                                   // NOLINT
    Number(float v) : value(double(v)) {}                            // NOLINT

    bool isBool() const { return value.index() == 0; }
    bool isInteger() const { return value.index() == 1; }
    bool isReal() const { return value.index() == 2; }
    // Conversions in the way the platform's number object converts.
    bool boolValue() const;
    int64_t int64Value() const;  // reals truncate toward zero, saturating
    double doubleValue() const;

    friend bool operator==(const Number&, const Number&) = default;
};

// Dictionary with string keys. The writer sorts the entries by key (byte order)
// so equal dictionaries archive to equal bytes; readers keep the stored order.
struct Dictionary {
    std::vector<std::string> keys;
    std::vector<Object> values;  // same length as keys
    bool isMutable = false;      // NSMutableDictionary instead of NSDictionary

    // Replaces the value of an existing key or appends a new entry.
    void set(const std::string& key, Object value);
    // nullptr when the key is absent.
    const Object* find(const std::string& key) const;
    size_t size() const { return keys.size(); }
};

struct Array {
    std::vector<Object> items;
    bool isMutable = false;  // NSMutableArray instead of NSArray
};

class Object {
public:
    enum class Kind { Null, String, Number, Data, Array, Dictionary, PointValue, Instance };

    Object() = default;
    Object(std::nullptr_t) {}                                              // NOLINT
    static Object string(std::string s) { return Object(Storage(std::in_place_index<1>, std::move(s))); }
    static Object number(Number n) { return Object(Storage(std::in_place_index<2>, n)); }
    static Object data(umbrix::archive::Data d) { return Object(Storage(std::in_place_index<3>, std::move(d))); }
    static Object array(std::vector<Object> items, bool isMutable = false) {
        return Object(Storage(std::in_place_index<4>, umbrix::archive::Array{std::move(items), isMutable}));
    }
    static Object dictionary(umbrix::archive::Dictionary d) {
        return Object(Storage(std::in_place_index<5>, std::move(d)));
    }
    static Object pointValue(umbrix::Point p) { return Object(Storage(std::in_place_index<6>, p)); }
    static Object instance(std::shared_ptr<Archivable> obj) {
        if (!obj) return Object();
        return Object(Storage(std::in_place_index<7>, std::move(obj)));
    }
    // Any shared pointer to an Archivable subclass converts implicitly (nullptr -> nil).
    template <class T, class = std::enable_if_t<std::is_base_of_v<Archivable, T>>>
    Object(std::shared_ptr<T> obj)  // NOLINT
        : Object(instance(std::const_pointer_cast<Archivable>(std::shared_ptr<const Archivable>(std::move(obj))))) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isData() const { return kind() == Kind::Data; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isPointValue() const { return kind() == Kind::PointValue; }
    bool isInstance() const { return kind() == Kind::Instance; }

    // Accessors; calling one of the wrong kind is a programming error (asserts).
    const std::string& stringValue() const { return std::get<1>(v_); }
    const Number& numberValue() const { return std::get<2>(v_); }
    const umbrix::archive::Data& dataValue() const { return std::get<3>(v_); }
    const umbrix::archive::Array& arrayValue() const { return std::get<4>(v_); }
    const umbrix::archive::Dictionary& dictionaryValue() const { return std::get<5>(v_); }
    umbrix::Point pointValue() const { return std::get<6>(v_); }
    const std::shared_ptr<Archivable>& instanceValue() const { return std::get<7>(v_); }

    // The instance as T, or nullptr when this is not an instance of T.
    template <class T>
    std::shared_ptr<T> as() const {
        if (!isInstance()) return nullptr;
        return std::dynamic_pointer_cast<T>(instanceValue());
    }

    // Structural equality; instances compare by identity.
    friend bool operator==(const Object& a, const Object& b);

private:
    using Storage = std::variant<std::monostate, std::string, Number, umbrix::archive::Data, umbrix::archive::Array,
                                 umbrix::archive::Dictionary, umbrix::Point, std::shared_ptr<Archivable>>;
    explicit Object(Storage s) : v_(std::move(s)) {}
    Storage v_;
};

const char* kindName(Object::Kind kind);

}  // namespace umbrix::archive
