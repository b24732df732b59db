/*
 * Checks that a flat property list survives being written as binary plist bytes and read back. The
 * tests fill a FlatPlist through its typed setters, take binaryData() and hand those bytes, whole
 * or cut short, to FlatPlist::fromBinary(). Both calls report failure through ok(), and a
 * successful read is compared with its source through entries().
 */
#include <gtest/gtest.h>

#include "platform/archive/PropertyList.h"

namespace ar = umbrix::archive;

TEST(FlatPlist, RoundTripsStringsDataAndScalars) {
    ar::FlatPlist p;
    // The 0 in the middle and the 255 show that data is carried by length and as unsigned bytes,
    // not as text.
    p.setData("QBArchiveControllerKey", {1, 2, 3, 0, 255});
    p.setString("imageSize", "{0, 0}");
    p.setString("QBArchiveExtentionKey", "jpg");
    p.setData("empty", {});
    p.setInteger("n", -4);
    p.setReal("r", 0.5);
    p.setBool("b", true);
    auto bytes = p.binaryData();
    ASSERT_TRUE(bytes.ok());
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    auto back = ar::FlatPlist::fromBinary(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->entries(), p.entries());
    // Type checks on access.
    EXPECT_EQ(back->string("QBArchiveControllerKey"), nullptr);
    EXPECT_EQ(back->data("imageSize"), nullptr);
    // A real is not converted on access: 0.5 stored under "r" gives no integer, not 0.
    EXPECT_FALSE(back->integer("r").has_value());
    ASSERT_NE(back->string("QBArchiveExtentionKey"), nullptr);
    EXPECT_EQ(*back->string("QBArchiveExtentionKey"), "jpg");
    EXPECT_EQ(back->data("missing"), nullptr);
}

TEST(FlatPlist, SameContentsSameBytes) {
    ar::FlatPlist a, b;
    // The two lists are filled in opposite orders, so equal bytes mean that insertion order does
    // not reach the output.
    a.setString("x", "1");
    a.setData("y", {9});
    b.setData("y", {9});
    b.setString("x", "1");
    EXPECT_EQ(*a.binaryData(), *b.binaryData());
}

TEST(FlatPlist, RejectsDamagedOrForeignInput) {
    EXPECT_FALSE(ar::FlatPlist::fromBinary(std::vector<uint8_t>{}).ok());
    EXPECT_FALSE(ar::FlatPlist::fromBinary(std::vector<uint8_t>{'<', '?', 'x', 'm', 'l', ' ', 'v', '='}).ok());
    ar::FlatPlist p;
    p.setData("d", std::vector<uint8_t>(100, 7));
    auto bytes = *p.binaryData();
    // A binary plist ends in a 32-byte trailer, so losing 10 bytes leaves no valid one.
    bytes.resize(bytes.size() - 10);
    EXPECT_FALSE(ar::FlatPlist::fromBinary(bytes).ok());
    ar::FlatPlist bad;
    // The explicit length keeps the NUL; from the literal alone the string would end after "a".
    bad.setString("s", std::string("a\0b", 3));
    EXPECT_FALSE(bad.binaryData().ok());
}

// Large data objects are read from the caller's bytes rather than through the
// parser; next to small ones, equal ones and a 16-byte one they come back whole.
TEST(FlatPlist, LargeDataRoundTrips) {
    std::vector<uint8_t> large(200 * 1024), other(64 * 1024);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 31 + i / 251);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(255 - i % 253);
    ar::FlatPlist p;
    p.setData("QBArchiveControllerKey", large);
    p.setData("QBArchiveOriginalImageKey", other);
    p.setData("copy", other);
    p.setData("small", std::vector<uint8_t>(16, 3));
    p.setString("imageSize", "{4, 2}");
    auto bytes = p.binaryData();
    ASSERT_TRUE(bytes.ok());
    auto back = ar::FlatPlist::fromBinary(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->entries(), p.entries());
    // Cut short inside the large object: damaged, not read past the end.
    bytes->resize(bytes->size() / 2);
    EXPECT_FALSE(ar::FlatPlist::fromBinary(*bytes).ok());
}
