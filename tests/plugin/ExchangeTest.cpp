// The exchange with the application through fake-app: the launch arguments,
// how each ending of the application comes back to the host, Cancel, a
// second instance, a host alert on top of the wait, the private folder and
// finding the application.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <csignal>

#include "ExchangeTestSupport.h"
#include "platform/files/AtomicFile.h"
#include "platform/services/Workspace.h"
#include "plugin/QBFilterController_292B1519B7C54EF8AB4E53719E157E0C.h"

namespace umbrix::plugin::testing {
namespace {

using filterhost::HostOptions;

TEST_F(ExchangeTest, LaunchArgumentsFollowTheDialogAndTheTitle) {
    struct Case {
        bool dialog;
        std::string title;
    };
    for (const Case& c : {Case{true, ""}, Case{true, "Café noir.psd"}, Case{false, ""}, Case{false, "Café noir.psd"}}) {
        SCOPED_TRACE(std::string(c.dialog ? "dialog" : "no dialog") + " / " + c.title);
        // A record from the previous row would otherwise pass for this row's launch.
        fs::remove(recordPath());
        presenter->infoTexts.clear();
        filterhost::HostDocument doc = document();
        doc.setTitle(c.title);
        HostOptions options;
        options.playInfo = c.dialog ? plugInDialogDisplay : plugInDialogDontDisplay;
        auto host = makeHost(doc, options);
        EXPECT_EQ(host->run(), userCanceledErr);  // fake-app wrote nothing

        const nlohmann::json rec = record();
        ASSERT_TRUE(rec.is_object());
        const auto args = rec["args"].get<std::vector<std::string>>();
        // Entries 0 and 4 are read by index next, so a shorter list must stop the test here.
        ASSERT_GE(args.size(), 5u);
        const fs::path work(args[0]), presetPath(args[4]);
        EXPECT_EQ(work.parent_path(), presetPath.parent_path());
        EXPECT_EQ(work.parent_path().parent_path(), root / "run");
        EXPECT_EQ(work.parent_path().filename().string().rfind(kExchangeFolderPrefix, 0), 0u);
        EXPECT_EQ(rec["folderMode"], "700");
        EXPECT_EQ(work.filename().string().rfind("QuillbeckPlugin-0x", 0), 0u) << work;
        EXPECT_EQ(work.extension(), ".tiff");
        EXPECT_EQ(presetPath.extension(), ".qbp");
        EXPECT_EQ(presetPath.stem().string().size(), 36u);
        // The two paths differ from run to run, so they are taken from the arguments after their
        // form was checked above. The order of the rest is fixed: the automatic flag comes before
        // the title pair, and an empty title drops both the option and its value.
        std::vector<std::string> expected{args[0], "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", args[4]};
        if (!c.dialog) expected.push_back("-QBShouldProcessAutomatically");
        if (!c.title.empty()) {
            expected.push_back("-QBPluginOriginalImageName");
            expected.push_back(c.title);
        }
        EXPECT_EQ(args, expected);
        // Only the path of the preset is handed over; the file does not exist yet when the
        // application starts.
        EXPECT_FALSE(rec["presetExisted"].get<bool>());
        // The waiting window, its status line, and nothing left behind.
        EXPECT_EQ(presenter->shown.back(), "Umbrix RW");
        EXPECT_EQ(presenter->infoTexts,
                  std::vector<std::string>{c.dialog ? "Plugin started..." : "Plugin started in automatic mode..."});
        EXPECT_FALSE(fs::exists(work.parent_path()));
        EXPECT_EQ(exchangeFolders(), 0);
    }
}

TEST_F(ExchangeTest, EachEndingOfTheApplicationReachesTheHost) {
    struct Case {
        const char* mode;
        QBErr result;
        bool inverted;
    };
    // Success needs a changed file of the right size. An unchanged file, no file and a crash all
    // count as a cancel, and only a wrong size is an error.
    const Case cases[] = {
        {"invert", noErr, true},                  // applied
        {"same-bytes", userCanceledErr, false},   // written back identical: a cancel
        {"cancel", userCanceledErr, false},       // ended without writing
        {"crash", userCanceledErr, false},
        {"resize", filterBadParameters, false},   // a result of another size is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mode->set(c.mode);
        fs::remove(recordPath());
        const filterhost::HostDocument before = document();
        auto host = makeHost(before);
        EXPECT_EQ(host->run(), c.result);
        // Shows that the application really ran, so a cancel here cannot come from a launch that
        // failed.
        ASSERT_TRUE(record().is_object());
        EXPECT_EQ(isInverted(host->document(), before), c.inverted);
        if (!c.inverted) {
            EXPECT_TRUE(isSame(host->document(), before));
        }
        // Even the refused result is reported through the error code alone, without an alert.
        EXPECT_TRUE(presenter->alerts.empty());
        EXPECT_EQ(exchangeFolders(), 0);  // gone after Finish, or at once when Start failed
    }
}

TEST_F(ExchangeTest, MissingApplicationOrFailedLaunchOrWriteIsToldAndCancels) {
    struct Case {
        const char* what;
        // Runs after a working application has been registered, so each row breaks exactly one
        // step.
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"no application", [&] { unregisterApplication(); }, "Could not find Umbrix RW on your computer."},
        {"launch fails", [&] { registerApplication((root / "no-such-program").string()); }, "Could not start Umbrix RW."},
        {"write fails", [&] { setAtomicFileFailingStep(AtomicFileStep::kRename); },
         "Could not write the picture for Umbrix RW."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous row did to the registration.
        registerApplication(UMBRIX_FAKE_APP);
        presenter->alerts.clear();
        c.arrange();
        const filterhost::HostDocument before = document();
        auto host = makeHost(before);
        const QBErr result = host->run();
        // The failing step is set through a free function and would outlast this test. It is
        // cleared before the first assertion that can leave the function.
        setAtomicFileFailingStep(AtomicFileStep::kNone);
        EXPECT_EQ(result, userCanceledErr);
        ASSERT_EQ(presenter->alerts.size(), 1u);
        EXPECT_EQ(presenter->alerts[0].title, "Error");
        EXPECT_EQ(presenter->alerts[0].message, c.message);
        EXPECT_EQ(presenter->alerts[0].button, "OK");
        EXPECT_FALSE(fs::exists(recordPath()));  // nothing was started
        EXPECT_TRUE(isSame(host->document(), before));
        // The failure happens while the exchange is being started, and no modal session may remain
        // open after it.
        EXPECT_EQ(ModalRunLoop::shared().sessionCount(), 0);
        EXPECT_EQ(exchangeFolders(), 0);
    }
}

TEST_F(ExchangeTest, CancelEndsAHungApplicationOrTheLaunchNotYetMade) {
    mode->set("hang");
    presenter->onFront = [&](FilterWindow& window) {
        // The check runs again until it returns true. The window is captured as a pointer because
        // the callback runs after onFront has returned and its parameter is gone.
        whenReady([&, w = &window] {
            // Pressing sooner would cancel the delayed launch, which is the second half of this
            // test, and no process would be there to end.
            if (!record().is_object()) return false;  // the application runs
            EXPECT_TRUE(w->press(QBFilterController_292B1519B7C54EF8AB4E53719E157E0C::kCancelButtonTag));
            return true;
        });
    };
    const filterhost::HostDocument before = document();
    auto host = makeHost(before);
    EXPECT_EQ(host->run(), userCanceledErr);
    EXPECT_TRUE(isSame(host->document(), before));
    const pid_t pid = record()["pid"].get<int>();
    const auto status = Workspace::waitForTermination(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status);
    // The application hangs, so the end by SIGTERM shows that Cancel stopped it.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    EXPECT_EQ(exchangeFolders(), 0);

    // Pressed before the delayed launch: nothing is started at all.
    fs::remove(recordPath());
    ExchangeSettings settings = exchangeSettings();
    // An hour is far beyond the test, so the launch cannot come before the button is pressed.
    settings.launchDelay = std::chrono::hours(1);
    setExchangeSettings(settings);
    presenter->onFront = [&](FilterWindow& window) {
        // The result of the press serves as the answer, so it is tried again until the button
        // accepts it.
        whenReady([w = &window] { return w->press(QBFilterController_292B1519B7C54EF8AB4E53719E157E0C::kCancelButtonTag); });
    };
    auto again = makeHost(before);
    EXPECT_EQ(again->run(), userCanceledErr);
    EXPECT_FALSE(fs::exists(recordPath()));
}

TEST_F(ExchangeTest, AnotherInstanceEndingIsIgnored) {
    std::string error;
    // The env program sets the variables and then becomes the fake application, so the returned
    // pid is that of the application itself. Its separate record file keeps it from overwriting
    // ours.
    auto other = Workspace::spawn({"env", "QB_FAKE_MODE=hang", "QB_FAKE_RECORD=" + (root / "other.json").string(),
                                   UMBRIX_FAKE_APP, "other-instance"},
                                  {}, &error);
    ASSERT_TRUE(other) << error;
    // Our application holds back until the go file appears, which lets the test decide which of
    // the two ends first.
    mode->set("wait-go,invert");
    presenter->onFront = [&](FilterWindow&) {
        whenReady([&] {
            // Both must be running; otherwise the other instance could end before the exchange has
            // anything to confuse it with.
            if (!record().is_object() || !fs::exists(root / "other.json")) return false;
            // Ours runs: the other one ends first, then ours may finish.
            Workspace::signalProcess(*other, SIGTERM);
            whenReady([&] {
                // The go file is written only once the other process is known to have ended, so
                // the exchange is still waiting at that moment.
                if (!Workspace::terminationStatus(*other)) return false;
                std::ofstream(root / "go") << "go";
                return true;
            });
            return true;
        });
    };
    const filterhost::HostDocument before = document();
    auto host = makeHost(before);
    // Had the other ending been taken for ours, the picture would still be unchanged and the
    // result a cancel.
    EXPECT_EQ(host->run(), noErr);
    EXPECT_TRUE(isInverted(host->document(), before));
    EXPECT_NE(record()["pid"].get<int>(), int(*other));
}

TEST_F(ExchangeTest, AnAlertOnTopWhenTheApplicationEndsIsClosedToo) {
    mode->set("invert");
    // Declared outside the callback because the nested modal loop and the exchange both refer to
    // it while the host runs.
    FilterWindow hostAlert;
    hostAlert.title = "Host alert";
    bool alertLoopEnded = false;
    presenter->onFront = [&](FilterWindow& window) {
        // The timer fires inside the exchange's own modal loop, so the alert is nested on top of
        // it, as the check of the current window confirms.
        ModalRunLoop::shared().addTimer(std::chrono::milliseconds(0), [&] {
            EXPECT_EQ(ModalRunLoop::shared().currentModalWindow(), &window);
            ModalRunLoop::shared().runModal(&hostAlert);  // ended by the exchange's termination
            // Reached only when the inner loop returns. The exchange's loop lies beneath it on the
            // stack and cannot return before it does.
            alertLoopEnded = true;
        });
    };
    const filterhost::HostDocument before = document();
    auto host = makeHost(before);
    EXPECT_EQ(host->run(), noErr);
    EXPECT_TRUE(alertLoopEnded);
    EXPECT_TRUE(isInverted(host->document(), before));
    EXPECT_EQ(ModalRunLoop::shared().sessionCount(), 0);
}

TEST_F(ExchangeTest, ThePathFileBesideThePluginComesFirstAndOnlyNamesARegularProgram) {
    // With no desktop entry left, the path file alone decides whether the application is found.
    unregisterApplication();
    const fs::path pathFile = root / "plugin/umbrix-rw.path";
    fs::create_directories(root / "bin");
    // A file made this way has no execute permission, which the matching row below depends on.
    std::ofstream(root / "bin/not-executable") << "x";
    struct Case {
        std::string content;
        bool found;
    };
    const Case cases[] = {
        {std::string(UMBRIX_FAKE_APP) + "\n", true},
        {std::string(UMBRIX_FAKE_APP), true},
        {"fake-app", false},                                   // not absolute
        {(root / "bin").string(), false},                      // a folder
        {(root / "bin/not-executable").string(), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The temporary stream closes here, so the plugin reads the complete content.
        std::ofstream(pathFile, std::ios::trunc) << c.content;
        fs::remove(recordPath());
        presenter->alerts.clear();
        auto host = makeHost(document());
        // The result is a cancel in every row, because the fake application writes nothing back
        // even when found. The record and the number of alerts tell the rows apart.
        EXPECT_EQ(host->run(), userCanceledErr);
        EXPECT_EQ(fs::exists(recordPath()), c.found);
        EXPECT_EQ(presenter->alerts.size(), c.found ? 0u : 1u);
    }
    // Without a usable path file the desktop entry serves.
    registerApplication(UMBRIX_FAKE_APP);
    fs::remove(recordPath());
    auto host = makeHost(document());
    EXPECT_EQ(host->run(), userCanceledErr);
    // The path file still exists and is empty from the last row, so the search goes on past an
    // unusable file and not only past a missing one.
    EXPECT_TRUE(fs::exists(recordPath()));
}

TEST(ExchangeFolders, AreMadePrivateAndOnlyOursGoWhenADayOld) {
    // mkdtemp writes the final name into this buffer, so it must be an array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/umbrix-exchange-base-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path base = tmpl;
    ScopedVariable runtime("XDG_RUNTIME_DIR", base.string());
    auto made = makeExchangeFolder();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent_path(), base);
    struct stat st {};
    ASSERT_EQ(::lstat(made->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(isExchangeFolder(*made));

    // Sets access and modification time back by the given hours. lutimes changes a link itself, so
    // ageing the link leaves its target alone.
    auto age = [](const fs::path& p, int hours) {
        timeval times[2]{};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - hours * 3600;
        ::lutimes(p.c_str(), times);
    };
    // Each name differs from the removable folder in one respect: its age, its mode, its prefix or
    // its being a link.
    const fs::path old = base / "QuillbeckPlugin-old001", fresh = base / "QuillbeckPlugin-new001",
                   wide = base / "QuillbeckPlugin-wide01", other = base / "Other-old001",
                   link = base / "QuillbeckPlugin-link01", target = base / "target";
    for (const fs::path& p : {old, fresh, wide, other, target}) {
        fs::create_directory(p);
        fs::permissions(p, fs::perms::owner_all);
    }
    std::ofstream(old / "left.tiff") << "x";
    // Gives mode 0750, wider than the 0700 that makeExchangeFolder uses.
    fs::permissions(wide, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directory_symlink(target, link);
    // Ageing comes last, because creating left.tiff updates the modification time of its folder.
    // 25 hours lies just past the one-day limit, and 23 just within it.
    for (const fs::path& p : {old, wide, other, link, target}) age(p, 25);
    age(fresh, 23);
    removeStaleExchangeFolders(base);
    // The folder still held a file, so removal has to take the contents too.
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(wide));  // not made by us as a private folder
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
    fs::remove_all(base);
}

}  // namespace
}  // namespace umbrix::plugin::testing
