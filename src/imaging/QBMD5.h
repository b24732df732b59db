#pragma once
// MD5 digests as 32 lower-case hexadecimal characters ("%02x" of each byte).
// Used for preset and texture identifiers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace umbrix {

// Digest of the bytes.
std::string MD5OfData(const void* bytes, std::size_t length);
std::string MD5OfData(const std::vector<std::uint8_t>& data);
// Digest of the UTF-8 text up to its first NUL character.
std::string MD5OfString(std::string_view utf8);

}  // namespace umbrix
