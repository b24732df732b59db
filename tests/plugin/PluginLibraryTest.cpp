// The shipped library driven by the filter-host program: loading through the
// manifest, the one exported symbol and what a run does without the
// application exchange.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/filter-host/DescriptorStore.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 stands for a pipe that could not be opened or a command that did not exit
// normally, so it cannot be mistaken for a real exit code, which lies between 0 and 255.
struct HostRun {
    int status = -1;
    std::string output;
};

// The shell runs one command line in which `env` comes before the program as NAME=value words, so
// those settings reach that process alone and the test's own environment stays as it was. Nothing
// is quoted: paths passed in `args` or `env` must hold no spaces or shell characters. Standard
// error is merged in, so messages from either stream can be searched in `output`.
HostRun runHost(const std::string& args, const std::string& env = {}) {
    const std::string command = env + " " + UMBRIX_FILTER_HOST + " " + args + " 2>&1";
    HostRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) r.output += buf;
    // pclose waits for the command and returns a wait status, not the exit code, hence the macros.
    const int st = ::pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Parsing is told not to throw, so a missing or malformed file gives a discarded value. Looking up
// a key in that value throws, which still fails the calling test.
nlohmann::json readJson(const fs::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in, nullptr, false);
}

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/umbrix-plugin-lib-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // An environment where no application serves the bundle identifier.
    std::string noApplication() const {
        // Both data variables name a folder that is not created, so no desktop entry can be found
        // through them. The runtime folder is created because the run is meant to fail for want of
        // an application, not of a place to work.
        fs::create_directories(dir / "run");
        return "XDG_DATA_HOME=" + (dir / "none").string() + " XDG_DATA_DIRS=" + (dir / "none").string() +
               " XDG_RUNTIME_DIR=" + (dir / "run").string();
    }
    fs::path dir;
};

}  // namespace

TEST_F(PluginLibrary, ExportsOnlyTheEntryPoint) {
    // RTLD_NOW resolves undefined functions while loading, so a missing dependency shows up here
    // and not at a later call.
    void* lib = ::dlopen(UMBRIX_FILTER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    EXPECT_NE(::dlsym(lib, "PluginMain"), nullptr);
    // dlsym takes the mangled name, which includes the namespace and parameter types. If either
    // function is renamed or its parameters change, these strings must follow, or they return null
    // whether or not the function is exported.
    EXPECT_EQ(::dlsym(lib, "_ZN6umbrix6plugin10pluginMainEsPvPlPs"), nullptr);
    EXPECT_EQ(::dlsym(lib, "_ZN6umbrix6plugin8DoPrepareEv"), nullptr);
    ::dlclose(lib);
    EXPECT_TRUE(fs::exists(fs::path(UMBRIX_FILTER_PLUGIN).parent_path() / "quillbeck_filter.json"));
}

TEST_F(PluginLibrary, HostDrivesTheLibrary) {
    const std::string plugin = std::string("--plugin ") + UMBRIX_FILTER_PLUGIN;
    {   // About
        const HostRun r = runHost(plugin + " --about --log " + (dir / "about.json").string());
        EXPECT_EQ(r.status, 0) << r.output;
        const auto log = readJson(dir / "about.json");
        // The About call comes first in the log and must get by without allocating or locking a
        // handle.
        EXPECT_EQ(log["calls"][0]["handleCalls"]["new"], 0);
        EXPECT_EQ(log["calls"][0]["handleCalls"]["lock"], 0);
        EXPECT_NE(r.output.find("Umbrix RW"), std::string::npos);
    }
    {   // Prepare alone
        const HostRun r = runHost(plugin + " --size 1000x1000 --selector 2 --log " + (dir / "prepare.json").string());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readJson(dir / "prepare.json")["maxSpace"], 393216);
    }
    {   // an unknown selector
        const HostRun r = runHost(plugin + " --selector 6");
        EXPECT_EQ(r.status, 0) << r.output;
    }
    {   // a whole run: without the application the run is a cancel, the
        // user is told, and the document is written unchanged
        const HostRun r = runHost(plugin + " --size 40x30 --depth 16 --planes 4 --output " + (dir / "out.tiff").string() +
                                      " --log " + (dir / "run.json").string(),
                                  noApplication());
        // The exit codes tell outcomes apart in these tests: 1 is a run that ended with result
        // -128, 2 is no plug-in loaded, and 3 is a document the manifest refuses.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("result: -128"), std::string::npos);
        EXPECT_NE(r.output.find("Error: Could not find Umbrix RW on your computer."), std::string::npos) << r.output;
        EXPECT_TRUE(fs::exists(dir / "out.tiff"));
        const auto log = readJson(dir / "run.json");
        ASSERT_TRUE(log["calls"].is_array());
        // Start being the last call logged shows that the host makes no further call once Start
        // has cancelled.
        EXPECT_EQ(log["calls"].back()["name"], "Start");
        EXPECT_EQ(log["progress"].size(), 1u);  // one tile
        // Looking at each call, and not just the last, catches a lock that one call leaves behind
        // and a later one releases.
        for (const auto& call : log["calls"]) EXPECT_FALSE(call["handlesLocked"].get<bool>());
    }
    {   // the manifest refuses 32-bit and grey documents before loading anything
        EXPECT_EQ(runHost(plugin + " --size 8x8 --depth 32").status, 3);
        EXPECT_EQ(runHost(plugin + " --size 8x8 --planes 3 --mode 1").status, 3);
    }
}

TEST_F(PluginLibrary, HostFindsThePluginInItsFolder) {
    // No --plugin argument is given in this test, so the library can be found only through this
    // folder below XDG_DATA_HOME.
    const fs::path folder = dir / "data" / "umbrix-filter-host" / "plug-ins";
    fs::create_directories(folder);
    const fs::path built(UMBRIX_FILTER_PLUGIN);
    fs::copy_file(built, folder / built.filename());
    fs::copy_file(built.parent_path() / "quillbeck_filter.json", folder / "quillbeck_filter.json");
    const HostRun r = runHost("--about", "XDG_DATA_HOME=" + (dir / "data").string());
    EXPECT_EQ(r.status, 0) << r.output;

    // A manifest naming a library outside its folder is not loaded.
    fs::remove(folder / built.filename());
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the host reads it. It replaces the manifest copied above.
    std::ofstream(folder / "quillbeck_filter.json")
        << R"({"name": "x", "library": "../libquillbeck_filter.so", "modes": ["RGB"], "depths": [8], "planes": [3]})";
    // The library is put exactly where "../" leads, so status 2 comes from refusing the path and
    // not from a missing file.
    fs::copy_file(built, folder.parent_path() / built.filename());
    EXPECT_EQ(runHost("--about", "XDG_DATA_HOME=" + (dir / "data").string()).status, 2);
}

// The shipped library with fake-app as the application: a run that applies
// records the preset file in the action file, and the action replays it.
TEST_F(PluginLibrary, RecordsThePresetInTheActionAndReplaysIt) {
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "run");
    // The entry ties the bundle identifier to fake-app, which is how the plug-in comes to launch
    // it in place of a real application.
    std::ofstream(dir / "data/applications/umbrix-rw.desktop")
        << "[Desktop Entry]\nType=Application\nName=Umbrix RW\nExec=" << UMBRIX_FAKE_APP
        << "\nX-QB-BundleIdentifier=" << UMBRIX_APP_BUNDLE_ID << "\n";
    const std::string env = "XDG_DATA_HOME=" + (dir / "data").string() + " XDG_DATA_DIRS=" + (dir / "none").string() +
                            " XDG_RUNTIME_DIR=" + (dir / "run").string() + " QB_FAKE_RECORD=" +
                            (dir / "app.json").string();
    const std::string plugin = std::string("--plugin ") + UMBRIX_FILTER_PLUGIN + " --size 40x30 --depth 16 ";

    HostRun r = runHost(plugin + "--record " + (dir / "rec.bin").string() + " --out " + (dir / "out.tif").string(),
                        env + " QB_FAKE_MODE=preset,invert QB_FAKE_PRESET=layers-v1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string error;
    auto recorded = umbrix::filterhost::DescriptorStore::readFile(dir / "rec.bin", &error);
    ASSERT_TRUE(recorded) << error;
    // This must stop the test on failure, because the next lines index the first entry.
    ASSERT_EQ(recorded->size(), 1u);
    EXPECT_EQ((*recorded)[0].key, QB_FOURCC('q', 'b', 'p', 'r'));
    EXPECT_EQ(std::string((*recorded)[0].bytes.begin(), (*recorded)[0].bytes.end()), "layers-v1");

    // This run is given neither a preset text nor the preset mode, so "layers-v1" can reach the
    // application only from rec.bin.
    r = runHost(plugin + "--descriptor " + (dir / "rec.bin").string() + " --play-info dont-display --record " +
                    (dir / "again.bin").string(),
                env + " QB_FAKE_MODE=invert");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto app = readJson(dir / "app.json");
    EXPECT_EQ(app["presetAtLaunch"], "layers-v1");
    EXPECT_NE(std::find(app["args"].begin(), app["args"].end(), "-QBShouldProcessAutomatically"), app["args"].end());
    EXPECT_EQ(umbrix::filterhost::DescriptorStore::readFile(dir / "again.bin", &error), recorded);
    // Nothing of either run is left in the runtime folder.
    EXPECT_TRUE(fs::is_empty(dir / "run"));
}
