#pragma once
// Internal helpers over libplist nodes (not part of the coder API).
#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace umbrix::archive::detail {

struct PlistFree {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The bytes of a string node, embedded NUL characters included (libplist's
// copying getter asserts on those, so it must not be used on file contents).
inline std::string plistString(plist_t node) {
    if (plist_get_node_type(node) != PLIST_STRING) return std::string();
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return s ? std::string(s, static_cast<size_t>(length)) : std::string();
}

inline uint64_t plistUid(plist_t node) {
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return v;
}

// libplist 2.2 has two ways to bring the process down on hostile input: it
// asserts when a string or dictionary key holding a NUL character is read
// through its copying getters, and it parses nested containers recursively
// (a deep file overflows the stack). This scan of the binary plist's object
// table runs before libplist parses a file and returns false for NUL
// characters in ASCII or UTF-16 strings, containers nested more than 256 deep
// or containing themselves, and object tables it cannot walk (which libplist
// would refuse as well).
bool binaryPlistIsSafeToParse(const uint8_t* bytes, size_t size);

// A binary plist with its large data objects cut out: each data object of at
// least `from` bytes (and never under 32) is replaced by a 16-byte stand-in,
// the 8 bytes of `nonce` followed by the index of the object's bytes in
// `blobs` (big-endian), which point into the original bytes. Empty when no
// object is that large, or when the layout does not allow cutting (objects
// overlapping a data object); the original is then parsed as it stands. For
// bytes that passed binaryPlistIsSafeToParse.
struct CutPlist {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<const uint8_t*, size_t>> blobs;
};
std::optional<CutPlist> cutLargeData(const uint8_t* bytes, size_t size, size_t from, const uint8_t nonce[8]);

// True when the bytes are well-formed UTF-8 without NUL characters (what a
// plist string node can carry unchanged).
bool isPlistSafeUtf8(const std::string& s);

}  // namespace umbrix::archive::detail
