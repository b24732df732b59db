/*
 * Supplies the archive tests with a sample object graph and with tools for building archives by
 * hand. The graph goes through the real coder: nodes write themselves key by key, and the
 * registered factories rebuild them when a class name is met during decoding. The raw helpers
 * bypass the archiver and assemble the property list directly, so a test can state references no
 * encoder would write. registerTestClasses must run before test objects are decoded.
 */
#include "ArchiveTestSupport.h"

#include <cmath>

namespace archive_test {

// The order of calls decides the object numbers in the archive, and tests rely on name coming
// first. Keys must match those in initWithCoder.
void TestNode::encodeWithCoder(ar::Encoder& c) const {
    c.encodeString(name, "name");
    c.encodeInt32(count, "count");
    c.encodeInt64(big, "big");
    c.encodeBool(flag, "flag");
    c.encodeFloat(ratio, "ratio");
    c.encodeDouble(weight, "weight");
    c.encodeSize(size, "size");
    c.encodeRect(rect, "rect");
    c.encodePoint(point, "point");
    c.encodePointValue(pointValue, "pointValue");
    c.encodeData(blob, "blob");
    c.encodeNumber(number, "number");
    c.encodeDictionary(tags, "tags");
    std::vector<ar::Object> kids(children.begin(), children.end());
    c.encodeArray(kids, "children", true);
    c.encodeObject(buddy, "buddy");
    // Written without a key, so the decoder has to fetch it with the matching keyless call.
    if (unkeyed) c.encodeObject(unkeyed);
}

// A value that cannot be decoded falls back to its default, and errors are looked at once, at the
// end. Child nodes come back here through the registered factory.
std::shared_ptr<TestNode> TestNode::initWithCoder(ar::Decoder& c) {
    auto n = std::make_shared<TestNode>();
    n->name = c.decodeString("name").value_or("");
    n->count = c.decodeInt32("count").value_or(0);
    n->big = c.decodeInt64("big").value_or(0);
    n->flag = c.decodeBool("flag").value_or(false);
    n->ratio = c.decodeFloat("ratio").value_or(0);
    n->weight = c.decodeDouble("weight").value_or(0);
    n->size = c.decodeSize("size").value_or(umbrix::Size{});
    n->rect = c.decodeRect("rect").value_or(umbrix::Rect{});
    n->point = c.decodePoint("point").value_or(umbrix::Point{});
    n->pointValue = c.decodePointValue("pointValue").value_or(umbrix::Point{});
    n->blob = c.decodeData("blob").value_or(ar::Data{});
    n->number = c.decodeNumber("number").value_or(ar::Number{});
    n->tags = c.decodeDictionary("tags").value_or(ar::Dictionary{});
    n->children = c.decodeArrayOf<TestNode>("children").value_or(std::vector<std::shared_ptr<TestNode>>{});
    n->buddy = c.decodeObjectOfClass<TestNode>("buddy");
    n->unkeyed = c.decodeObject().as<TestNode>();
    // Drops the half-filled node if any of the reads above put the decoder into its failed state.
    if (c.failed()) return nullptr;
    return n;
}

void registerTestClasses() {
    // The list runs from the class itself up through its bases.
    ar::registerClass("UmbrixTestNode", {"UmbrixTestNode", "UmbrixTestBase", "NSObject"},
                      [](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> { return TestNode::initWithCoder(c); });
    ar::registerClass("UmbrixTestLeaf", {"UmbrixTestLeaf"}, [](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> {
        auto leaf = std::make_shared<TestLeaf>();
        leaf->value = c.decodeFloat("value").value_or(0);
        return c.failed() ? nullptr : leaf;
    });
    // A factory that yields no object, for decoding a class that refuses its input.
    ar::registerClass("UmbrixTestRefuser", {}, [](ar::Decoder&) -> std::shared_ptr<ar::Archivable> { return nullptr; });
}

std::shared_ptr<TestNode> makeSampleGraph() {
    auto shared = std::make_shared<TestNode>();
    shared->name = "shared";
    shared->count = -7;

    auto root = std::make_shared<TestNode>();
    root->name = "root \xC3\xA9t\xC3\xA9";  // non-ASCII
    root->count = 2147483647;
    // This is -(2^53 + 1), which a double cannot hold; a detour through double would change it to
    // -9007199254740992.
    root->big = -9007199254740993LL;
    root->flag = true;
    root->ratio = 0.1f;
    root->weight = -1.0 / 3.0;
    root->size = {500, 333};
    // The width is the largest float and the height would underflow to zero as a float, so the
    // height survives only if stored as a double.
    root->rect = umbrix::Rect(-0.5, 12.25, 3.4028234663852886e+38, 1e-300);
    root->point = {0.1, -2};
    root->pointValue = {0.25, 0.75};
    root->blob = {0, 1, 2, 255, 0};
    root->number = ar::Number(2.5);
    root->tags.set("zeta", ar::Object::number(true));
    root->tags.set("alpha", ar::Object::string("first"));
    root->tags.set("mid", ar::Object::array({ar::Object::number(0.5), ar::Object::number(int64_t(-3))}));
    for (int i = 0; i < 3; ++i) {
        auto child = std::make_shared<TestNode>();
        child->name = "child " + std::to_string(i);
        child->count = i;
        child->buddy = shared;  // the same object from every child
        root->children.push_back(child);
    }
    // The fourth reference to one node, after those of the three children; identity has to
    // survive, not just equal contents.
    root->buddy = shared;
    root->unkeyed = std::make_shared<TestNode>();
    root->unkeyed->name = "unkeyed";
    return root;
}

// Copies the bytes out because the buffer belongs to libplist and needs its own release call. The
// caller must not use root afterwards.
std::vector<uint8_t> toBinary(plist_t root) {
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(bin), reinterpret_cast<uint8_t*>(bin) + len);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// The given objects are numbered from 1, as $null takes 0. Each node is handed to the tree and
// freed with it in toBinary, so none may be passed twice or used later. rootUid goes in unchecked.
std::vector<uint8_t> rawArchive(std::vector<plist_t> objects, uint64_t rootUid) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_dict_set_item(root, "$top", top);
    plist_t arr = plist_new_array();
    plist_array_append_item(arr, plist_new_string("$null"));
    for (plist_t o : objects) plist_array_append_item(arr, o);
    plist_dict_set_item(root, "$objects", arr);
    return toBinary(root);
}

// The caller owns the returned node until it is passed to rawArchive.
plist_t classEntry(const char* name) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_dict_set_item(d, "$classes", chain);
    return d;
}

}  // namespace archive_test
