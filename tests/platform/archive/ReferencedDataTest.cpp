// Large data objects are referenced where they lie instead of being copied
// into the property list: the archive's bytes must not change for it, and
// reading must give the same values however large data is handled.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace ar = umbrix::archive;

namespace {

// Blobs written through the referencing call (or the copying one), read back
// through the in-place view (or the copying one).
class BlobNode : public ar::Archivable {
public:
    std::vector<std::shared_ptr<const ar::Data>> blobs;
    std::vector<ar::Data> read;
    bool referenced = true;

    std::string archiveClassName() const override { return "UmbrixBlobNode"; }
    void encodeWithCoder(ar::Encoder& c) const override {
        c.encodeString("blobs", "title");
        for (size_t i = 0; i < blobs.size(); ++i) {
            const std::string key = "b" + std::to_string(i);
            if (referenced) c.encodeData(blobs[i]->data(), blobs[i]->size(), blobs[i], key);
            else c.encodeData(*blobs[i], key);
        }
        c.encodeInt32(int32_t(blobs.size()), "count");
    }
    static void registerClass() {
        ar::registerClass("UmbrixBlobNode", {"UmbrixBlobNode", "NSObject"},
                          [](ar::Decoder& c) -> std::shared_ptr<ar::Archivable> {
                              auto node = std::make_shared<BlobNode>();
                              const int32_t n = c.decodeInt32("count").value_or(0);
                              for (int32_t i = 0; i < n; ++i) {
                                  const std::string key = "b" + std::to_string(i);
                                  // Even keys through the view, odd ones through the copy.
                                  if (i % 2 == 0) {
                                      auto view = c.decodeDataBytes(key);
                                      if (!view) return nullptr;
                                      node->read.emplace_back(view->begin(), view->end());
                                  } else {
                                      auto copy = c.decodeData(key);
                                      if (!copy) return nullptr;
                                      node->read.push_back(std::move(*copy));
                                  }
                              }
                              return node;
                          });
    }
};

std::shared_ptr<const ar::Data> blob(size_t n, uint8_t seed) {
    auto d = std::make_shared<ar::Data>(n);
    for (size_t i = 0; i < n; ++i) (*d)[i] = uint8_t(seed + i * 7 + (i >> 8));
    return d;
}

}  // namespace

// Sizes around the points where the library changes the width of a length or
// of the offsets (256, 65536), data inside the marker (< 15 bytes), equal
// blobs (written once) and several blobs in one archive.
TEST(ReferencedData, ArchiveBytesEqualTheLibrarysAndReadBack) {
    BlobNode::registerClass();
    const std::vector<std::vector<size_t>> cases = {
        {0}, {5}, {14}, {15}, {200}, {255, 256}, {300, 65000}, {65300}, {65400}, {65500}, {65535}, {65536}, {70000},
        {70000, 70000, 12, 70000}, {1000, 2000, 3000, 200000},
    };
    for (const auto& sizes : cases) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        auto node = std::make_shared<BlobNode>();
        for (size_t i = 0; i < sizes.size(); ++i) node->blobs.push_back(blob(sizes[i], uint8_t(sizes[i] == 70000 ? 1 : i)));
        node->referenced = false;
        // Everything inside the property list: the library's own layout.
        auto plain = ar::KeyedArchiver::archivedPieces(ar::Object(node), std::numeric_limits<size_t>::max());
        ASSERT_TRUE(plain.ok()) << plain.error().message;
        const ar::Data expected = plain->flattened();
        for (const bool referenced : {false, true}) {
            node->referenced = referenced;
            for (const size_t from : {size_t(1), size_t(100), ar::kReferencedDataBytes}) {
                auto pieces = ar::KeyedArchiver::archivedPieces(ar::Object(node), from);
                ASSERT_TRUE(pieces.ok()) << pieces.error().message;
                EXPECT_EQ(pieces->size(), expected.size()) << "from " << from;
                EXPECT_TRUE(pieces->flattened() == expected) << "from " << from << " referenced " << referenced;
            }
        }
        auto data = ar::KeyedArchiver::archivedData(ar::Object(node));
        ASSERT_TRUE(data.ok());
        EXPECT_TRUE(*data == expected);

        for (const size_t from : {size_t(1), size_t(100), std::numeric_limits<size_t>::max()}) {
            ar::Limits limits;
            limits.referencedDataBytes = from;
            auto back = ar::KeyedUnarchiver::unarchive(expected, limits);
            ASSERT_TRUE(back.ok()) << back.error().message;
            auto read = back->as<BlobNode>();
            ASSERT_TRUE(read);
            ASSERT_EQ(read->read.size(), sizes.size());
            for (size_t i = 0; i < sizes.size(); ++i) EXPECT_TRUE(read->read[i] == *node->blobs[i]) << i;
        }
    }
}

// The referenced bytes stay alive with the pieces, after their node is gone.
TEST(ReferencedData, PiecesKeepTheirBytes) {
    BlobNode::registerClass();
    ar::DataPieces pieces;
    ar::Data expected;
    {
        auto node = std::make_shared<BlobNode>();
        node->blobs = {blob(100000, 3), blob(100001, 4)};
        expected = ar::KeyedArchiver::archivedPieces(ar::Object(node), std::numeric_limits<size_t>::max())->flattened();
        pieces = *ar::KeyedArchiver::archivedPieces(ar::Object(node));
    }
    ar::Data streamed;
    EXPECT_TRUE(pieces.writeTo([&](const uint8_t* p, size_t n) {
        streamed.insert(streamed.end(), p, p + n);
        return true;
    }));
    EXPECT_TRUE(streamed == expected);
    EXPECT_FALSE(pieces.writeTo([](const uint8_t*, size_t) { return false; }));
}

// A damaged file can lay one large data object inside another's bytes. The
// reader must refuse it (or read it as it stands), never cut it apart.
TEST(ReferencedData, DataInsideAnotherDataObjectIsNotCut) {
    std::vector<uint8_t> file = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    // Object 0 at 8: data of 64 bytes (offsets 11..74).
    file.insert(file.end(), {0x4F, 0x10, 64});
    std::vector<uint8_t> inner(64, 0xAB);
    // Object 1 at 21, inside object 0's bytes: data of 40 bytes.
    inner[10] = 0x4F;
    inner[11] = 0x10;
    inner[12] = 40;
    file.insert(file.end(), inner.begin(), inner.end());
    const uint8_t tableOffset = uint8_t(file.size());
    file.insert(file.end(), {8, 21});  // offset table, one byte an entry
    const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1,  0, 0, 0, 0, 0, 0, 0, 2,
                                 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, tableOffset};
    file.insert(file.end(), trailer, trailer + 32);

    ar::Limits limits;
    limits.referencedDataBytes = 32;
    auto decoded = ar::KeyedUnarchiver::unarchive(file.data(), file.size(), limits);
    ASSERT_FALSE(decoded);  // the root is no keyed archive
    EXPECT_FALSE(decoded.error().message.empty());
}
