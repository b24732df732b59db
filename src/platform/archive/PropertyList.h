#pragma once
// Plain binary property lists (outer file of the native document): one
// dictionary whose values are strings, data, integers, reals or booleans.
//
// libplist measures binary plists with 32-bit lengths, so a plist of 4 GiB or
// more can be neither written nor read; both directions fail cleanly instead.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/archive/ArchiveResult.h"
#include "platform/archive/DataPieces.h"

namespace umbrix::archive {

class FlatPlist {
public:
    // A value of a type other than the five above (array, nested dictionary,
    // date, UID) read from a file; kept so callers can tell "present but wrong".
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    // DataPieces: data to be written from where it lies (never read from a file).
    using Value = std::variant<std::string, std::vector<uint8_t>, int64_t, double, bool, Unsupported, DataPieces>;

    void setString(const std::string& key, std::string value) { entries_[key] = std::move(value); }
    void setData(const std::string& key, std::vector<uint8_t> value) { entries_[key] = std::move(value); }
    void setDataPieces(const std::string& key, DataPieces value) { entries_[key] = std::move(value); }
    void setInteger(const std::string& key, int64_t value) { entries_[key] = value; }
    void setReal(const std::string& key, double value) { entries_[key] = value; }
    void setBool(const std::string& key, bool value) { entries_[key] = value; }

    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    // nullptr when the key is absent or holds another type.
    const std::string* string(const std::string& key) const;
    const std::vector<uint8_t>* data(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;

    const std::map<std::string, Value>& entries() const { return entries_; }

    // Binary plist ("bplist00"); keys in byte order.
    Result<std::vector<uint8_t>> binaryData() const;
    // The same bytes, handed to `sink` piece by piece as they are made (data
    // values are passed as they stand, never copied), so a large plist can go
    // straight to a file. Answers the size written; fails without calling
    // `sink` for content it cannot write, and with the sink's own refusal.
    Result<uint64_t> writeBinary(const std::function<bool(const uint8_t* bytes, size_t size)>& sink) const;
    // The size writeBinary would write, or an error for content it cannot write.
    Result<uint64_t> binarySize() const;
    // Fails unless the bytes are a binary plist whose root is a dictionary.
    static Result<FlatPlist> fromBinary(const uint8_t* bytes, size_t size);
    static Result<FlatPlist> fromBinary(const std::vector<uint8_t>& bytes) {
        return fromBinary(bytes.data(), bytes.size());
    }

private:
    std::map<std::string, Value> entries_;
};

// Upper bound of a binary plist handled by libplist.
inline constexpr uint64_t kMaxBinaryPlistBytes = 0xFFFFFFFFull;

}  // namespace umbrix::archive
