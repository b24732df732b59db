#pragma once
// Mac OS Roman, the 8-bit text encoding of the 'titl' property of the filter
// host interface. Bytes below 0x80 are ASCII; the upper 128 come from the
// public Mac OS Roman to Unicode mapping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace umbrix::filterhost {

class MacRoman {
public:
    // UTF-8 text of `length` Mac OS Roman bytes. Every byte decodes; a NUL
    // ends the text.
    static std::string toUtf8(const std::uint8_t* bytes, std::size_t length);
    // Mac OS Roman bytes of UTF-8 text. Characters the encoding lacks and
    // malformed UTF-8 become '?'.
    static std::string fromUtf8(std::string_view utf8);
    // The Unicode code point of one Mac OS Roman byte.
    static char32_t codePoint(std::uint8_t byte);
};

}  // namespace umbrix::filterhost
