/*
 * Checks that replacing a file either succeeds completely or leaves the old content, with no
 * temporary beside it. Each test works in its own new folder, writes through the one-call function
 * or a writer object, then reads the target back and lists unexpected names. Failures are provoked
 * with bad targets, producers that give up, a tiny disk and signals sent to a child process.
 */
#include "platform/files/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using umbrix::AtomicFile;
using umbrix::writeFileAtomically;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails without a separate check.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names in `dir` other than the ones given: a temporary left behind shows up here.
std::vector<std::string> strays(const fs::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/atomicfile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The mount has to go before the folder can be removed. MNT_DETACH takes it out of the
        // tree even if something still uses it.
        if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
        // With an error code remove_all reports failure without throwing, so cleanup cannot hide
        // the test's own result.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A 64 KB tmpfs under the test folder (mounting needs root: the test is
    // skipped without it).
    bool mountSmallDisk() {
        // The folder is created even when the mount fails, which is why the failure test lists
        // "small" among the known names.
        small_ = dir_ / "small";
        fs::create_directory(small_);
        mounted_ = ::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=64k") == 0;
        return mounted_;
    }
    fs::path dir_;
    fs::path small_;
    bool mounted_ = false;
};

TEST_F(AtomicFileTest, WritesNewFileWithUsualPermissionsAndNoTemporary) {
    const fs::path target = dir_ / "new.txt";
    // The mask turns the usual 0666 into 0640, a result that a fixed 0644 or 0600 would not match.
    // It is restored before the first assertion, which could otherwise return early and leave it
    // set for later tests.
    const mode_t old = ::umask(027);
    std::string error;
    const bool done = writeFileAtomically(target, "hello", &error);
    ::umask(old);
    ASSERT_TRUE(done) << error;
    EXPECT_EQ(readAll(target), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(strays(dir_, {"new.txt"}).empty());
}

TEST_F(AtomicFileTest, ReplacesKeepingPermissionsAndFollowsLinks) {
    const fs::path real = dir_ / "real.txt";
    const fs::path link = dir_ / "link.txt";
    ASSERT_TRUE(writeFileAtomically(real, "old"));
    ::chmod(real.c_str(), 0604);
    // 0604 is an unusual mode: under the common mask 022 a new file would get 0644, so finding
    // 0604 later shows that the mode was carried over.
    fs::create_symlink(real, link);
    ASSERT_TRUE(writeFileAtomically(link, "new"));
    // The link must survive as a link while the file it points to gets the new content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAll(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_TRUE(strays(dir_, {"real.txt", "link.txt"}).empty());
}

TEST_F(AtomicFileTest, TemporaryKeepsTheExtensionForEncodersThatWriteByName) {
    AtomicFile out(dir_ / "picture.tif");
    ASSERT_TRUE(out.ok()) << out.error();
    // Being in the same folder puts the temporary on the target's own filesystem, which a rename
    // needs. The inner scope below closes the second stream, so its bytes are flushed before
    // commit.
    EXPECT_EQ(out.temporaryPath().parent_path(), dir_);
    EXPECT_EQ(out.temporaryPath().extension(), ".tif");
    { std::ofstream(out.temporaryPath(), std::ios::binary) << "by name"; }
    ASSERT_TRUE(out.commit()) << out.error();
    EXPECT_EQ(readAll(dir_ / "picture.tif"), "by name");
    EXPECT_TRUE(strays(dir_, {"picture.tif"}).empty());
}

// Every way a write can fail: an error naming the file, the old content
// intact, no temporary left.
TEST_F(AtomicFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
    struct Case {
        const char* name;
        std::string target;        // relative to the test folder unless absolute
        std::string expectInError; // part of the message
        // When empty, the text overload is used with "new"; otherwise this function writes the
        // content, and returning false means it gave up.
        std::function<bool(AtomicFile&)> produce;
        bool needsSmallDisk = false;
    };
    // 256 KB is four times the size of the small disk, so the write has to run out of space, while
    // the short old content fits.
    const std::string big(256 * 1024, 'x');
    const std::vector<Case> cases = {
        {"missing folder", "nowhere/file.txt", "does not exist", nullptr},
        {"folder as target", "sub", "not a regular file", nullptr},
        {"device as target", "/dev/full", "not a regular file", nullptr},
        {"producer gives up", "keep.txt", "keep.txt", [](AtomicFile& f) { f.write("partial"); return false; }},
        {"encoder error reported", "keep.txt", "encoder broke", [](AtomicFile& f) {
             f.write("partial");
             f.fail("encoder broke");
             return true;
         }},
        {"full disk", "small/keep.txt", "No space left", [&](AtomicFile& f) { return f.write(big); }, true},
    };
    fs::create_directory(dir_ / "sub");
    const bool small = mountSmallDisk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the mount, "small" would be an ordinary folder with plenty of room and the write
        // would succeed.
        if (c.needsSmallDisk && !small) {
            std::cerr << "skipping \"" << c.name << "\": cannot mount a small tmpfs\n";
            continue;
        }
        const fs::path target = c.target[0] == '/' ? fs::path(c.target) : dir_ / c.target;
        const fs::path folder = target.parent_path();
        // True only where a regular file can be put first. The missing folder, the directory
        // target and the device have no old content to compare.
        const bool hadOld = target.parent_path() != "/dev" && fs::is_directory(folder) && !fs::is_directory(target);
        if (hadOld) {
            ASSERT_TRUE(writeFileAtomically(target, "old content"));
        }
        std::string error;
        const bool done = c.produce ? writeFileAtomically(target, c.produce, &error)
                                    : writeFileAtomically(target, "new", &error);
        EXPECT_FALSE(done);
        EXPECT_NE(error.find(c.expectInError), std::string::npos) << error;
        if (hadOld) {
            EXPECT_EQ(readAll(target), "old content");
            EXPECT_TRUE(strays(folder, {target.filename().string(), "sub", "small"}).empty());
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
}

// A terminating signal during a write removes the temporary; a SIGKILL cannot,
// but the old file is still whole.
TEST_F(AtomicFileTest, SignalsDuringAWriteKeepTheOldFile) {
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        const fs::path folder = dir_ / ("sig" + std::to_string(sig));
        fs::create_directory(folder);
        const fs::path target = folder / "photo.tif";
        ASSERT_TRUE(writeFileAtomically(target, "old content"));
        // The pipe tells the parent when the child has written its data, so the signal arrives
        // after the write and before any commit.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            AtomicFile out(target);
            out.write(std::string(1 << 20, 'n'));
            ::write(ready[1], "r", 1);
            // The child never leaves this loop, so the writer's destructor cannot do the cleanup;
            // for SIGINT and SIGTERM it has to happen as part of handling the signal.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Cleaning up must not swallow the signal: the parent still has to see the child killed by
        // that same signal, not a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(readAll(target), "old content");
        if (sig != SIGKILL) {
            EXPECT_TRUE(strays(folder, {"photo.tif"}).empty());
        }
    }
}

TEST_F(AtomicFileTest, AbandonedWriterRemovesItsTemporary) {
    const fs::path target = dir_ / "a.txt";
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    {
        AtomicFile out(target);
        ASSERT_TRUE(out.write("never committed"));
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_TRUE(strays(dir_, {"a.txt"}).empty());
}

}  // namespace
