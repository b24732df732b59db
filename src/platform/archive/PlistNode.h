#pragma once
// Internal helpers over libplist nodes (not part of the coder API).
#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <string>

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

// libplist asserts (aborts the process) when a string or dictionary key it
// parsed holds a NUL character and is then read through its copying getters.
// This scan of the binary plist's object table finds such strings before
// libplist parses the file. Returns false for NUL characters in ASCII or
// UTF-16 strings and for object tables it cannot walk (which libplist would
// refuse as well).
bool binaryPlistStringsAreSafe(const uint8_t* bytes, size_t size);

// True when the bytes are well-formed UTF-8 without NUL characters (what a
// plist string node can carry unchanged).
bool isPlistSafeUtf8(const std::string& s);

}  // namespace umbrix::archive::detail
