/*
 * Archives object graphs and single values with KeyedArchiver, reads them back with
 * KeyedUnarchiver and compares the two sides. Several tests define a small class whose
 * encodeWithCoder() writes chosen keys, then register a factory under its name that records what
 * the decoder returns. The class registry is shared between tests, so the fixture registers the
 * common test classes before each one. Other tests cover what the writer must refuse, how often
 * shared objects are stored, and the text form of points, sizes and rectangles.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "ArchiveTestSupport.h"
#include "platform/archive/GeometryStrings.h"
#include "platform/archive/PlistNode.h"

using namespace archive_test;
namespace ar = umbrix::archive;

namespace {

class KeyedArchiveRoundTrip : public ::testing::Test {
protected:
    // Runs before each test because a test may replace the factory of a common class, as the one
    // for nil keys does.
    void SetUp() override { registerTestClasses(); }

    // Returns null when either direction fails. The checks are EXPECT because the ASSERT macros
    // can be used only in functions returning void, so callers have to test the pointer before
    // using it.
    static std::shared_ptr<TestNode> roundTrip(const std::shared_ptr<TestNode>& node) {
        auto bytes = ar::KeyedArchiver::archivedData(ar::Object(node));
        EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
        if (!bytes) return nullptr;
        auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<TestNode>(*bytes);
        EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().message);
        return back ? *back : nullptr;
    }
};

// Gives the raw bits of a float, since == cannot tell 0.0f from -0.0f. memcpy is the defined way
// to reinterpret them; a pointer cast would break the aliasing rules.
uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(KeyedArchiveRoundTrip, EveryKindOfValueComesBackEqual) {
    auto src = makeSampleGraph();
    auto out = roundTrip(src);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, src->name);
    EXPECT_EQ(out->count, src->count);
    EXPECT_EQ(out->big, src->big);
    EXPECT_EQ(out->flag, src->flag);
    EXPECT_EQ(floatBits(out->ratio), floatBits(src->ratio));  // bit for bit
    EXPECT_EQ(out->weight, src->weight);
    EXPECT_EQ(out->size, src->size);
    EXPECT_EQ(out->rect, src->rect);
    EXPECT_EQ(out->point, src->point);
    EXPECT_EQ(out->pointValue, src->pointValue);
    EXPECT_EQ(out->blob, src->blob);
    EXPECT_EQ(out->number, src->number);
    EXPECT_EQ(ar::Object::dictionary(out->tags), ar::Object::dictionary(src->tags));
    // Must stop the test on a mismatch, because the loop indexes three elements.
    ASSERT_EQ(out->children.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out->children[i]->name, "child " + std::to_string(i));
        EXPECT_EQ(out->children[i]->count, i);
    }
    ASSERT_TRUE(out->unkeyed);
    EXPECT_EQ(out->unkeyed->name, "unkeyed");
}

TEST_F(KeyedArchiveRoundTrip, SharedObjectsStayShared) {
    auto out = roundTrip(makeSampleGraph());
    ASSERT_TRUE(out && out->buddy);
    EXPECT_EQ(out->buddy->name, "shared");
    EXPECT_EQ(out->buddy->count, -7);
    // Compares addresses, not contents: equal copies would pass the name and count checks above
    // but fail here.
    for (const auto& child : out->children) EXPECT_EQ(child->buddy.get(), out->buddy.get());
}

TEST_F(KeyedArchiveRoundTrip, NilObjectKeyIsPresentAndReadsAsNil) {
    auto node = std::make_shared<TestNode>();
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(node));
    ASSERT_TRUE(bytes.ok());
    bool sawBuddy = false;
    // Replaces the node factory after the bytes are written, so that decoding runs these probes. A
    // nil buddy must differ from a key that was never written: it is contained and reads as null,
    // while "absent" is not contained and gives no value.
    ar::registerClass("UmbrixTestNode", {"UmbrixTestNode", "UmbrixTestBase"}, [&](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> {
        sawBuddy = c.containsValueForKey("buddy") && c.decodeObject("buddy").isNull();
        EXPECT_FALSE(c.containsValueForKey("absent"));
        EXPECT_FALSE(c.decodeInt32("absent").has_value());
        return std::make_shared<TestNode>();
    });
    auto back = ar::KeyedUnarchiver::unarchive(*bytes);
    // Puts the usual factory back before the assertions. An ASSERT that failed first would return
    // and leave a factory registered that refers to this test's local variable.
    registerTestClasses();
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(sawBuddy);
}

TEST_F(KeyedArchiveRoundTrip, RootsOfEveryBuiltinKind) {
    ar::Dictionary dict;
    dict.set("b", ar::Object::string("two"));
    dict.set("a", ar::Object::pointValue({1.5, -2}));
    // The values sit at edges: a nil root, empty string, data and array, the lowest 64-bit
    // integer, a double below the normal range (1e-310), and two equal strings in one array.
    const std::vector<ar::Object> roots = {
        ar::Object(),
        ar::Object::string(""),
        ar::Object::string("text"),
        ar::Object::number(int64_t(-1)),
        ar::Object::number(int64_t(INT64_MIN)),
        ar::Object::number(true),
        ar::Object::number(1e-310),
        ar::Object::number(double(FLT_MAX)),
        ar::Object::data({}),
        ar::Object::data({1, 2, 3}),
        ar::Object::array({}),
        ar::Object::array({ar::Object::string("x"), ar::Object::string("x")}, true),
        ar::Object::dictionary(dict),
        ar::Object::pointValue({0, 0}),
    };
    for (const auto& root : roots) {
        auto bytes = ar::KeyedArchiver::archivedData(root);
        ASSERT_TRUE(bytes.ok());
        auto back = ar::KeyedUnarchiver::unarchive(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_TRUE(*back == root) << ar::kindName(root.kind());
    }
}

TEST_F(KeyedArchiveRoundTrip, ScalarKeysReadInlineOrReferenced) {
    // Written as number objects, read through the scalar calls, and the other way round.
    struct Mixed : ar::Archivable {
        std::string archiveClassName() const override { return "UmbrixTestMixed"; }
        void encodeWithCoder(ar::Encoder& c) const override {
            // The first three values become number objects of their own, reached by reference. The
            // other four are stored directly in this object's dictionary.
            c.encodeNumber(ar::Number(true), "boolAsObject");
            c.encodeNumber(ar::Number(int64_t(42)), "intAsObject");
            c.encodeNumber(ar::Number(0.5), "realAsObject");
            c.encodeBool(true, "inlineBool");
            c.encodeInt32(-5, "inlineInt");
            c.encodeDouble(2.25, "inlineDouble");
            c.encodeFloat(7.0f, "inlineFloatWhole");
        }
    };
    struct Seen {
        // The defaults differ from the expected values, as do the value_or fallbacks below, so a
        // read that returns nothing shows up as a failed comparison.
        bool b1 = false, b2 = false;
        int32_t i1 = 0, i2 = 0, i3 = 0;
        float f1 = 0, f2 = 0;
        double d1 = 0;
        std::optional<ar::Number> n1, n2;
    } seen;
    ar::registerClass("UmbrixTestMixed", {}, [&](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> {
        seen.b1 = c.decodeBool("boolAsObject").value_or(false);
        seen.i1 = c.decodeInt32("intAsObject").value_or(0);
        seen.f1 = c.decodeFloat("realAsObject").value_or(0);
        seen.b2 = c.decodeBool("inlineBool").value_or(false);
        seen.i2 = c.decodeInt32("inlineInt").value_or(0);
        seen.d1 = c.decodeDouble("inlineDouble").value_or(0);
        // Crosses the types on purpose: a float without a fraction, 7.0, is read as the integer 7,
        // and on the next line the integer object 42 is read as a float.
        seen.i3 = c.decodeInt32("inlineFloatWhole").value_or(0);
        seen.f2 = c.decodeFloat("intAsObject").value_or(0);
        seen.n1 = c.decodeNumber("inlineInt");
        seen.n2 = c.decodeNumber("intAsObject");
        return std::make_shared<Mixed>();
    });
    Mixed m;
    auto bytes = ar::KeyedArchiver::archivedData(m);
    ASSERT_TRUE(bytes.ok());
    auto back = ar::KeyedUnarchiver::unarchive(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(seen.b1);
    EXPECT_EQ(seen.i1, 42);
    EXPECT_EQ(seen.f1, 0.5f);
    EXPECT_TRUE(seen.b2);
    EXPECT_EQ(seen.i2, -5);
    EXPECT_EQ(seen.d1, 2.25);
    EXPECT_EQ(seen.i3, 7);
    EXPECT_EQ(seen.f2, 42.0f);
    ASSERT_TRUE(seen.n1 && seen.n2);
    EXPECT_EQ(seen.n1->int64Value(), -5);
    EXPECT_EQ(seen.n2->int64Value(), 42);
}

TEST_F(KeyedArchiveRoundTrip, FloatsRoundTripBitForBit) {
    // Values that a detour through decimal text or double could spoil: negative zero, the ends of
    // the normal range, and the smallest subnormal, 1e-45f. The literal 16777217 is 2^24 + 1,
    // which a float cannot hold, so the value tested is 16777216.
    const float values[] = {0.1f, -0.0f, FLT_MIN, FLT_MAX, 1.0f / 3.0f, 16777217.0f, 1e-45f};
    for (float v : values) {
        TestLeaf leaf;
        leaf.value = v;
        auto bytes = ar::KeyedArchiver::archivedData(leaf);
        ASSERT_TRUE(bytes.ok());
        auto back = ar::KeyedUnarchiver::unarchiveObjectOfClass<TestLeaf>(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(floatBits((*back)->value), floatBits(v)) << v;
    }
}

TEST_F(KeyedArchiveRoundTrip, DollarKeysAreEscaped) {
    struct Dollar : ar::Archivable {
        std::string archiveClassName() const override { return "UmbrixTestDollar"; }
        void encodeWithCoder(ar::Encoder& c) const override {
            // "$class" is also the key under which the archive stores the object's class
            // reference. Without escaping, this 3 would collide with it.
            c.encodeInt32(3, "$class");
            c.encodeString("x", "$0");
        }
    };
    int32_t cls = 0;
    std::string zero;
    ar::registerClass("UmbrixTestDollar", {}, [&](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> {
        cls = c.decodeInt32("$class").value_or(0);
        zero = c.decodeString("$0").value_or("");
        EXPECT_TRUE(c.decodeObject().isNull());  // no unkeyed object was written
        return std::make_shared<Dollar>();
    });
    Dollar d;
    auto bytes = ar::KeyedArchiver::archivedData(d);
    ASSERT_TRUE(bytes.ok());
    auto back = ar::KeyedUnarchiver::unarchive(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(cls, 3);
    EXPECT_EQ(zero, "x");
}

TEST_F(KeyedArchiveRoundTrip, WriterRefusesWhatTheReaderWouldRefuse) {
    // Each mode makes one kind of object that cannot be archived. encodeWithCoder() returns
    // nothing, so the refusal can only appear in the result of archivedData().
    struct Bad : ar::Archivable {
        int mode = 0;
        std::shared_ptr<Bad> self;
        std::string archiveClassName() const override { return mode == 3 ? "UmbrixNeverRegistered" : "UmbrixTestBad"; }
        void encodeWithCoder(ar::Encoder& c) const override {
            if (mode == 0) c.encodeFloat(NAN, "nan");
            if (mode == 1) c.encodeDouble(INFINITY, "inf");
            if (mode == 2) c.encodeObject(self, "self");
            if (mode == 4) c.encodeString(std::string("a\0b", 3), "nul");
            if (mode == 5) c.encodeRect(umbrix::Rect(0, 0, NAN, 1), "rect");
        }
    };
    // Registered so that the modes other than 3 get past the class check and fail for their own
    // reason. The factory returns null, which does not matter as nothing is read back.
    ar::registerClass("UmbrixTestBad", {}, [](ar::Decoder&) { return std::shared_ptr<ar::Archivable>(); });
    for (int mode : {0, 1, 2, 3, 4, 5}) {
        auto bad = std::make_shared<Bad>();
        bad->mode = mode;
        if (mode == 2) bad->self = bad;
        auto bytes = ar::KeyedArchiver::archivedData(ar::Object(bad));
        EXPECT_FALSE(bytes.ok()) << "mode " << mode;
        if (!bytes.ok()) {
            EXPECT_EQ(bytes.error().code, ar::ArchiveError::Code::EncodeFailed);
        }
        // In mode 2 the object owns itself through this pointer. Without the reset its count would
        // not reach zero and it would leak.
        bad->self.reset();
    }
}

TEST_F(KeyedArchiveRoundTrip, SharedObjectIsWrittenOnce) {
    auto shared = std::make_shared<TestNode>();
    shared->name = "once";
    auto a = std::make_shared<TestNode>();
    a->buddy = shared;
    // The same node is reachable three times: as buddy and as both children.
    a->children = {shared, shared};
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(a));
    ASSERT_TRUE(bytes.ok());
    plist_t root = nullptr;
    // Parses the raw plist instead of unarchiving, because the stored object table is what shows
    // duplicates.
    plist_from_bin(reinterpret_cast<const char*>(bytes->data()), bytes->size(), &root);
    ASSERT_TRUE(root);
    plist_t objects = plist_dict_get_item(root, "$objects");
    int onceStrings = 0, nodeClasses = 0;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t o = plist_array_get_item(objects, i);
        // Only the shared node carries this name, so a second copy of the node with its own string
        // would raise the count.
        if (plist_get_node_type(o) == PLIST_STRING && ar::detail::plistString(o) == "once") ++onceStrings;
        // Class entries are the dictionaries with a $classname. Both nodes have the same class and
        // must refer to one entry.
        if (plist_get_node_type(o) == PLIST_DICT && plist_dict_get_item(o, "$classname") &&
            ar::detail::plistString(plist_dict_get_item(o, "$classname")) == "UmbrixTestNode")
            ++nodeClasses;
    }
    // The items fetched above belong to root, so it is freed only after the loop has finished with
    // them.
    plist_free(root);
    EXPECT_EQ(onceStrings, 1);
    EXPECT_EQ(nodeClasses, 1);
}

TEST(GeometryStrings, PrintedInPlatformNotation) {
    EXPECT_EQ(ar::stringFromSize({500, 333}), "{500, 333}");
    // Numbers are printed with up to 17 significant digits, enough to restore a double exactly.
    // That is why FLT_MAX is long here and 0.1 becomes 0.10000000000000001 below, while 500 stays
    // short.
    EXPECT_EQ(ar::stringFromSize({FLT_MAX, FLT_MAX}), "{3.4028234663852886e+38, 3.4028234663852886e+38}");
    EXPECT_EQ(ar::stringFromRect(umbrix::Rect(0, 0.5, 10, -2)), "{{0, 0.5}, {10, -2}}");
    EXPECT_EQ(ar::stringFromPoint({0.1, -0.0}), "{0.10000000000000001, -0}");
}

TEST(GeometryStrings, ParsersAreStrict) {
    EXPECT_EQ(ar::sizeFromString("{500, 333}"), (umbrix::Size{500, 333}));
    // The space after the comma is optional.
    EXPECT_EQ(ar::sizeFromString("{500,333}"), (umbrix::Size{500, 333}));
    EXPECT_EQ(ar::rectFromString("{{1, 2}, {3, 4}}"), umbrix::Rect(1, 2, 3, 4));
    EXPECT_EQ(ar::pointFromString("{1e-3, -7}"), (umbrix::Point{1e-3, -7}));
    // Each string goes to both parsers. "{1e999, 1}" overflows a double to infinity, "{1, 2}x" has
    // text after the end, and the last one lacks its closing brace.
    for (const char* bad : {"", "{}", "{1}", "{1, 2", "1, 2}", "{1, 2}x", "{nan, 1}", "{inf, 1}", "{1e999, 1}",
                            "{+1, 2}", "{1, 2, 3}", "{{1, 2}, {3, 4}"}) {
        EXPECT_FALSE(ar::pointFromString(bad).has_value()) << bad;
        EXPECT_FALSE(ar::rectFromString(bad).has_value()) << bad;
    }
}

}  // namespace
