/*
 * Checks conversion between single-byte Mac Roman text and UTF-8 in both directions: chosen table
 * entries, then a round trip of the non-zero bytes, then whole strings with their edge cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/filterhost/MacRoman.h"

using umbrix::filterhost::MacRoman;

TEST(MacRoman, DecodesKnownBytesOfTheUpperHalf) {
    struct Case {
        std::uint8_t byte;
        char32_t code;
    };
    const Case cases[] = {{0x41, U'A'},      {0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xCA, 0x00A0},
                          {0xD2, 0x201C},    {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xFF, 0x02C7}};
    for (const Case& c : cases) EXPECT_EQ(MacRoman::codePoint(c.byte), c.code) << int(c.byte);
}

TEST(MacRoman, EveryByteRoundTripsThroughUtf8) {
    // Starts at 1 because a zero byte ends the text and would convert to an empty string.
    for (int b = 1; b < 256; ++b) {
        const std::uint8_t byte = std::uint8_t(b);
        const std::string utf8 = MacRoman::toUtf8(&byte, 1);
        const std::string back = MacRoman::fromUtf8(utf8);
        ASSERT_EQ(back.size(), 1u) << b;
        EXPECT_EQ(std::uint8_t(back[0]), byte) << b;
    }
}

TEST(MacRoman, TitleTextAndItsEdges) {
    const std::uint8_t title[] = {'C', 'a', 'f', 0x8E, ' ', 0xD2, 'x', 0xD3};
    // 0x8E is U+00E9, two bytes in UTF-8 (C3 A9), and the quotes 0xD2 and 0xD3 take three bytes
    // each. The literal is split by spaces and an x, which is no hex digit, so the escapes end
    // where they should.
    EXPECT_EQ(MacRoman::toUtf8(title, sizeof title), "Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D");
    const std::uint8_t stops[] = {'a', 0, 'b'};
    EXPECT_EQ(MacRoman::toUtf8(stops, sizeof stops), "a");  // a NUL ends the text
    EXPECT_EQ(MacRoman::toUtf8(nullptr, 4), "");
    // Characters outside the encoding and broken UTF-8 become '?'.
    EXPECT_EQ(MacRoman::fromUtf8("\xE6\x97\xA5 \xC3"), "? ?");
    EXPECT_EQ(MacRoman::fromUtf8("\xF0\x9F\x98\x80!"), "?!");
}
