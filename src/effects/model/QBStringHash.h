#pragma once
// The hash of a text used by the models' hash values (64-bit FNV-1a of the
// UTF-8 bytes; an absent text hashes to 0). Hashes are never stored in files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline uint64_t qbStringHash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline uint64_t qbTextHash(const std::optional<std::string>& s) { return s ? qbStringHash(std::string_view(*s)) : 0; }
