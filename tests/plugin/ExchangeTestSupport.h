#pragma once
// The exchange with the application, driven in-process: the test host runs
// the plug-in's selectors, fake-app stands in for the application (found
// through a desktop entry in a private XDG folder under the application's
// bundle identifier), and a recording presenter shows the plug-in's windows
// and can press their buttons.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/filter-host/FilterHost.h"
#include "plugin/ExchangeFolder.h"
#include "plugin/ModalRunLoop.h"
#include "plugin/PluginHooks.h"
#include "PluginTestSupport.h"

namespace umbrix::plugin::testing {

namespace fs = std::filesystem;

class RecordingPresenter final : public WindowPresenter {
public:
    void orderFront(FilterWindow& window) override {
        // The title is stored first, so a callback that looks at the list already finds this
        // window in it.
        shown.push_back(window.title);
        if (onFront) onFront(window);
    }
    void update(FilterWindow& window) override {
        // A window without a control tagged 1 adds nothing, so this list can be shorter than the
        // number of updates.
        if (WindowControl* info = window.controlWithTag(1)) infoTexts.push_back(info->text);
    }
    void orderOut(FilterWindow&) override { ++closed; }
    void alert(const AlertBox& box) override { alerts.push_back(box); }

    std::function<void(FilterWindow&)> onFront;
    std::vector<std::string> shown;
    std::vector<std::string> infoTexts;
    std::vector<AlertBox> alerts;
    int closed = 0;
};

// Sets or unsets an environment variable for the lifetime of the object. The name is kept as a
// bare pointer, so it must outlive the object, as a string literal does.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied before set() runs, because setenv may invalidate the pointer from getenv. A
        // variable that was absent stays nullopt and is unset again at the end.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    // Can be called repeatedly: old_ is not touched, so the destructor still restores the value
    // from before construction.
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/umbrix-exchange-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "plugin");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        vars.emplace_back(std::make_unique<ScopedVariable>("XDG_DATA_HOME", (root / "data").string()));
        // This folder is not created, so desktop entries installed on the machine cannot be found
        // in place of the test's own.
        vars.emplace_back(std::make_unique<ScopedVariable>("XDG_DATA_DIRS", (root / "none").string()));
        vars.emplace_back(std::make_unique<ScopedVariable>("XDG_RUNTIME_DIR", (root / "run").string()));
        vars.emplace_back(std::make_unique<ScopedVariable>("QB_FAKE_RECORD", recordPath().string()));
        vars.emplace_back(std::make_unique<ScopedVariable>("QB_FAKE_GO", (root / "go").string()));
        // These two have their own members so that a test can change them with set() during its
        // run.
        mode = std::make_unique<ScopedVariable>("QB_FAKE_MODE", "cancel");
        preset = std::make_unique<ScopedVariable>("QB_FAKE_PRESET", std::nullopt);
        registerApplication(UMBRIX_FAKE_APP);

        log = std::make_shared<MemoryLog>();
        presenter = std::make_shared<RecordingPresenter>();
        setLogSink(log);
        setExchange(nullptr);
        setScriptingRecord(nullptr);
        setWindowPresenter(presenter);
        ExchangeSettings settings;
        settings.pathFileFolder = root / "plugin";
        settings.launchDelay = std::chrono::milliseconds(0);
        setExchangeSettings(settings);
    }
    void TearDown() override {
        // Waiting timers hold `this` and pointers into `steps`, and the shared loop outlives the
        // fixture, so they must be cancelled before it is destroyed.
        for (int id : pending) ModalRunLoop::shared().cancelTimer(id);
        setLogSink(nullptr);
        setWindowPresenter(nullptr);
        setExchangeSettings(ExchangeSettings{});
        vars.clear();
        mode.reset();
        preset.reset();
        fs::remove_all(root);
    }

    // Calls `step` on the run loop every few milliseconds until it answers
    // true: the presenter's way of acting once something has happened.
    void whenReady(std::function<bool()> step) {
        // Boxed so that its address stays put when the vector grows; the timer callback keeps a
        // raw pointer to it.
        steps.push_back(std::make_unique<std::function<bool()>>(std::move(step)));
        poll(steps.back().get(), 0);
    }
    void poll(std::function<bool()>* step, int delayMs) {
        // The id is known only after addTimer returns, so the callback reads it through this
        // shared cell. That relies on addTimer not running the callback at once. When the timer
        // fires it drops its own id, and a step answering false is armed again for 5 ms later.
        auto id = std::make_shared<int>(0);
        *id = ModalRunLoop::shared().addTimer(std::chrono::milliseconds(delayMs), [this, step, id] {
            pending.erase(*id);
            if (!(*step)()) poll(step, 5);
        });
        pending.insert(*id);
    }

    // The desktop entry serving the application's bundle identifier.
    void registerApplication(const std::string& exec) {
        std::ofstream(root / "data/applications/umbrix-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=Umbrix RW\nExec=" << exec
            << "\nX-QB-BundleIdentifier=" << UMBRIX_APP_BUNDLE_ID << "\n";
    }
    void unregisterApplication() { fs::remove(root / "data/applications/umbrix-test.desktop"); }

    fs::path recordPath() const { return root / "record.json"; }
    // Null means no record file exists yet. Text that does not parse gives a discarded value
    // instead of throwing.
    nlohmann::json record() const {
        std::ifstream in(recordPath());
        if (!in) return nullptr;
        return nlohmann::json::parse(in, nullptr, false);
    }
    // Exchange folders left in the runtime folder.
    int exchangeFolders() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(root / "run"))
            n += e.path().filename().string().rfind(kExchangeFolderPrefix, 0) == 0;
        return n;
    }

    // An 8-bit RGB document with distinct samples.
    static filterhost::HostDocument document(int width = 24, int height = 16) {
        return everyValueDocument(width, height, 8, 3);
    }
    // Compares the first three planes over the size of `before`. The 255 makes it valid for 8-bit
    // documents only.
    static bool isInverted(const filterhost::HostDocument& now, const filterhost::HostDocument& before) {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    if (now.sample(k, x, y) != 255 - before.sample(k, x, y)) return false;
        return true;
    }
    static bool isSame(const filterhost::HostDocument& now, const filterhost::HostDocument& before) {
        for (int k = 0; k < before.planes(); ++k)
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    if (now.sample(k, x, y) != before.sample(k, x, y)) return false;
        return true;
    }

    std::unique_ptr<filterhost::FilterHost> makeHost(filterhost::HostDocument doc, filterhost::HostOptions options = {}) {
        return std::make_unique<filterhost::FilterHost>(std::move(doc), &entry, options);
    }

    fs::path root;
    std::vector<std::unique_ptr<ScopedVariable>> vars;
    std::unique_ptr<ScopedVariable> mode;
    std::unique_ptr<ScopedVariable> preset;
    std::shared_ptr<MemoryLog> log;
    std::shared_ptr<RecordingPresenter> presenter;
    std::vector<std::unique_ptr<std::function<bool()>>> steps;
    std::set<int> pending;
};

}  // namespace umbrix::plugin::testing
