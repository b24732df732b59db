#pragma once
// Error value and result type of the archive layer.
//
// Every reading or writing operation of the archive layer reports failure as a
// value (never an exception and never a half-built model).
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace umbrix::archive {

struct ArchiveError {
    enum class Code {
        InvalidPlist,      // not a readable binary property list
        InvalidArchive,    // the plist is not a keyed archive of the expected layout
        BadReference,      // UID out of range or pointing at the wrong kind of entry
        Cycle,             // an object contains itself
        TooDeep,           // nesting deeper than the configured limit
        TooLarge,          // a count or a byte size above the configured limit
        UnknownClass,      // a $classname that is not registered
        WrongType,         // a key holds a value of an unexpected type
        InvalidValue,      // a value of the right type but not acceptable (NaN, range, syntax)
        ObjectRejected,    // a class's decoder refused the object
        EncodeFailed,      // the writer could not represent the object graph
    };
    Code code = Code::InvalidArchive;
    std::string message;
};

// Either a value or an ArchiveError.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT(implicit)
    Result(ArchiveError error) : v_(std::move(error)) {}  // NOLINT(implicit)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const ArchiveError& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, ArchiveError> v_;
};

}  // namespace umbrix::archive
