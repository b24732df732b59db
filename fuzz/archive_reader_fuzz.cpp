// libFuzzer target for the keyed archive reader, the archive listing and the
// flat plist reader. Every input must give a value or a clean error; an
// archive that decodes must archive again and decode again.
//
// Seed corpus: fuzz/corpus/archive_reader/, written by this program:
//   UMBRIX_FUZZ_WRITE_SEEDS=fuzz/corpus/archive_reader build-fuzz/fuzz/archive_reader_fuzz
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/QBCropDescription.h"
#include "platform/archive/ArchiveDump.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/PropertyList.h"

namespace ar = umbrix::archive;

namespace {

// Uses every decoder call so the fuzzer reaches all of them.
class FuzzNode : public ar::Archivable {
public:
    std::string name;
    int32_t count = 0;
    int64_t big = 0;
    bool flag = false;
    float ratio = 0;
    double weight = 0;
    umbrix::Size size;
    umbrix::Rect rect;
    // Two fields of the same type because the coder has two separate point forms, encodePoint and
    // encodePointValue, and each needs its own key.
    umbrix::Point point, pointValue;
    ar::Data blob;
    // Empty means the key was absent. encodeWithCoder then leaves the key out again, so absence
    // survives a round trip, unlike the fields that fall back to a default.
    std::optional<ar::Number> number;
    std::optional<ar::Dictionary> tags;
    std::vector<std::shared_ptr<FuzzNode>> children;
    std::shared_ptr<FuzzNode> buddy;
    ar::Object any;
    ar::Object unkeyed;

    std::string archiveClassName() const override { return "UmbrixFuzzNode"; }
    // Every key here must match its read in initWithCoder. A mistyped key would not stop the
    // decoding: value_or would quietly put a default in its place.
    void encodeWithCoder(ar::Encoder& c) const override {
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
        if (number) c.encodeNumber(*number, "number");
        if (tags) c.encodeDictionary(*tags, "tags");
        c.encodeArray(std::vector<ar::Object>(children.begin(), children.end()), "children", true);
        c.encodeObject(buddy, "buddy");
        c.encodeObject(any, "any");
        // Written without a key, after all the keyed values, and only when there is something to
        // write. initWithCoder asks for it every time, so nodes lacking one exercise that call
        // too.
        if (!unkeyed.isNull()) c.encodeObject(unkeyed);
    }
    // Missing values become defaults, so an archive holding only some of the keys still yields a
    // node. Children and buddy are FuzzNodes themselves, so nested nodes come back through this
    // function.
    static std::shared_ptr<ar::Archivable> initWithCoder(ar::Decoder& c) {
        auto n = std::make_shared<FuzzNode>();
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
        n->number = c.decodeNumber("number");
        n->tags = c.decodeDictionary("tags");
        // A missing array and an empty one both end up as an empty vector, which encodeWithCoder
        // writes as an empty array.
        n->children = c.decodeArrayOf<FuzzNode>("children").value_or(std::vector<std::shared_ptr<FuzzNode>>{});
        n->buddy = c.decodeObjectOfClass<FuzzNode>("buddy");
        n->any = c.decodeObject("any");
        n->unkeyed = c.decodeObject();
        (void)c.containsValueForKey("name");
        // Asked once after all the reads, because value_or hides which of them gave nothing. A
        // failed decode drops the partly filled node.
        if (c.failed()) return nullptr;
        return n;
    }
};

// The directory must already exist, since ofstream does not create one. Binary mode keeps the
// bytes free of newline translation.
void writeFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeSeeds(const std::string& dir) {
    auto shared = std::make_shared<FuzzNode>();
    shared->name = "shared";
    auto root = std::make_shared<FuzzNode>();
    root->name = "root";
    root->count = -3;
    // 2 to the power 40, or 1099511627776, does not fit in 32 bits, so it needs the 64-bit path
    // that count does not.
    root->big = 1LL << 40;
    root->flag = true;
    root->ratio = 0.5f;
    root->weight = 1.0 / 3.0;
    root->size = {500, 333};
    root->rect = umbrix::Rect(1, 2, 3, 4);
    root->point = {0.5, 0.25};
    root->pointValue = {1, 0};
    // Three bytes stay below the 32-byte threshold set in LLVMFuzzerTestOneInput, so this blob is
    // not one of those read in place.
    root->blob = {1, 2, 3};
    root->number = ar::Number(true);
    ar::Dictionary tags;
    tags.set("a", ar::Object::string("x"));
    tags.set("b", ar::Object::array({ar::Object::number(0.5), ar::Object::number(0.5)}));
    root->tags = tags;
    // The first child is also the buddy below, so one node is reached by two paths. The second
    // child keeps every default and has no number, tags or unkeyed object.
    root->children = {shared, std::make_shared<FuzzNode>()};
    root->buddy = shared;
    root->unkeyed = ar::Object::string("unkeyed");
    writeFile(dir, "node_graph.archive", *ar::KeyedArchiver::archivedData(ar::Object(root)));

    QBCropDescription crop;
    crop.setImageSize({6000, 4000});
    crop.setAspectRatio(QBAspectRatioOriginal);
    crop.setCropRect(umbrix::Rect(10, 20, 3000, 2000));
    crop.setRotation(0.1);
    crop.setGuidesType(2);
    // Kept in a variable because the bytes serve twice: as a seed of their own and as the data
    // value inside document.plist.
    const auto cropBytes = *ar::KeyedArchiver::archivedData(crop);
    writeFile(dir, "crop.archive", cropBytes);

    // Three nested levels, filled from the innermost out: params goes into groups, and groups into
    // preset.
    ar::Dictionary params, groups, preset;
    params.set("QBGlowEffect_Amount", ar::Object::number(25.0));
    groups.set("QBGlowGroup", ar::Object::dictionary(params));
    preset.set("QBPresetParametersKey", ar::Object::dictionary(groups));
    writeFile(dir, "dictionary.archive", *ar::KeyedArchiver::archivedData(ar::Object::dictionary(preset)));

    writeFile(dir, "points.archive",
              *ar::KeyedArchiver::archivedData(
                  ar::Object::array({ar::Object::pointValue({0, 0}), ar::Object::pointValue({1, 1})}, true)));

    ar::FlatPlist doc;
    doc.setData("QBArchiveControllerKey", cropBytes);
    doc.setString("imageSize", "{0, 0}");
    doc.setString("QBArchiveExtentionKey", "jpg");
    writeFile(dir, "document.plist", *doc.binaryData());
}

}  // namespace

// libFuzzer calls this once before the first input. Both classes are registered before any seed is
// written or input decoded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QBCropDescription::registerArchiveClass();
    // The first name must equal what archiveClassName returns, as that ties an archived node to
    // this initializer.
    ar::registerClass("UmbrixFuzzNode", {"UmbrixFuzzNode", "NSObject"}, FuzzNode::initWithCoder);
    if (const char* dir = std::getenv("UMBRIX_FUZZ_WRITE_SEEDS")) {
        writeSeeds(dir);
        // Ends the process before fuzzing starts, so the variable must be unset for a fuzzing run.
        std::exit(0);
    }
    return 0;
}

// The same bytes go to all three readers, whatever the first one answers. The listing and the flat
// plist results are dropped, so those two calls only show crashes and sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ar::Limits limits;
    // 1 << 20 is 1048576 bytes, or 1 MiB.
    limits.maxBytes = 1 << 20;
    // Data from 32 bytes on is read in place (cut out of the parsed plist).
    limits.referencedDataBytes = 32;
    auto decoded = ar::KeyedUnarchiver::unarchive(data, size, limits);
    if (decoded) {
        // What the reader accepts, the writer must write and the reader read again.
        auto again = ar::KeyedArchiver::archivedData(*decoded);
        if (!again) {
            // Printed before the trap, which ends the process at once and makes libFuzzer report
            // the input.
            std::fprintf(stderr, "re-archiving failed: %s\n", again.error().message.c_str());
            __builtin_trap();
        }
        // This read does not take the limits set above. It checks that decoding succeeds and does
        // not compare the two results.
        if (!ar::KeyedUnarchiver::unarchive(*again)) __builtin_trap();
    } else if (decoded.error().message.empty()) {
        // Rejecting an input is fine, but the error must say why: an empty message counts as a
        // failure.
        __builtin_trap();
    }
    (void)ar::dumpArchive(data, size);
    (void)ar::FlatPlist::fromBinary(data, size);
    // Zero lets libFuzzer add the input to its corpus, including inputs that were cleanly
    // rejected.
    return 0;
}
