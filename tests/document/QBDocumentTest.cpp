// The native document file: writing, strict reading, the working copy and
// the caches folder (always a temporary XDG_CACHE_HOME here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document/DocumentTestPictures.h"
#include "document/QBDocument.h"
#include "imaging/QBImage.h"
#include "platform/archive/PropertyList.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/files/AtomicFile.h"
#include "document/QBMask.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes, reads and damages native documents inside a temporary cache folder. A document takes a
// photo by URL, keeps its bytes in a working copy in the caches folder, and saves them with the
// archived layers and an optional thumbnail in one flat property list. Reading goes the other way:
// it checks the list, replaces the layer controller and writes a new working copy, which close()
// removes. Many tests look at what is left after a failure: the old stack, the old file, and no
// stray copies. The photo is plain text under a .jpg name, because its bytes are compared and not
// its picture.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    return umbrix::test::gradientPicture(w, h);
}

// Creates the parent folders first, so a test can name a nested path in one call.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty result, so comparing two missing files would pass.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class QBDocumentTest : public ::testing::Test {
protected:
    // Declared before the scoped installer that refers to it, so it is destroyed after it.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    fs::path cache;
    fs::path photo;

    void SetUp() override {
        cache = fs::temp_directory_path() / ("umbrix-doc-test-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since several tests
        // expect an empty caches folder.
        fs::remove_all(cache);
        fs::create_directories(cache);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        photo = cache / "photo.jpg";
        writeFile(photo, "not really a jpeg, only bytes to carry");
    }
    void TearDown() override {
        ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(cache);
    }
    void settle() {
        // Work on one queue can post to the other, so the pair is run several times; a longer
        // chain than four passes would not be settled.
        for (int i = 0; i < 4; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            main.runOnce();
        }
    }
    std::vector<fs::path> workingCopies() {
        std::vector<fs::path> out;
        // Before the first working copy the folder may not exist, and directory_iterator would
        // throw on it.
        if (!fs::exists(QBDocument::cachesPath())) return out;
        // Looks at the top level only; a copy deeper in the folder would not be listed.
        for (const auto& e : fs::directory_iterator(QBDocument::cachesPath()))
            if (e.path().filename().string().find("_tmp.") != std::string::npos) out.push_back(e.path());
        return out;
    }
    // A saved document of the photo with a thumbnail of w x h and the orientation.
    Bytes saved(std::size_t w, std::size_t h, int orientation) {
        auto doc = QBDocument::create();
        std::string error;
        EXPECT_TRUE(doc->setURL(photo, &error)) << error;
        // dataOfType packs the bytes of the working copy, so the copy must exist before it is
        // called.
        EXPECT_TRUE(doc->writeWorkingCopy(&error)) << error;
        doc->layerController()->setOrientation(orientation);
        // A width of 0 asks for a document without a thumbnail.
        if (w) doc->setThumbnail(picture(w, h));
        Bytes bytes;
        EXPECT_TRUE(doc->dataOfType(QBDocument::kDocumentType, bytes, &error)) << error;
        // Removes the working copy, so callers start with none in the caches folder.
        doc->close();
        settle();
        return bytes;
    }
};

// The size stored is that of the upright thumbnail: orientations 6 and 8 turn 40 x 30 into {30,
// 40}, while 1, 3 and 5 keep {40, 30}. Without a thumbnail the size is still written, as {0, 0}.
TEST_F(QBDocumentTest, TheThumbnailIsSavedUprightWithItsSize) {
    struct Case {
        std::size_t w, h;
        int orientation;
        const char* size;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 1, "{0, 0}"}, {40, 30, 1, "{40, 30}"}, {40, 30, 6, "{30, 40}"},
                                           {40, 30, 3, "{40, 30}"}, {40, 30, 8, "{30, 40}"}, {40, 30, 5, "{40, 30}"}}) {
        auto plist = umbrix::archive::FlatPlist::fromBinary(saved(c.w, c.h, c.orientation));
        ASSERT_TRUE(plist);
        ASSERT_TRUE(plist->string("imageSize"));
        EXPECT_EQ(*plist->string("imageSize"), c.size) << c.orientation;
        EXPECT_EQ(plist->contains("thumbnail"), c.w != 0);
        if (c.w) {
            // The two letters that open a little-endian TIFF file.
            EXPECT_EQ(std::string(plist->data("thumbnail")->begin(), plist->data("thumbnail")->begin() + 2), "II");
        }
        EXPECT_EQ(*plist->string("QBArchiveExtentionKey"), "jpg");
        EXPECT_EQ(*plist->data("QBArchiveOriginalImageKey"), readFile(photo));
    }
}

TEST_F(QBDocumentTest, ReadingWritesTheStoredBytesToANewWorkingCopy) {
    const Bytes file = saved(40, 30, 1);
    ASSERT_TRUE(workingCopies().empty());  // close removed the first one
    auto doc = QBDocument::create();
    auto before = doc->layerController();
    std::string error;
    // The call returns true although it read nothing, so a true result by itself does not mean
    // that a stack was loaded.
    EXPECT_TRUE(doc->readFromData(file, "public.jpeg", &error));  // another type: nothing read
    EXPECT_EQ(doc->layerController(), before);
    EXPECT_TRUE(workingCopies().empty());

    ASSERT_TRUE(doc->readFromData(file, QBDocument::kDocumentType, &error)) << error;
    // Reading puts a new controller in place; a pointer taken earlier still refers to the old
    // stack and must be fetched again.
    EXPECT_NE(doc->layerController(), before);
    auto location = doc->originalImageLocation();
    ASSERT_TRUE(location);
    EXPECT_NE(location->filename().string().find("_tmp.jpg"), std::string::npos);
    EXPECT_EQ(readFile(*location), readFile(photo));
    // A copy another process might clear is held: clearCaches keeps it.
    QBDocument::clearCaches();
    EXPECT_TRUE(fs::exists(*location));
    doc->close();
    EXPECT_FALSE(fs::exists(*location));
}

// Layers, blend modes and orientation travel in the data, but the picture does not, so the
// receiver has to set it again. Encoding the received stack gives the same bytes.
TEST_F(QBDocumentTest, HostDataGivesAnEqualStackAndBadDataKeepsTheStack) {
    auto doc = QBDocument::create();
    auto c = doc->layerController();
    c->setImage(picture(40, 30));
    c->addLayerAboveLayer(c->layers().back());
    c->layers()[1]->setBlendMode(4);
    c->setOrientation(6);
    // Lets the work started by the changes finish before the stack is encoded.
    settle();
    const Bytes data = doc->documentData();
    auto other = QBDocument::create();
    other->setDocumentData(data);
    auto d = other->layerController();
    EXPECT_EQ(d->layerCount(), 2u);
    EXPECT_EQ(d->layers()[1]->blendMode(), 4);
    EXPECT_EQ(d->orientation(), 6);
    EXPECT_FALSE(d->image());
    EXPECT_EQ(other->documentData(), data);
    // Three bytes are no archive. The call returns no error, and the stack stays the very same
    // object.
    other->setDocumentData(Bytes{1, 2, 3});
    EXPECT_EQ(other->layerController(), d);
}

// A file goes only if its name has the pattern of a working copy, it lies in the caches folder at
// any depth, and nobody holds a lock on it. Each file here breaks one of these conditions, except
// the first, which must go.
TEST_F(QBDocumentTest, ClearCachesRemovesOnlyOurUnheldCopies) {
    const fs::path folder = QBDocument::cachesPath();
    writeFile(folder / "a" / "b" / "1700000000.123456_tmp.png", "old");
    writeFile(folder / "a" / "notes.txt", "keep");
    writeFile(folder / "other.png", "not ours by name");
    writeFile(cache / "outside" / "1700000000.5_tmp.png", "outside the folder");
    // The link's name fits the pattern but it points outside the folder, so following it would
    // delete a file that does not belong to the caches.
    fs::create_symlink(cache / "outside" / "1700000000.5_tmp.png", folder / "1700000001.0_tmp.png");
    writeFile(folder / "1700000002.0_tmp.jpg", "held");
    // A flock lock belongs to the open file and not to the process, so it stands in the way of an
    // exclusive lock taken through another descriptor even within this test.
    const int held = ::open((folder / "1700000002.0_tmp.jpg").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    QBDocument::clearCaches();
    EXPECT_FALSE(fs::exists(folder / "a" / "b" / "1700000000.123456_tmp.png"));
    EXPECT_TRUE(fs::exists(folder / "a" / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "other.png"));
    EXPECT_TRUE(fs::exists(cache / "outside" / "1700000000.5_tmp.png"));
    EXPECT_TRUE(fs::exists(folder / "1700000002.0_tmp.jpg"));
    ::close(held);
}

TEST_F(QBDocumentTest, DamagedFilesAreRefusedWithoutAWorkingCopy) {
    const Bytes good = saved(0, 0, 1);
    auto good_plist = umbrix::archive::FlatPlist::fromBinary(good);
    ASSERT_TRUE(good_plist);
    // Changes a copy of a good property list, so each refusal has the one edit as its cause.
    auto variant = [&](const std::function<void(umbrix::archive::FlatPlist&)>& change) {
        umbrix::archive::FlatPlist p = *good_plist;
        change(p);
        return *p.binaryData();
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The path case matters most: the extension becomes part of the working copy's name, so "../x"
    // could lead out of the caches folder.
    std::vector<Case> cases{
        {"truncated", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"not a plist", Bytes{'b', 'p', 'l', 'i', 's', 't'}},
        {"no layers", variant([](auto& p) { p.setString("QBArchiveControllerKey", "x"); })},
        {"layers not an archive", variant([](auto& p) { p.setData("QBArchiveControllerKey", {1, 2, 3}); })},
        {"image not data", variant([](auto& p) { p.setString("QBArchiveOriginalImageKey", "x"); })},
        {"extension not text", variant([](auto& p) { p.setInteger("QBArchiveExtentionKey", 3); })},
        {"extension with a path", variant([](auto& p) { p.setString("QBArchiveExtentionKey", "../x"); })},
        {"size not text", variant([](auto& p) { p.setInteger("imageSize", 3); })},
    };
    // Stacks the writer accepts but a reader must refuse.
    auto stored = [&](const std::function<void(QBLayerController&)>& change) {
        auto doc = QBDocument::create();
        std::string error;
        EXPECT_TRUE(doc->setURL(photo, &error)) << error;
        EXPECT_TRUE(doc->writeWorkingCopy(&error)) << error;
        auto c = doc->layerController();
        // Gives the layers a size of 40 x 30, against which the 20 x 10 mask below is wrong.
        c->setImage(picture(40, 30));
        settle();
        change(*c);
        settle();
        Bytes bytes;
        EXPECT_TRUE(doc->dataOfType(QBDocument::kDocumentType, bytes, &error)) << error;
        // Removes this document's working copy; otherwise the check for leftover copies in the
        // loop below would find it.
        doc->close();
        return bytes;
    };
    cases.push_back({"a mask not of its layer's size", stored([](QBLayerController& c) {
                         c.layers()[0]->setMask(QBMask::create({20, 10}));
                     })});
    cases.push_back({"a layer without its final group", stored([](QBLayerController& c) {
                         auto groups = QBLayer::velmoraLayer()->groups();
                         // Drops only the last group, so the layer is well formed apart from that.
                         groups.pop_back();
                         c.insertLayer(QBLayer::initWithGroups(groups), c.layers().back(), false);
                     })});
    for (const Case& c : cases) {
        auto doc = QBDocument::create();
        std::string error;
        EXPECT_FALSE(doc->readFromData(c.bytes, QBDocument::kDocumentType, &error)) << c.what;
        EXPECT_NE(error.find("damaged"), std::string::npos) << c.what << ": " << error;
        // A refusal must leave no copy behind, whether the fault is in the list itself or deep in
        // the layers.
        EXPECT_TRUE(workingCopies().empty()) << c.what;
    }
}

// A save needs the working copy. When that is gone the save fails, and the file already at the
// target keeps its bytes.
TEST_F(QBDocumentTest, SavingFailsWithoutTheOriginalAndKeepsTheOldFile) {
    auto doc = QBDocument::create();
    std::string error;
    ASSERT_TRUE(doc->setURL(photo, &error));
    ASSERT_TRUE(doc->writeWorkingCopy(&error));
    const fs::path target = cache / "edit.qbd";
    ASSERT_TRUE(doc->writeToPath(target, &error)) << error;
    const Bytes before = readFile(target);
    // Takes away the source of the original's bytes while the document stays open.
    fs::remove(*doc->originalImageLocation());
    EXPECT_FALSE(doc->writeToPath(target, &error));
    EXPECT_NE(error.find("original image"), std::string::npos) << error;
    EXPECT_EQ(readFile(target), before);

    // The saved file opens again.
    auto reopened = QBDocument::create();
    ASSERT_TRUE(reopened->readFromPath(target, &error)) << error;
    EXPECT_EQ(reopened->documentPath(), target);
    // The bytes come from the saved file itself, so the loss of the first working copy does no
    // harm here.
    EXPECT_EQ(readFile(*reopened->originalImageLocation()), readFile(photo));
    reopened->close();
    doc->close();
}

// A save interrupted at any step of the writer leaves the existing document
// byte for byte and no temporary beside it.
TEST_F(QBDocumentTest, InterruptedSavesKeepTheOldDocument) {
    auto doc = QBDocument::create();
    std::string error;
    ASSERT_TRUE(doc->setURL(photo, &error));
    ASSERT_TRUE(doc->writeWorkingCopy(&error));
    // A folder that holds nothing but the target, so a listing shows any temporary the writer
    // leaves.
    const fs::path folder = cache / "documents";
    fs::create_directories(folder);
    const fs::path target = folder / "edit.qbd";
    ASSERT_TRUE(doc->writeToPath(target, &error)) << error;
    const Bytes before = readFile(target);
    auto c = doc->layerController();
    c->addLayerAboveLayer(c->layers().back());  // the next save would differ
    settle();
    using umbrix::AtomicFileStep;
    // Breaks the writer at each step in turn, up to the rename that would put the new file in
    // place of the old.
    for (AtomicFileStep step : {AtomicFileStep::kOpen, AtomicFileStep::kWrite, AtomicFileStep::kFlush,
                                AtomicFileStep::kClose, AtomicFileStep::kRename}) {
        SCOPED_TRACE(int(step));
        umbrix::setAtomicFileFailingStep(step);
        EXPECT_FALSE(doc->writeToPath(target, &error));
        // Put back at once, so later saves run normally.
        umbrix::setAtomicFileFailingStep(AtomicFileStep::kNone);
        EXPECT_NE(error.find("cannot save"), std::string::npos) << error;
        EXPECT_EQ(readFile(target), before);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"edit.qbd"});
    }
    // The same save with no failing step goes through and changes the file, which shows that the
    // equal bytes above were due to the failures and not to an unchanged document.
    ASSERT_TRUE(doc->writeToPath(target, &error)) << error;
    EXPECT_NE(readFile(target), before);
    doc->close();
}

// Writes a document for the independent reader (check_document.py) when
// UMBRIX_DOCUMENT_SAMPLE_OUT names the file: two layers, a painted mask, a
// crop, orientation 6 and a thumbnail; the photo's bytes beside it as
// "<file>.original".
TEST_F(QBDocumentTest, WriteSampleFile) {
    const char* out = std::getenv("UMBRIX_DOCUMENT_SAMPLE_OUT");
    if (!out) GTEST_SKIP() << "UMBRIX_DOCUMENT_SAMPLE_OUT not set";
    auto doc = QBDocument::create();
    std::string error;
    ASSERT_TRUE(doc->setURL(photo, &error)) << error;
    ASSERT_TRUE(doc->writeWorkingCopy(&error)) << error;
    auto c = doc->layerController();
    c->setImage(picture(40, 30));
    settle();
    c->addLayerAboveLayer(c->layers().back());
    settle();
    auto mask = c->layers()[1]->mask();
    ASSERT_TRUE(mask);
    // Written on the image processing queue, so the bytes do not change under work that is running
    // there.
    runSynchronouslyOnImageProcessingQueue([&] {
        // One byte for each pixel of the 40 x 30 picture. The cast wraps at 256: i = 36 gives 252,
        // and i = 37 gives 259 - 256 = 3.
        for (std::size_t i = 0; i < 40 * 30; ++i) mask->committedBytes()[i] = std::uint8_t(i * 7);
    });
    c->setOrientation(6);
    // With orientation 6 the thumbnail is stored upright, so this one of 20 x 15 is written as 15
    // x 20.
    doc->setThumbnail(picture(20, 15));
    settle();
    ASSERT_TRUE(doc->writeToPath(out, &error)) << error;
    std::ofstream(std::string(out) + ".original", std::ios::binary)
        .write(reinterpret_cast<const char*>(readFile(photo).data()), std::streamsize(readFile(photo).size()));
    doc->close();
}

}  // namespace
