/*
 * Implements number conversions, insertion-ordered dictionary storage and deep equality for
 * archive values. Numbers convert by switching on the variant index: 0 is bool, 1 integer, 2 real.
 * A dictionary keeps keys and values in parallel vectors, so an index found in one addresses the
 * other, and object equality uses that lookup to compare dictionaries regardless of entry order.
 */
#include "platform/archive/Archivable.h"

#include <cmath>
#include <limits>

namespace umbrix::archive {

bool Number::boolValue() const {
    switch (value.index()) {
        case 0: return std::get<0>(value);
        case 1: return std::get<1>(value) != 0;
        // NaN compares unequal to zero and therefore yields true.
        default: return std::get<2>(value) != 0.0;
    }
}

int64_t Number::int64Value() const {
    switch (value.index()) {
        case 0: return std::get<0>(value) ? 1 : 0;
        case 1: return std::get<1>(value);
        default: {
            const double d = std::get<2>(value);
            if (std::isnan(d)) return 0;
            // As a double the literal rounds to 2^63, one past the int64_t maximum, so >= is
            // needed to keep that value from the cast, which is undefined out of range. NaN has to
            // be caught earlier because it fails both comparisons.
            if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
            if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(d);
        }
    }
}

double Number::doubleValue() const {
    switch (value.index()) {
        case 0: return std::get<0>(value) ? 1.0 : 0.0;
        case 1: return static_cast<double>(std::get<1>(value));
        default: return std::get<2>(value);
    }
}

void Dictionary::set(const std::string& key, Object value) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            values[i] = std::move(value);
            return;
        }
    }
    keys.push_back(key);
    values.push_back(std::move(value));
}

// The result points into values, so a later set() that appends may invalidate it.
const Object* Dictionary::find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

bool operator==(const Object& a, const Object& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Object::Kind::Null: return true;
        case Object::Kind::String: return a.stringValue() == b.stringValue();
        // The stored alternative counts too: integer 1 differs from real 1.0.
        case Object::Kind::Number: return a.numberValue() == b.numberValue();
        case Object::Kind::Data: return a.dataValue() == b.dataValue();
        case Object::Kind::Array: {
            const auto& x = a.arrayValue();
            const auto& y = b.arrayValue();
            return x.isMutable == y.isMutable && x.items == y.items;
        }
        case Object::Kind::Dictionary: {
            const auto& x = a.dictionaryValue();
            const auto& y = b.dictionaryValue();
            if (x.isMutable != y.isMutable || x.size() != y.size()) return false;
            // With equal sizes a one-way check is enough while keys are unique, as set() keeps
            // them.
            for (size_t i = 0; i < x.size(); ++i) {
                const Object* other = y.find(x.keys[i]);
                if (!other || !(*other == x.values[i])) return false;
            }
            return true;
        }
        case Object::Kind::PointValue: return a.pointValue() == b.pointValue();
        case Object::Kind::Instance: return a.instanceValue() == b.instanceValue();
    }
    return false;
}

const char* kindName(Object::Kind kind) {
    switch (kind) {
        case Object::Kind::Null: return "nil";
        case Object::Kind::String: return "string";
        case Object::Kind::Number: return "number";
        case Object::Kind::Data: return "data";
        case Object::Kind::Array: return "array";
        case Object::Kind::Dictionary: return "dictionary";
        case Object::Kind::PointValue: return "point value";
        case Object::Kind::Instance: return "instance";
    }
    return "?";
}

}  // namespace umbrix::archive
