/*
 * Checks the text that dumpArchive produces by searching it for fragments, so layout between them
 * may change freely. The input is the shared sample graph, the same graph nested as data in a
 * plain property list, or a hand-built object table with bad references. The last kind shows that
 * damage is marked in the text, while bytes that are no property list give an error.
 */
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveDump.h"
#include "platform/archive/PropertyList.h"

using namespace archive_test;
namespace ar = umbrix::archive;

namespace {

std::vector<uint8_t> sample() {
    registerTestClasses();
    return *ar::KeyedArchiver::archivedData(ar::Object(makeSampleGraph()));
}

TEST(ArchiveDump, ListsTheObjectGraph) {
    auto text = ar::dumpArchive(sample());
    ASSERT_TRUE(text.ok()) << text.error().message;
    const std::string& t = *text;
    EXPECT_NE(t.find("root: @1 UmbrixTestNode"), std::string::npos) << t;
    // The name is @2 because $null takes 0, the root 1, and the name is the first value the root
    // encodes. The escapes are the UTF-8 bytes of two accented letters.
    EXPECT_NE(t.find("name: @2 \"root \xC3\xA9t\xC3\xA9\""), std::string::npos) << t;
    EXPECT_NE(t.find("count: 2147483647"), std::string::npos);
    EXPECT_NE(t.find("children: "), std::string::npos);
    EXPECT_NE(t.find("NSMutableArray [3]"), std::string::npos);
    // Children are encoded before the root's own buddy, so the shared node is first met under
    // child 0.
    EXPECT_NE(t.find("(shown above)"), std::string::npos);  // the shared buddy
    EXPECT_NE(t.find("\"alpha\": "), std::string::npos);   // dictionary entries by key
    EXPECT_NE(t.find("<data 5 bytes: 00 01 02 ff 00>"), std::string::npos);
    EXPECT_NE(t.find("$0: "), std::string::npos);
}

TEST(ArchiveDump, ShowsArchivesInsideADocumentDictionary) {
    ar::FlatPlist doc;
    doc.setData("QBArchiveControllerKey", sample());
    doc.setString("imageSize", "{0, 0}");
    auto text = ar::dumpArchive(*doc.binaryData());
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("QBArchiveControllerKey: <data"), std::string::npos);
    EXPECT_NE(text->find("  root: @1 UmbrixTestNode"), std::string::npos) << *text;
    EXPECT_NE(text->find("imageSize: \"{0, 0}\""), std::string::npos);
}

TEST(ArchiveDump, MarksCyclesAndBadReferencesInsteadOfFollowingThem) {
    // rawArchive puts $null at 0, so cls becomes 1 and obj 2. Thus "self" points back at obj, and
    // 500 lies far beyond the three entries.
    plist_t cls = classEntry("Anything");
    plist_t obj = plist_new_dict();
    plist_dict_set_item(obj, "self", plist_new_uid(2));
    plist_dict_set_item(obj, "far", plist_new_uid(500));
    plist_dict_set_item(obj, "$class", plist_new_uid(1));
    auto text = ar::dumpArchive(rawArchive({cls, obj}, 2));
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("self: @2 Anything <cycle>"), std::string::npos) << *text;
    EXPECT_NE(text->find("far: @500 <reference out of range>"), std::string::npos) << *text;
    EXPECT_FALSE(ar::dumpArchive(std::vector<uint8_t>{1, 2, 3}).ok());
}

}  // namespace
