// Damaged and crafted archives must give a clean error value: no crash, no
// partly read model. CI runs this under AddressSanitizer and UBSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ArchiveTestSupport.h"

using namespace archive_test;
namespace ar = umbrix::archive;
using Code = ar::ArchiveError::Code;

namespace {

// Builds one entry of the archive's object table: the given keys plus a $class reference.
// libplist's dictionary takes ownership of each value node, so a node passed in here must not be
// freed or put into a second container. No check is made on classUid, which lets the cases below
// point it at a wrong or absent object.
plist_t instance(const std::vector<std::pair<const char*, plist_t>>& keys, uint64_t classUid) {
    plist_t d = plist_new_dict();
    for (const auto& [k, v] : keys) plist_dict_set_item(d, k, v);
    plist_dict_set_item(d, "$class", plist_new_uid(classUid));
    return d;
}

// A UID is an index into the archive's $objects array, so uids({2}) is a list that holds a
// reference to object 2, not the number 2.
plist_t uids(std::initializer_list<uint64_t> list) {
    plist_t a = plist_new_array();
    for (uint64_t u : list) plist_array_append_item(a, plist_new_uid(u));
    return a;
}

std::vector<uint8_t> sampleBytes() {
    // Registration has to come first, because the archiver refuses an object whose class is not
    // registered and the result is dereferenced unchecked below.
    registerTestClasses();
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(makeSampleGraph()));
    return *bytes;
}

// A binary plist written by hand: one array object whose single element refers to itself.
std::vector<uint8_t> selfContainingBplist() {
    // 0xA1 is an array marker with a count of 1, and the 0x00 after it is the reference to object
    // 0, which is this same array. Header and array take 10 bytes, so the offset table starts at
    // 10.
    std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00};
    const uint8_t offsetTable = static_cast<uint8_t>(b.size());
    // The single entry of the offset table: object 0 starts at byte 8, right after the header.
    b.push_back(8);
    // The last three trailer fields are big-endian 64-bit numbers at 8, 16 and 24, so setting
    // bytes 15, 23 and 31 sets their lowest byte.
    std::vector<uint8_t> trailer(32, 0);
    trailer[6] = 1;   // offset int size
    trailer[7] = 1;   // object ref size
    trailer[15] = 1;  // number of objects
    trailer[23] = 0;  // top object
    trailer[31] = offsetTable;
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

// A binary plist whose array header claims 2^40 elements.
std::vector<uint8_t> hugeCountBplist() {
    // 0xAF is an array whose count follows as an integer object, and 0x13 announces an integer of
    // 2^3 = 8 bytes. In those eight bytes the 0x01 comes third, with five bytes below it, which
    // gives 1 << 40. One reference follows, so a reader that trusted the count would run far past
    // the file or try to reserve memory for it.
    std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xAF, 0x13, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x00};
    const uint8_t offsetTable = static_cast<uint8_t>(b.size());
    b.push_back(8);
    std::vector<uint8_t> trailer(32, 0);
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = offsetTable;
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

// A binary plist written by hand: `levels` plist arrays, each holding the next
// (libplist parses these recursively).
std::vector<uint8_t> deepPlistContainers(uint32_t levels) {
    std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    // Appends the low n bytes of v, highest byte first as the format requires: be(1, 4) adds 00 00
    // 00 01.
    auto be = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(b.size());
        // Each array but the last is 5 bytes: the marker for one element and a 4-byte reference to
        // the next object. The last is the single byte 0xA0, an empty array. With levels = 3 the
        // objects start at 8, 13 and 18 and the offset table at 19.
        if (i + 1 < levels) {
            b.push_back(0xA1);
            be(i + 1, 4);
        } else {
            b.push_back(0xA0);
        }
    }
    const uint64_t table = b.size();
    for (uint64_t o : offsets) be(o, 4);
    // The trailer: six bytes left at zero, the widths of offsets and references, then object
    // count, top object and table position. Widths of 4 are needed because 100000 levels do not
    // fit in 16 bits.
    for (int i = 0; i < 6; ++i) b.push_back(0);
    b.push_back(4);
    b.push_back(4);
    be(levels, 8);
    be(0, 8);
    be(table, 8);
    return b;
}

// Nested arrays, each holding the next, `levels` deep.
std::vector<uint8_t> nestedArrays(int levels) {
    // Object 0 of the archive is $null, so the class entry is object 1 and array i is object i +
    // 2, whose child is i + 3. For levels = 3 the chain is 2, 3, 4, and object 4 is empty. A next
    // of 0 marks the end of the chain and is not written as a reference.
    std::vector<plist_t> objs;
    const uint64_t cls = 1;
    objs.push_back(classEntry("NSArray"));
    for (int i = 0; i < levels; ++i) {
        const uint64_t next = (i + 1 < levels) ? uint64_t(i + 3) : 0;
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "NS.objects", next ? uids({next}) : plist_new_array());
        plist_dict_set_item(d, "$class", plist_new_uid(cls));
        objs.push_back(d);
    }
    return rawArchive(objs, 2);
}

// An archive whose root string "abcd" is overwritten in place by 4 other bytes
// (binary plists store ASCII strings as raw bytes).
std::vector<uint8_t> patchedString(const char (&replacement)[5]) {
    // The replacement has the same length, so the length marker, the offsets and the trailer stay
    // right and only the text is damaged. The array parameter demands exactly four characters and
    // the terminator, and copying by count lets a replacement contain a NUL.
    auto bytes = *ar::KeyedArchiver::archivedData(ar::Object::string("abcd"));
    const std::string needle = "abcd";
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    EXPECT_NE(it, bytes.end());
    if (it != bytes.end()) std::copy(replacement, replacement + 4, it);
    return bytes;
}

// One row of the table below. The bytes come from a function, so they are built when the case
// runs, under its own trace name. limits stands last with a default so that a row names it only
// when it needs tighter ones.
struct HostileCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    Code expected;
    ar::Limits limits = {};
};

TEST(HostileArchives, EachGetsACleanError) {
    registerTestClasses();
    // The tightened limits let small inputs trip them: ten elements against maxCount 4, and the
    // seven objects of nestedArrays(5), with $null and the class entry counted, against maxObjects
    // 3.
    ar::Limits smallCounts;
    smallCounts.maxCount = 4;
    ar::Limits fewObjects;
    fewObjects.maxObjects = 3;

    const std::vector<HostileCase> cases = {
        {"empty", [] { return std::vector<uint8_t>{}; }, Code::InvalidPlist},
        {"not a plist", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}; },
         Code::InvalidPlist},
        {"truncated file",
         [] {
             auto b = sampleBytes();
             // The trailer that locates all objects sits at the end, so half a file has lost it,
             // whatever its first objects look like.
             b.resize(b.size() / 2);
             return b;
         },
         Code::InvalidPlist},
        {"truncated trailer",
         [] {
             auto b = sampleBytes();
             // Most of the trailer is still there, but the last 32 bytes no longer line up with
             // its fields.
             b.resize(b.size() - 5);
             return b;
         },
         Code::InvalidPlist},
        {"self-containing plist container", selfContainingBplist, Code::InvalidPlist},
        {"huge array count in plist", hugeCountBplist, Code::InvalidPlist},
        {"deeply nested plist containers", [] { return deepPlistContainers(100000); }, Code::InvalidPlist},
        {"root is an array", [] { return toBinary(plist_new_array()); }, Code::InvalidArchive},
        {"other archiver",
         [] {
             // Starts from an ordinary archive and swaps one value, so the archiver name is what
             // gets it refused. Setting an existing key in a libplist dictionary replaces the old
             // node.
             auto b = rawArchive({}, 0);
             plist_t root = nullptr;
             plist_from_bin(reinterpret_cast<const char*>(b.data()), b.size(), &root);
             plist_dict_set_item(root, "$archiver", plist_new_string("Something"));
             return toBinary(root);
         },
         Code::InvalidArchive},
        {"first object not $null",
         [] {
             plist_t root = plist_new_dict();
             plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
             plist_dict_set_item(root, "$version", plist_new_uint(100000));
             plist_t top = plist_new_dict();
             plist_dict_set_item(top, "root", plist_new_uid(0));
             plist_dict_set_item(root, "$top", top);
             plist_t objs = plist_new_array();
             // Object 0 must be the string "$null". Here the dollar sign is missing, while the
             // archiver name, version and $top are filled in as usual.
             plist_array_append_item(objs, plist_new_string("null"));
             plist_dict_set_item(root, "$objects", objs);
             return toBinary(root);
         },
         Code::InvalidArchive},
        {"root UID out of range", [] { return rawArchive({plist_new_string("x")}, 99); }, Code::BadReference},
        {"key UID out of range",
         [] { return rawArchive({classEntry("UmbrixTestNode"), instance({{"name", plist_new_uid(1000)}}, 1)}, 2); },
         Code::BadReference},
        {"class UID out of range", [] { return rawArchive({instance({}, 77)}, 1); }, Code::BadReference},
        {"class UID points at a string",
         [] { return rawArchive({plist_new_string("UmbrixTestNode"), instance({}, 1)}, 2); }, Code::BadReference},
        {"class entry without name", [] { return rawArchive({plist_new_dict(), instance({}, 1)}, 2); },
         Code::InvalidArchive},
        {"self-reference",
         [] { return rawArchive({classEntry("UmbrixTestNode"), instance({{"buddy", plist_new_uid(2)}}, 1)}, 2); },
         Code::Cycle},
        {"indirect cycle",
         [] {
             // Object 2 names object 3 as its buddy and object 3 names object 2, so the loop
             // closes only on the second step.
             return rawArchive({classEntry("UmbrixTestNode"), instance({{"buddy", plist_new_uid(3)}}, 1),
                                instance({{"buddy", plist_new_uid(2)}}, 1)},
                               2);
         },
         Code::Cycle},
        {"array containing itself",
         [] {
             plist_t a = plist_new_dict();
             // The array is object 2 and its only element refers to object 2.
             plist_dict_set_item(a, "NS.objects", uids({2}));
             plist_dict_set_item(a, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSArray"), a}, 2);
         },
         Code::Cycle},
        {"deep nesting", [] { return nestedArrays(500); }, Code::TooDeep},
        {"unknown $classname", [] { return rawArchive({classEntry("NSTask"), instance({}, 1)}, 2); },
         Code::UnknownClass},
        {"class refuses the object", [] { return rawArchive({classEntry("UmbrixTestRefuser"), instance({}, 1)}, 2); },
         Code::ObjectRejected},
        {"wrong key type: number where a string belongs",
         [] {
             // Object 3 is a valid integer and the reference to it is good; the error comes from
             // the type that the class asks for under "name".
             return rawArchive(
                 {classEntry("UmbrixTestNode"), instance({{"name", plist_new_uid(3)}}, 1), plist_new_uint(5)}, 2);
         },
         Code::WrongType},
        {"wrong key type: inline string for an integer",
         [] { return rawArchive({classEntry("UmbrixTestNode"), instance({{"count", plist_new_string("7")}}, 1)}, 2); },
         Code::WrongType},
        {"wrong key type: inline value for an object",
         [] { return rawArchive({classEntry("UmbrixTestNode"), instance({{"buddy", plist_new_uint(2)}}, 1)}, 2); },
         Code::WrongType},
        {"wrong element class in a typed array",
         [] {
             // The objects are 1 node class, 2 root node, 3 array class, 4 this array and 5 the
             // string. The array itself is well formed, and its element fails only because
             // children has to hold nodes.
             plist_t a = plist_new_dict();
             plist_dict_set_item(a, "NS.objects", uids({5}));
             plist_dict_set_item(a, "$class", plist_new_uid(3));
             return rawArchive({classEntry("UmbrixTestNode"), instance({{"children", plist_new_uid(4)}}, 1),
                                classEntry("NSArray"), a, plist_new_string("not a node")},
                               2);
         },
         Code::WrongType},
        {"NaN float", [] { return rawArchive({classEntry("UmbrixTestLeaf"), instance({{"value", plist_new_real(NAN)}}, 1)}, 2); },
         Code::InvalidValue},
        {"infinite double",
         [] {
             return rawArchive({classEntry("UmbrixTestNode"), instance({{"weight", plist_new_real(-INFINITY)}}, 1)}, 2);
         },
         Code::InvalidValue},
        {"float out of range",
         [] { return rawArchive({classEntry("UmbrixTestLeaf"), instance({{"value", plist_new_real(1e300)}}, 1)}, 2); },
         Code::InvalidValue},
        {"integer does not fit 32 bits",
         [] {
             // 2^40 is a proper 64-bit plist integer, but "count" is read as 32 bits, where the
             // largest value is 2147483647. It must be refused, not cut down to its low bits,
             // which would be 0.
             return rawArchive({classEntry("UmbrixTestNode"), instance({{"count", plist_new_uint(1ull << 40)}}, 1)}, 2);
         },
         Code::InvalidValue},
        {"NaN in a geometry string",
         [] {
             // The size is kept as text in object 3. C number parsing accepts "nan", so the value
             // has to be refused explicitly.
             return rawArchive(
                 {classEntry("UmbrixTestNode"), instance({{"size", plist_new_uid(3)}}, 1), plist_new_string("{nan, 1}")},
                 2);
         },
         Code::InvalidValue},
        {"malformed rectangle string",
         [] {
             return rawArchive(
                 {classEntry("UmbrixTestNode"), instance({{"rect", plist_new_uid(3)}}, 1), plist_new_string("{{1, 2}, {3}}")},
                 2);
         },
         Code::InvalidValue},
        {"dictionary key not a string",
         [] {
             // Object 3, a number, serves as both key and value. As a value it would be fine, so
             // the key is what is refused.
             plist_t d = plist_new_dict();
             plist_dict_set_item(d, "NS.keys", uids({3}));
             plist_dict_set_item(d, "NS.objects", uids({3}));
             plist_dict_set_item(d, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSDictionary"), d, plist_new_uint(1)}, 2);
         },
         Code::WrongType},
        {"dictionary with unequal counts",
         [] {
             plist_t d = plist_new_dict();
             // Two keys against one value: the second key has nothing to pair with, and pairing by
             // index would read past the value list.
             plist_dict_set_item(d, "NS.keys", uids({3, 3}));
             plist_dict_set_item(d, "NS.objects", uids({3}));
             plist_dict_set_item(d, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSDictionary"), d, plist_new_string("k")}, 2);
         },
         Code::InvalidArchive},
        {"array element not a UID",
         [] {
             plist_t a = plist_new_dict();
             plist_t items = plist_new_array();
             // This is the plain number 3 and not a reference to object 3, so it must not be
             // followed as one.
             plist_array_append_item(items, plist_new_uint(3));
             plist_dict_set_item(a, "NS.objects", items);
             plist_dict_set_item(a, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSArray"), a}, 2);
         },
         Code::WrongType},
        {"point value of another kind",
         [] {
             plist_t v = plist_new_dict();
             plist_dict_set_item(v, "NS.special", plist_new_uint(4));
             plist_dict_set_item(v, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSValue"), v}, 2);
         },
         Code::InvalidValue},
        {"huge array count",
         [] {
             plist_t a = plist_new_dict();
             plist_t items = plist_new_array();
             // All ten elements refer to the same string, so the archive has just four objects and
             // it is the element count that goes over the limit.
             for (int i = 0; i < 10; ++i) plist_array_append_item(items, plist_new_uid(3));
             plist_dict_set_item(a, "NS.objects", items);
             plist_dict_set_item(a, "$class", plist_new_uid(1));
             return rawArchive({classEntry("NSArray"), a, plist_new_string("x")}, 2);
         },
         Code::TooLarge, smallCounts},
        {"too many objects", [] { return nestedArrays(5); }, Code::TooLarge, fewObjects},
        {"ASCII string with a NUL", [] { return patchedString("a\0cd"); }, Code::InvalidPlist},
        {"UTF-16 string with a NUL",
         [] {
             // "Ã©" forces UTF-16 storage; its 'a' (00 61) becomes U+0000.
             auto bytes = *ar::KeyedArchiver::archivedData(ar::Object::string("\xC3\xA9" "abc"));
             // Binary plists store UTF-16 with the high byte first, so this is "ab". Searching for
             // both characters makes a chance match elsewhere in the file less likely than a
             // search for 00 61.
             const uint8_t needle[] = {0x00, 0x61, 0x00, 0x62};
             auto it = std::search(bytes.begin(), bytes.end(), needle, needle + 4);
             EXPECT_NE(it, bytes.end());
             if (it != bytes.end()) it[1] = 0;
             return bytes;
         },
         Code::InvalidPlist},
        {"string that is not UTF-8", [] { return patchedString("a\xff\xfe" "d"); }, Code::InvalidValue},
        {"bare plist array as an object",
         [] { return rawArchive({plist_new_array()}, 1); }, Code::InvalidArchive},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = c.make();
        auto result = ar::KeyedUnarchiver::unarchive(bytes, c.limits);
        // An accepted input ends the whole test, since there is no error to inspect. A wrong code
        // or an empty message is only recorded, and the remaining cases still run.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, c.expected) << result.error().message;
        EXPECT_FALSE(result.error().message.empty());
    }
}

TEST(HostileArchives, NestingWithinTheLimitIsAccepted) {
    // The counterpart of the "deep nesting" case: 40 levels must pass while 500 give TooDeep. Only
    // NSArray objects occur here, so no test class has to be registered.
    auto result = ar::KeyedUnarchiver::unarchive(nestedArrays(40));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->isArray());
}

TEST(HostileArchives, FailureLeavesNoObjectBehind) {
    // The first child decodes fine, the second is damaged: the whole graph is
    // refused and every object made on the way is released.
    registerTestClasses();
    // A weak pointer watches the object without keeping it alive, so it can show whether the
    // failed read let go of it.
    std::weak_ptr<ar::Archivable> made;
    ar::registerClass("UmbrixTestWatched", {}, [&](ar::Decoder&) -> std::shared_ptr<ar::Archivable> {
        // A TestNode is made because the object becomes an element of children, which accepts
        // nodes only.
        auto leaf = std::make_shared<TestNode>();
        made = leaf;
        return leaf;
    });
    // 1 node class, 2 root node, 3 its children array, 4 a good object,
    // 5 an object with a dangling class reference, 6 array class, 7 watched class.
    plist_t a = plist_new_dict();
    // The good object comes before the damaged one, so that it already exists when the read of
    // object 5 fails.
    plist_dict_set_item(a, "NS.objects", uids({4, 5}));
    plist_dict_set_item(a, "$class", plist_new_uid(6));
    // The order of this list gives the objects their numbers, counted from 1. The archive ends at
    // object 7, so class reference 77 points at nothing.
    auto bytes = rawArchive({classEntry("UmbrixTestNode"), instance({{"children", plist_new_uid(3)}}, 1), a,
                             instance({}, 7), instance({}, 77), classEntry("NSArray"), classEntry("UmbrixTestWatched")},
                            2);
    auto result = ar::KeyedUnarchiver::unarchive(bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, Code::BadReference);
    EXPECT_TRUE(made.expired());
}

}  // namespace
