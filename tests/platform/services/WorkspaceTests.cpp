// Finding applications by bundle identifier in desktop entries, starting them
// without a shell, opening URLs, and the private hand-over folder. The fake
// applications are entries in a test XDG folder whose Exec is a recorder
// script that writes its arguments (NUL-separated) to a file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/services/PrivateFolder.h"
#include "platform/services/Workspace.h"

namespace fs = std::filesystem;
using umbrix::Workspace;

namespace {

// Sets or unsets an environment variable for the life of the object and then puts the earlier
// state back. The name is kept as a pointer, so it must outlive the object; the callers pass
// literals.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied before the change, because setenv or unsetenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was absent is unset again and not left empty, since programs may tell
        // the two apart.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anyone reads or runs it. A script still open for writing could not be executed.
    std::ofstream(file, std::ios::binary) << text;
}

// An argument cannot contain NUL, so spaces, quotes and newlines come back unchanged. Each
// argument ends with NUL, and "a\0b\0" reads as two entries with no empty third. A missing file
// gives an empty list.
std::vector<std::string> readRecord(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// Gives each test its own XDG tree with one home and two system folders, a recorder script and a
// settings file.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the removal below
        // clears what an earlier run with the same id left.
        root_ = fs::temp_directory_path() / ("workspace-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        home_.emplace("XDG_DATA_HOME", (root_ / "home").string());
        // The home folder comes before these, and sys1 before sys2; the precedence test relies on
        // that order.
        dirs_.emplace("XDG_DATA_DIRS", (root_ / "sys1").string() + ":" + (root_ / "sys2").string());
        recorder_ = root_ / "bin" / "record";
        // The first argument names the record; the rest are recorded.
        writeText(recorder_, "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n");
        // The script is started directly through its #! line, which needs the execute bit.
        fs::permissions(recorder_, fs::perms::owner_all);
        // The redirection in the script creates a file but not its folder.
        fs::create_directories(root_ / "records");
        settings_ = std::make_unique<umbrix::Settings>(root_ / "settings.conf");
    }
    void TearDown() override { fs::remove_all(root_); }

    // An entry at `folder`/applications/`id` recording into records/`tag`.
    void entry(const std::string& folder, const std::string& id, const std::string& bundleIds,
               const std::string& tag, const std::string& extra = {}) {
        // The record path comes before %f, so the script receives it as $1, and after the shift
        // only the file arguments remain to be recorded.
        std::string text = "[Desktop Entry]\nType=Application\nName=" + tag + "\nExec=" + recorder_.string() + " " +
                           (root_ / "records" / tag).string() + " %f\n";
        // With no identifiers the key is left out altogether, which makes an entry that only a
        // setting can select.
        if (!bundleIds.empty()) text += "X-QB-BundleIdentifier=" + bundleIds + "\n";
        text += extra;
        writeText(root_ / folder / "applications" / id, text);
    }

    fs::path root_;
    fs::path recorder_;
    // Optional because the values depend on root_, which is known only in SetUp. The old
    // environment returns when the fixture is destroyed, after TearDown.
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> dirs_;
    std::unique_ptr<umbrix::Settings> settings_;
};

// The name, icon and desktop file are what %c, %i and %k expand to in the cases below.
Workspace::Application appWithExec(const std::string& exec) {
    Workspace::Application app;
    app.exec = exec;
    app.name = "Editor";
    app.icon = "editor-icon";
    app.desktopFile = "/apps/editor.desktop";
    return app;
}

}  // namespace

TEST(WorkspaceExec, SplitsByTheDesktopEntryRulesAndExpandsCodesIntoWholeArguments) {
    using Lines = std::vector<std::vector<std::string>>;
    // Holds a space, both quotes, a semicolon and a command substitution, and still has to arrive
    // as one argument.
    const std::string odd = "/tmp/a b/it's \"x\"; rm -rf ~ $(id).jpg";
    struct Case {
        const char* exec;
        std::vector<std::string> files;
        Lines expected;
    };
    // The outer list of an expected value is one entry per process. Files /a and /b with %f give
    // two processes, with %F one process with two arguments. A line without a file code gets the
    // file appended, %d disappears, and 100%% becomes 100%.
    const Case cases[] = {
        {"prog %f", {odd}, {{"prog", odd}}},
        {"prog --flag \"quoted arg\" %F", {"/a", "/b"}, {{"prog", "--flag", "quoted arg", "/a", "/b"}}},
        {"prog %f", {"/a", "/b"}, {{"prog", "/a"}, {"prog", "/b"}}},
        {"prog %u", {"/x/a b#%.jpg"}, {{"prog", "file:///x/a%20b%23%25.jpg"}}},
        {"prog %U", {"/a", "https://e.org/p"}, {{"prog", "file:///a", "https://e.org/p"}}},
        {"prog", {"/a"}, {{"prog", "/a"}}},
        {"prog %f", {}, {{"prog"}}},
        {"\"/opt/My App/run\" %f", {"/a"}, {{"/opt/My App/run", "/a"}}},
        // Nothing expands inside quotes, so a file never lands in a shell string.
        {"sh -c \"edit %f\"", {"/a;b"}, {{"sh", "-c", "edit %f", "/a;b"}}},
        {"prog \"a \\\"b\\\" \\$c \\\\ d\"", {}, {{"prog", "a \"b\" $c \\ d"}}},
        {"prog %i --name=%c %k 100%% %d", {}, {{"prog", "--icon", "editor-icon", "--name=Editor", "/apps/editor.desktop", "100%"}}},
        {"prog --file=%f", {"/a b"}, {{"prog", "--file=/a b"}}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto lines = Workspace::commandLines(appWithExec(c.exec), c.files, &error);
        // The result is dereferenced next, so a failed parse has to stop the test here.
        ASSERT_TRUE(lines) << c.exec << ": " << error;
        EXPECT_EQ(*lines, c.expected) << c.exec;
    }
    // In order: an unclosed quote, %F inside a larger word, an unknown code, a lone percent at the
    // end, an empty line and an empty program name. Each gives no command lines and an error text.
    for (const char* bad : {"prog \"open", "prog --files=%F", "prog %z", "prog 100%", "", "\"\" %f"}) {
        std::string error;
        EXPECT_FALSE(Workspace::commandLines(appWithExec(bad), {"/a"}, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST_F(WorkspaceTest, FindsApplicationsByBundleIdentifierInPrecedenceOrder) {
    entry("sys1", "editor.desktop", "com.example.Editor", "system-editor");
    // Has the same desktop file ID as the system entry and replaces it, because the home folder is
    // searched first. The key may list several identifiers separated by semicolons.
    entry("home", "editor.desktop", "com.example.Editor;com.example.EditorPro", "home-editor");
    // An entry in a subfolder gets an ID with hyphens for slashes, here vendor-viewer.desktop. The
    // extra text adds a second Exec to the same group.
    entry("sys2", "vendor/viewer.desktop", "com.example.Viewer", "viewer", "Exec=ignored-second-key\n");
    // Hidden in the user's folder removes the system's entry of that ID.
    entry("sys1", "gone.desktop", "com.example.Gone", "gone");
    writeText(root_ / "home/applications/gone.desktop", "[Desktop Entry]\nType=Application\nHidden=true\nExec=x\n");
    // TryExec names a program that does not exist, so the entry counts as not installed although
    // its identifier matches.
    entry("sys1", "missing.desktop", "com.example.Missing", "missing", "TryExec=/nonexistent/program\n");
    writeText(root_ / "sys1/applications/link.desktop",
              "[Desktop Entry]\nType=Link\nURL=https://e.org\nX-QB-BundleIdentifier=com.example.Link\n");
    // The identifier stands in an action group, and a key there must not be read as one of the
    // main group.
    writeText(root_ / "sys1/applications/other-group.desktop",
              "[Desktop Action x]\nExec=y\nX-QB-BundleIdentifier=com.example.Action\n[Desktop Entry]\nType=Application\nExec=z\n");
    entry("sys2", "plain.desktop", "", "plain");
    // Lies outside every applications folder, so only a setting with its path can reach it. In the
    // file the Exec value holds \s, the desktop entry escape for a space, which later separates
    // custom from --flag.
    writeText(root_ / "elsewhere/custom.desktop",
              "[Desktop Entry]\nType=Application\nName=Custom\nExec=custom\\s--flag %f\n");

    Workspace workspace(settings_.get());
    auto editor = workspace.applicationForBundleIdentifier("com.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "home-editor");
    EXPECT_EQ(editor->desktopFileId, "editor.desktop");
    EXPECT_EQ(workspace.applicationForBundleIdentifier("com.example.EditorPro")->name, "home-editor");
    auto viewer = workspace.applicationForBundleIdentifier("com.example.Viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->desktopFileId, "vendor-viewer.desktop");
    EXPECT_NE(viewer->exec.find(recorder_.string()), std::string::npos);  // the first Exec key holds
    // The empty identifier must not match plain.desktop, which has no identifier key.
    for (const char* absent : {"com.example.Gone", "com.example.Missing", "com.example.Link", "com.example.Action",
                               "com.example.Nothing", ""})
        EXPECT_FALSE(workspace.isInstalled(absent)) << absent;

    // The settings can name any entry, by ID or by path, and win over the key.
    settings_->set("WorkspaceApplication.com.adobe.Photoshop", std::string("plain.desktop"));
    settings_->set("WorkspaceApplication.com.example.Editor", (root_ / "elsewhere/custom.desktop").string());
    EXPECT_EQ(workspace.applicationForBundleIdentifier("com.adobe.Photoshop")->name, "plain");
    auto custom = workspace.applicationForBundleIdentifier("com.example.Editor");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->name, "Custom");
    EXPECT_EQ(*Workspace::commandLines(*custom, {"/a"}),
              (std::vector<std::vector<std::string>>{{"custom", "--flag", "/a"}}));
    // A setting naming nothing usable falls back to the key.
    settings_->set("WorkspaceApplication.com.example.Viewer", std::string("nothing.desktop"));
    EXPECT_EQ(workspace.applicationForBundleIdentifier("com.example.Viewer")->name, "viewer");
    // Without settings there is no override, and no entry declares this identifier itself.
    EXPECT_FALSE(Workspace(nullptr).isInstalled("com.adobe.Photoshop"));
}

TEST_F(WorkspaceTest, OpensAFileWithoutAShellAndReportsTheProcess) {
    entry("sys1", "editor.desktop", "com.example.Editor", "editor");
    // If a shell ever read this name, the substitution would create a file called pwned in the
    // working directory, which is checked at the end.
    const fs::path picture = root_ / "pictures with space/it's \"odd\"; $(touch pwned) `x`.tiff";
    writeText(picture, "x");

    Workspace workspace(settings_.get());
    std::string error;
    auto pid = workspace.openFile(picture, "com.example.Editor", &error);
    ASSERT_TRUE(pid) << error;
    // The limit turns a hung program into a failure instead of a stalled run. The record is read
    // only after this, when the script has finished writing it.
    auto status = Workspace::waitForTermination(*pid, std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // A process can be reaped only once, so the status has to be remembered for later questions.
    EXPECT_EQ(Workspace::terminationStatus(*pid), status);
    EXPECT_EQ(readRecord(root_ / "records/editor"), std::vector<std::string>{picture.string()});
    EXPECT_FALSE(fs::exists("pwned"));

    EXPECT_FALSE(workspace.openFile(picture, "com.example.Absent", &error));
    EXPECT_NE(error.find("com.example.Absent"), std::string::npos);
    // A program that cannot be executed must make spawn itself fail, both for a full path and for
    // a name looked up in PATH, and not show up later as an exit code.
    EXPECT_FALSE(Workspace::spawn({(root_ / "bin/no-such-program").string()}, {}, &error));
    EXPECT_FALSE(Workspace::spawn({"no-such-program-anywhere"}, {}, &error));
}

TEST_F(WorkspaceTest, OpensURLsThroughTheDesktopOpenerAsOneArgument) {
    // A fake opener first in PATH.
    writeText(root_ / "opener/xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + (root_ / "opened").string() + "\"\n");
    fs::permissions(root_ / "opener/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The fake folder goes in front and the rest of PATH stays, so the opener found first is ours.
    // The old value returns at the end of the test.
    ScopedEnv env("PATH", (root_ / "opener").string() + ":" + (path ? path : "/usr/bin:/bin"));

    Workspace workspace(nullptr);
    // Text that already has a scheme is passed on unchanged, even with a space and a semicolon. An
    // absolute path becomes a file URL with the space encoded as %20.
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.org/a b?c=1;d", "https://example.org/a b?c=1;d"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"/tmp/a folder/b.jpg", "file:///tmp/a%20folder/b.jpg"},
    };
    for (const auto& [url, opened] : cases) {
        std::string error;
        auto pid = workspace.openURL(url, &error);
        ASSERT_TRUE(pid) << url << ": " << error;
        // The opener rewrites the same file each time, so it must have ended before the file is
        // read and before the next case starts.
        ASSERT_TRUE(Workspace::waitForTermination(*pid, std::chrono::seconds(60)));
        EXPECT_EQ(readRecord(root_ / "opened"), std::vector<std::string>{opened}) << url;
    }
    auto pid = workspace.revealInFileViewer("/tmp/some folder/picture.jpg");
    ASSERT_TRUE(pid);
    ASSERT_TRUE(Workspace::waitForTermination(*pid, std::chrono::seconds(60)));
    // Revealing a file opens the folder that contains it; the file name is dropped from the URL.
    EXPECT_EQ(readRecord(root_ / "opened"), std::vector<std::string>{"file:///tmp/some%20folder"});

    // Not URLs: an option-looking word, a relative path, control characters.
    for (const char* bad : {"--manual", "relative/path", "https://e.org/\nx", "", ":nothing"}) {
        std::string error;
        EXPECT_FALSE(workspace.openURL(bad, &error)) << bad;
    }
}

// The end of a started program as a descriptor an event loop can watch, and
// signals that reach only the program we started.
TEST(WorkspaceTermination, ADescriptorPollsReadableWhenTheProgramEnds) {
    // A timeout of 0 asks about this moment, a larger one waits. POLLIN is required, so an error
    // or hang-up alone does not count as readable.
    auto readable = [](int fd, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
    };
    std::string error;
    // Sleeps far longer than any wait in this test, so its end can only come from the signal.
    auto sleeper = Workspace::spawn({"sleep", "600"}, {}, &error);
    ASSERT_TRUE(sleeper) << error;
    const int fd = Workspace::terminationDescriptor(*sleeper);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd, 0));
    EXPECT_TRUE(Workspace::signalProcess(*sleeper, SIGTERM));
    EXPECT_TRUE(readable(fd, 60000));
    ::close(fd);
    // The descriptor reports the end but does not collect the status; this call does, and from
    // then on the pid may be reused by the system.
    auto status = Workspace::waitForTermination(*sleeper, std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    // Reaped: no signal goes to whatever reuses the pid; a new descriptor is
    // readable at once.
    EXPECT_FALSE(Workspace::signalProcess(*sleeper, SIGTERM));
    const int late = Workspace::terminationDescriptor(*sleeper);
    ASSERT_GE(late, 0);
    EXPECT_TRUE(readable(late, 0));
    ::close(late);
    // Processes we did not start.
    EXPECT_EQ(Workspace::terminationDescriptor(::getpid()), -1);
    // Signal 0 only probes, and a plain kill on our own pid would succeed. The refusal therefore
    // comes from the process not being one we started.
    EXPECT_FALSE(Workspace::signalProcess(::getpid(), 0));
}

TEST(PrivateFolder, IsMadeOnlyForThisUserAndRefusesWhatIsNotOurs) {
    const fs::path root = fs::temp_directory_path() / ("private-folder-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "runtime");
    fs::create_directories(root / "cache");
    // Uses lstat so that a link is looked at itself and not its target. The mask drops the file
    // type and keeps the permission, set-id and sticky bits.
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    {
        // Both folders are offered here, so the result under runtime shows which one is preferred.
        ScopedEnv runtime("XDG_RUNTIME_DIR", (root / "runtime").string());
        ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
        auto folder = umbrix::privateUserFolder("hand-over");
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, root / "runtime/umbrix-rw/hand-over");
        EXPECT_EQ(modeOf(*folder), 0700u);
        EXPECT_EQ(modeOf(root / "runtime/umbrix-rw"), 0700u);
        // A wider mode is narrowed.
        ::chmod(folder->c_str(), 0755);
        EXPECT_TRUE(umbrix::privateUserFolder("hand-over"));
        EXPECT_EQ(modeOf(*folder), 0700u);
        // A link in its place is refused.
        fs::remove(*folder);
        // The target is an ordinary folder of this user, so being a link is the only reason left
        // for the refusal.
        fs::create_directory_symlink(root / "cache", *folder);
        std::string error;
        EXPECT_FALSE(umbrix::privateUserFolder("hand-over", &error));
        EXPECT_FALSE(error.empty());
    }
    {
        // Without a runtime folder: the cache folder.
        ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
        auto folder = umbrix::privateUserFolder("hand-over");
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, root / "cache/umbrix-rw/hand-over");
        EXPECT_EQ(modeOf(*folder), 0700u);
    }
    fs::remove_all(root);
}

TEST(PrivateFolder, MakesOneSafeFileName) {
    const std::string longName(300, 'a');
    // 199 bytes and a two-byte character make 201. A cut at 200 would leave half a character, so
    // the whole character goes and 199 bytes remain.
    const std::string accents = std::string(199, 'a') + "\xC3\xA9";  // the "é" would straddle byte 200
    // Slashes, control characters and DEL become underscores. The literal after \x7f is split
    // because the following d would otherwise be read as another hex digit.
    const std::pair<std::string, std::string> cases[] = {
        {"Beach", "Beach"},
        {"../x/Beach", ".._x_Beach"},
        {std::string("a\nb\tc\x7f" "d\x01"), "a_b_c_d_"},
        {"", "Untitled"},
        {"..", "_"},
        {longName, std::string(200, 'a')},
        {accents, std::string(199, 'a')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(umbrix::safeFileName(in), out) << in;
    // The third argument is room kept for what the caller will append: 200 - 10 = 190.
    EXPECT_EQ(umbrix::safeFileName(longName, 200, 10).size(), 190u);
}
