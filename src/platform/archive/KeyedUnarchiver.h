#pragma once
// Reader of keyed archives (the layout is described in KeyedArchiver.h).
//
// Archives come from files the user opens, so the reader treats them as
// hostile input:
//   * only classes registered in ClassRegistry are instantiated, chosen by
//     "$classname"; any other name fails the decode;
//   * every UID is bounds-checked and must point at the right kind of entry;
//   * an object that (indirectly) contains itself fails the decode, and so
//     does nesting deeper than Limits::maxDepth;
//   * input size, number of objects, array/dictionary counts and data sizes
//     are capped (Limits);
//   * the type of every key is checked; a scalar key reads whether it was
//     written inline or as a referenced number object;
//   * reals must be finite (and within float range for decodeFloat);
//   * any failure anywhere makes the whole decode return an error; no partly
//     decoded object escapes.
// An object referenced several times decodes once and is shared.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/archive/Archivable.h"
#include "platform/archive/ArchiveResult.h"

namespace umbrix::archive {

class KeyedUnarchiver;

struct Limits {
    size_t maxBytes = size_t(1) << 31;        // size of the archive
    size_t maxObjects = size_t(1) << 22;      // entries of "$objects"
    size_t maxCount = size_t(1) << 22;        // elements of one array or dictionary
    size_t maxDataBytes = size_t(1) << 31;    // bytes of one data object
    int maxDepth = 64;                        // nesting of objects below the root
    // Data objects of this size or more are read where they lie in the
    // archive's bytes instead of being copied by the property list parser.
    size_t referencedDataBytes = size_t(1) << 16;
};

// Handed to the class factories of ClassRegistry. Valid only during that call.
//
// Every decodeXxx returns nullopt (or nullptr) when the key is absent or nil,
// and also when the value is unacceptable, in which case the decoder is marked
// failed and the whole decode returns an error whatever the factory returns.
class Decoder {
public:
    bool containsValueForKey(std::string_view key) const;

    // Any object; a Null object when absent or nil.
    Object decodeObject(std::string_view key);
    // The next unkeyed object ("$0", "$1", ...).
    Object decodeObject();
    // An instance of T (or a subclass); nullptr when absent or nil; fails on any other kind.
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(std::string_view key) {
        Object o = decodeObject(key);
        if (o.isNull()) return nullptr;
        auto typed = o.as<T>();
        if (!typed) failWrongType(key, "an object of the expected class");
        return typed;
    }
    std::optional<std::string> decodeString(std::string_view key);  // also NSMutableString
    std::optional<Data> decodeData(std::string_view key);           // also NSMutableData
    // The same bytes without a copy where possible (large data is read where
    // it lies in the archive); valid until the unarchiving call returns.
    std::optional<std::span<const uint8_t>> decodeDataBytes(std::string_view key);
    std::optional<Number> decodeNumber(std::string_view key);       // number object or inline scalar
    std::optional<std::vector<Object>> decodeArray(std::string_view key);
    // Array whose every element must be an instance of T.
    template <class T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOf(std::string_view key) {
        auto items = decodeArray(key);
        if (!items) return std::nullopt;
        std::vector<std::shared_ptr<T>> out;
        out.reserve(items->size());
        for (const Object& o : *items) {
            auto typed = o.as<T>();
            if (!typed) {
                failWrongType(key, "an array of objects of the expected class");
                return std::nullopt;
            }
            out.push_back(std::move(typed));
        }
        return out;
    }
    std::optional<Dictionary> decodeDictionary(std::string_view key);
    std::optional<umbrix::Point> decodePointValue(std::string_view key);

    // Scalars: inline values or referenced number objects. Integers must fit
    // the type; booleans read as 0/1; reals must be finite and, read as
    // integers, truncate toward zero (and must fit the type).
    std::optional<int32_t> decodeInt32(std::string_view key);
    std::optional<int64_t> decodeInt64(std::string_view key);
    std::optional<bool> decodeBool(std::string_view key);
    std::optional<float> decodeFloat(std::string_view key);
    std::optional<double> decodeDouble(std::string_view key);

    // Geometry strings; all components finite.
    std::optional<umbrix::Size> decodeSize(std::string_view key);
    std::optional<umbrix::Rect> decodeRect(std::string_view key);
    std::optional<umbrix::Point> decodePoint(std::string_view key);

    // The "$classname" of the object being decoded.
    const std::string& className() const;

    // Fails the whole decode (first failure wins).
    void fail(std::string message);
    void failWrongType(std::string_view key, std::string_view expected);
    bool failed() const;

private:
    friend class KeyedUnarchiver;
    Decoder(KeyedUnarchiver& u, const void* dict, std::string className)
        : u_(u), dict_(dict), className_(std::move(className)) {}
    KeyedUnarchiver& u_;
    const void* dict_;  // the plist dictionary of the object
    std::string className_;
    int depth_ = 0;
    int nextUnkeyed_ = 0;
};

class KeyedUnarchiver {
public:
    // The root object (key "root" of "$top"), or the first failure.
    static Result<Object> unarchive(const uint8_t* bytes, size_t size, const Limits& limits = {});
    static Result<Object> unarchive(const Data& bytes, const Limits& limits = {}) {
        return unarchive(bytes.data(), bytes.size(), limits);
    }
    // Root that must be an instance of T.
    template <class T>
    static Result<std::shared_ptr<T>> unarchiveObjectOfClass(const Data& bytes, const Limits& limits = {}) {
        auto r = unarchive(bytes, limits);
        if (!r) return r.error();
        auto typed = r->template as<T>();
        if (!typed) return ArchiveError{ArchiveError::Code::WrongType, "the root object is not of the expected class"};
        return typed;
    }

    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

private:
    friend class Decoder;
    struct Impl;
    KeyedUnarchiver();
    std::unique_ptr<Impl> impl_;
};

}  // namespace umbrix::archive
