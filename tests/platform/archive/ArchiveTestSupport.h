#pragma once
// Classes and helpers shared by the archive tests.
#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/Archivable.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace archive_test {

namespace ar = umbrix::archive;

// A model object that uses every coder call.
class TestNode : public ar::Archivable {
public:
    std::string name;
    int32_t count = 0;
    int64_t big = 0;
    bool flag = false;
    float ratio = 0;
    double weight = 0;
    umbrix::Size size;
    umbrix::Rect rect;
    umbrix::Point point;
    umbrix::Point pointValue;
    ar::Data blob;
    ar::Number number;
    ar::Dictionary tags;
    std::vector<std::shared_ptr<TestNode>> children;
    std::shared_ptr<TestNode> buddy;  // may be shared with others, or nil
    std::shared_ptr<TestNode> unkeyed;

    std::string archiveClassName() const override { return "UmbrixTestNode"; }
    void encodeWithCoder(ar::Encoder& c) const override;
    static std::shared_ptr<TestNode> initWithCoder(ar::Decoder& c);
};

// A leaf that only reads an optional float, used by hostile cases.
class TestLeaf : public ar::Archivable {
public:
    float value = 0;
    std::string archiveClassName() const override { return "UmbrixTestLeaf"; }
    void encodeWithCoder(ar::Encoder& c) const override { c.encodeFloat(value, "value"); }
};

void registerTestClasses();

// A sample graph touching every kind of value (deterministic contents).
std::shared_ptr<TestNode> makeSampleGraph();

// Raw archive building for hostile inputs: $objects given as plist nodes
// (ownership taken), root UID given.
std::vector<uint8_t> rawArchive(std::vector<plist_t> objects, uint64_t rootUid);
plist_t classEntry(const char* name);
std::vector<uint8_t> toBinary(plist_t root);  // frees root

}  // namespace archive_test
