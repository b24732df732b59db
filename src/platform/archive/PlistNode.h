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

inline std::string plistString(plist_t node) {
    char* s = nullptr;
    plist_get_string_val(node, &s);
    std::string out = s ? s : "";
    free(s);
    return out;
}

inline uint64_t plistUid(plist_t node) {
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return v;
}

// True when the bytes are well-formed UTF-8 without NUL characters (what a
// plist string node can carry unchanged).
bool isPlistSafeUtf8(const std::string& s);

}  // namespace umbrix::archive::detail
