// Equal contents must give byte-identical archives, also across processes
// (preset identifiers are MD5 digests of archive bytes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "ArchiveTestSupport.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/PlistNode.h"
#include <plist/plist.h>

extern char** environ;

using namespace archive_test;
namespace ar = umbrix::archive;

namespace {

std::string md5Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

std::vector<uint8_t> sampleArchive() {
    registerTestClasses();
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(makeSampleGraph()));
    EXPECT_TRUE(bytes.ok());
    return bytes ? *bytes : std::vector<uint8_t>{};
}

// Not a test on its own: writes the sample archive to the file named by
// UMBRIX_ARCHIVE_SAMPLE_OUT. Used by the cross-process test below and by the
// independent reader check registered with CTest.
TEST(ArchiveSample, WriteSampleFile) {
    const char* out = std::getenv("UMBRIX_ARCHIVE_SAMPLE_OUT");
    if (!out) GTEST_SKIP() << "UMBRIX_ARCHIVE_SAMPLE_OUT not set";
    const auto bytes = sampleArchive();
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

TEST(ArchiveDeterminism, TwoArchiversGiveEqualBytes) {
    const auto a = sampleArchive();
    const auto b = sampleArchive();  // a fresh graph with fresh pointers
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST(ArchiveDeterminism, DictionaryInsertionOrderDoesNotMatter) {
    ar::Dictionary d1, d2;
    for (const char* k : {"QBCurveGroup", "QBGlowGroup", "QBBasicTuneGroup", ""}) d1.set(k, ar::Object::string(k));
    for (const char* k : {"", "QBGlowGroup", "QBBasicTuneGroup", "QBCurveGroup"}) d2.set(k, ar::Object::string(k));
    auto a = ar::KeyedArchiver::archivedData(ar::Object::dictionary(d1));
    auto b = ar::KeyedArchiver::archivedData(ar::Object::dictionary(d2));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
}

TEST(ArchiveDeterminism, UidsFollowDepthFirstEncodeOrder) {
    registerTestClasses();
    auto root = std::make_shared<TestNode>();
    root->name = "r";
    auto child = std::make_shared<TestNode>();
    child->name = "c";
    root->buddy = child;
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(root));
    ASSERT_TRUE(bytes.ok());
    plist_t top = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes->data()), bytes->size(), &top);
    ASSERT_TRUE(top);
    plist_t objects = plist_dict_get_item(top, "$objects");
    auto str = [&](uint32_t i) {
        plist_t n = plist_array_get_item(objects, i);
        return plist_get_node_type(n) == PLIST_STRING ? ar::detail::plistString(n) : std::string("<non-string>");
    };
    // 0 $null, 1 root, 2 "r" (its first key), ... the child comes after the
    // root's earlier keys, its own name right after it.
    EXPECT_EQ(str(0), "$null");
    EXPECT_EQ(plist_get_node_type(plist_array_get_item(objects, 1)), PLIST_DICT);
    EXPECT_EQ(str(2), "r");
    plist_t rootDict = plist_array_get_item(objects, 1);
    const uint64_t childUid = ar::detail::plistUid(plist_dict_get_item(rootDict, "buddy"));
    EXPECT_EQ(str(static_cast<uint32_t>(childUid + 1)), "c");
    // The class entry follows the first instance's keys: after the child's
    // entries, since the child finished first.
    const uint64_t rootClass = ar::detail::plistUid(plist_dict_get_item(rootDict, "$class"));
    const uint64_t childClass =
        ar::detail::plistUid(plist_dict_get_item(plist_array_get_item(objects, childUid), "$class"));
    EXPECT_EQ(rootClass, childClass);
    EXPECT_GT(rootClass, childUid);
    plist_free(top);
}

TEST(ArchiveDeterminism, AnotherProcessWritesTheSameDigest) {
    char path[] = "/tmp/umbrix-archive-sample-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.push_back(std::string("UMBRIX_ARCHIVE_SAMPLE_OUT=") + path);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=ArchiveSample.WriteSampleFile";
    char* argv[] = {self.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> other((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(path);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(md5Hex(other), md5Hex(sampleArchive()));
}

}  // namespace

namespace {

// Writes each of its values as a fresh leaf made during encoding and freed
// right after, so consecutive leaves tend to land at one address.
class TemporaryLeaves : public ar::Archivable {
public:
    std::vector<float> values;
    std::string archiveClassName() const override { return "UmbrixTestTemporaryLeaves"; }
    void encodeWithCoder(ar::Encoder& c) const override {
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto leaf = std::make_shared<TestLeaf>();
            leaf->value = values[i];
            c.encodeObject(ar::Object(leaf), "leaf" + std::to_string(i));
        }
    }
};

TEST(ArchiveDeterminism, TemporaryInstancesAreNotMistakenForEarlierOnes) {
    registerTestClasses();
    ar::registerClass("UmbrixTestTemporaryLeaves", {"UmbrixTestTemporaryLeaves"},
                      [](ar::Decoder&) -> std::shared_ptr<ar::Archivable> { return std::make_shared<TemporaryLeaves>(); });
    auto root = std::make_shared<TemporaryLeaves>();
    root->values = {1.f, 2.f, 3.f, 4.f};
    auto bytes = ar::KeyedArchiver::archivedData(ar::Object(root));
    ASSERT_TRUE(bytes.ok());
    auto decoded = ar::KeyedUnarchiver::unarchive(bytes->data(), bytes->size());
    ASSERT_TRUE(decoded);
    // Read the leaves back straight from the archive's object table.
    plist_t plist = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes->data()), static_cast<uint32_t>(bytes->size()), &plist);
    ASSERT_NE(plist, nullptr);
    plist_t objects = plist_dict_get_item(plist, "$objects");
    std::set<float> seen;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        if (plist_get_node_type(item) != PLIST_DICT) continue;
        if (plist_t v = plist_dict_get_item(item, "value")) {
            double d = 0;
            plist_get_real_val(v, &d);
            seen.insert(static_cast<float>(d));
        }
    }
    plist_free(plist);
    EXPECT_EQ(seen, (std::set<float>{1.f, 2.f, 3.f, 4.f}));
}

// Equal data objects: the archive holds each content once, whatever the
// addresses of the intermediate nodes, so repeated archiving gives one byte
// sequence. Hundreds of equal blocks made collisions in the writer's
// address-keyed table (and so a varying number of data objects) near certain.
TEST(ArchiveDeterminism, EqualDataIsWrittenOnceAndAlike) {
    const ar::Data block{'M', 0x80, 0, 'W', '_', 'v', 'a', 'l', 'u', 'e', 's', 0x80};
    ar::Data other = block;
    other.back() = 0x81;
    auto archive = [&] {
        std::vector<ar::Object> items;
        for (int i = 0; i < 600; ++i) items.push_back(ar::Object::data(i % 3 == 2 ? other : block));
        items.push_back(ar::Object::data({}));
        items.push_back(ar::Object::data({}));
        auto bytes = ar::KeyedArchiver::archivedData(ar::Object::array(std::move(items)));
        EXPECT_TRUE(bytes.ok());
        return bytes ? *bytes : ar::Data{};
    };
    const ar::Data first = archive();
    std::vector<std::unique_ptr<char[]>> noise;  // moves the allocator on between the runs
    for (int i = 1; i < 64; ++i) noise.emplace_back(new char[std::size_t(i) * 24]);
    const ar::Data second = archive();
    EXPECT_TRUE(first == second) << "two archives of equal contents differ";

    plist_t plist = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(first.data()), static_cast<uint32_t>(first.size()), &plist);
    ASSERT_NE(plist, nullptr);
    plist_t objects = plist_dict_get_item(plist, "$objects");
    int dataObjects = 0;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i)
        if (plist_get_node_type(plist_array_get_item(objects, i)) == PLIST_DATA) ++dataObjects;
    plist_free(plist);
    EXPECT_EQ(dataObjects, 3);

    auto decoded = ar::KeyedUnarchiver::unarchive(first.data(), first.size());
    ASSERT_TRUE(decoded && decoded->isArray());
    const auto& items = decoded->arrayValue().items;
    ASSERT_EQ(items.size(), 602u);
    for (std::size_t i = 0; i < 600; ++i) EXPECT_EQ(items[i].dataValue(), i % 3 == 2 ? other : block) << i;
    EXPECT_TRUE(items[601].dataValue().empty());
}

}  // namespace
