/*
 * Checks how an image's pixel buffer moves out to a swap file in the cache folder and back. The
 * fixture points XDG_CACHE_HOME at a scratch folder, so files land where the tests can inspect
 * them. A swap drops the buffer and leaves a path; a load brings the floats back and gives up the
 * reference to the file. Copies share that file, which stays on disk until its last holder lets
 * go. Failing paths are covered too: no data, a symlinked folder, a shortened file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imaging/QBImage.h"

namespace fs = std::filesystem;

namespace {

class QBImageSwapTest : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv runs, because the pointer from getenv may not survive
        // a change to the environment. hadOld_ tells an unset variable from one set to an empty
        // string, so TearDown restores the right state.
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) saved_ = old;
        hadOld_ = old != nullptr;
        dir_ = fs::temp_directory_path() / ("qbimage-swap-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_) ::setenv("XDG_CACHE_HOME", saved_.c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(dir_);
    }
    // 5 x 3 pixels of 4 floats make the 60 values, 0 to 29.5. Multiples of one half are exact in
    // float, so the reloaded pixels can be compared for equality.
    static std::shared_ptr<QBImage> image() {
        auto img = QBImage::createWithSize(5, 3);
        for (std::size_t i = 0; i < 60; ++i) img->data()[i] = float(i) * 0.5f;
        return img;
    }
    fs::path dir_;
    std::string saved_;
    bool hadOld_ = false;
};

TEST_F(QBImageSwapTest, SwapWritesAPrivateFileAndLoadRestoresIt) {
    auto img = image();
    const auto before = std::vector<float>(img->data(), img->data() + 60);
    ASSERT_TRUE(img->swap());
    EXPECT_FALSE(img->hasData());
    const std::string path = img->swapPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), dir_ / "umbrix-rw" / "swap");
    struct stat st;
    // lstat reports on the path itself, so a symbolic link here would not pass for the file it
    // points to.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 5 * 3 * 16);
    ASSERT_EQ(::stat((dir_ / "umbrix-rw" / "swap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Swapping again with a file already present just drops the buffer.
    EXPECT_TRUE(img->swap());

    ASSERT_TRUE(img->load());
    ASSERT_TRUE(img->hasData());
    EXPECT_EQ(std::vector<float>(img->data(), img->data() + 60), before);
    EXPECT_FALSE(fs::exists(path));  // last reference gone
    EXPECT_TRUE(img->swapPath().empty());
    EXPECT_TRUE(img->load());  // a buffer is present
}

TEST_F(QBImageSwapTest, CopiesShareTheFileUntilTheLastRelease) {
    auto img = image();
    auto copy = img->swapAndReturnCopy();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(img->hasData());
    EXPECT_TRUE(copy->hasData());
    const std::string path = img->swapPath();
    EXPECT_EQ(copy->swapPath(), path);
    // Holds no pixels, yet counts as a holder of the file: it alone keeps the path alive after the
    // other two are reset.
    auto third = img->copyNoData();
    img.reset();
    copy.reset();
    EXPECT_TRUE(fs::exists(path));
    third.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(QBImageSwapTest, FailuresKeepTheBuffer) {
    auto empty = QBImage::create();
    EXPECT_FALSE(empty->swap());
    EXPECT_FALSE(empty->load());
    EXPECT_EQ(empty->swapAndReturnCopy(), nullptr);

    // A cache folder replaced by a symbolic link is refused.
    fs::create_directories(dir_ / "elsewhere");
    // Has to be in place before the first successful swap, since creating the link throws if the
    // name already exists.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "umbrix-rw");
    auto img = image();
    EXPECT_FALSE(img->swap());
    EXPECT_TRUE(img->hasData());
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(QBImageSwapTest, TruncatedSwapFileDoesNotLoad) {
    auto img = image();
    ASSERT_TRUE(img->swap());
    const std::string path = img->swapPath();
    // Leaves 10 of the 240 bytes, so the size no longer fits 5 x 3 pixels.
    fs::resize_file(path, 10);
    EXPECT_FALSE(img->load());
    EXPECT_FALSE(img->hasData());
    img.reset();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
