// umbrix-bench-exchange: the exchange with the application on a 12 MP 16-bit
// picture.
//
// 1. Writing the exchange pictures (encoded once, written twice).
// 2. The comparison that tells a result from a cancel, on two equal files (it
//    reads both to the end), against `cmp -s` of the same files in the same
//    run, both from the page cache.
// 3. With --app PROGRAM: a whole filter run through the test host with that
//    program as the application (fake-app, or umbrix-rw, which is then asked
//    to process automatically), broken down by stage from the plug-in's own
//    log lines.
//
//   umbrix-bench-exchange [--size WxH] [--reps N] [--app PROGRAM] [--image FILE]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "hosts/filter-host/FilterHost.h"
#include "plugin/ExchangeFiles.h"
#include "plugin/ExchangeFolder.h"
#include "plugin/PluginHooks.h"
#include "plugin/Selectors.h"

extern char** environ;

using namespace umbrix;
using namespace umbrix::plugin;
namespace fs = std::filesystem;

namespace {

void entry(std::int16_t s, void* r, intptr_t* d, std::int16_t* res) { pluginMain(s, r, d, res); }

int runCmp(const fs::path& a, const fs::path& b) {
    std::vector<std::string> args{"cmp", "-s", a.string(), b.string()};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cmp", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Log lines with the time they arrived.
class TimedLog final : public LogSink {
public:
    void write(std::string_view line) override { lines.emplace_back(std::chrono::steady_clock::now(), std::string(line)); }
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines;
};

// A silent presenter: the bench shows nothing.
class QuietPresenter final : public WindowPresenter {
public:
    void orderFront(FilterWindow&) override {}
    void update(FilterWindow&) override {}
    void orderOut(FilterWindow&) override {}
    void alert(const AlertBox& box) override { std::fprintf(stderr, "alert: %s\n", box.message.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
    int width = 4000, height = 3000, reps = 9;
    std::string app, image;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (a == "--reps" && i + 1 < argc) reps = std::atoi(argv[++i]);
        else if (a == "--app" && i + 1 < argc) app = argv[++i];
        else if (a == "--image" && i + 1 < argc) image = argv[++i];
        else {
            std::fprintf(stderr, "usage: umbrix-bench-exchange [--size WxH] [--reps N] [--app PROGRAM] [--image FILE]\n");
            return 2;
        }
    }

    // A 16-bit RGB picture with varied samples (no long runs).
    auto picture = HostImage::create(width, height, 16, 3, kHostImageByteOrder16Little);
    if (!picture) return 1;
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(picture->row(y));
        for (int x = 0; x < width * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = std::uint16_t(seed >> 16);
        }
    }
    auto folder = makeExchangeFolder();
    if (!folder) return 1;
    const fs::path work = *folder / "work.tiff", original = *folder / "original.tiff";

    std::vector<double> writes;
    std::string error;
    for (int r = 0; r < std::max(1, reps / 3); ++r) {
        fs::remove(work);
        fs::remove(original);
        writes.push_back(bench::seconds([&] {
            if (!writeExchangePictures(*picture, ImageProperties{}, work, original, &error))
                std::fprintf(stderr, "write: %s\n", error.c_str());
        }));
    }
    const double size = double(fs::file_size(work));
    std::printf("picture %d x %d, 16-bit RGB: %.1f MB a file\n", width, height, size / 1e6);
    std::printf("write both pictures            %8.1f ms\n", bench::median(writes) * 1e3);

    // Warm the cache, then alternate.
    runCmp(work, original);
    filesHaveEqualContents(work, original);
    std::vector<double> ours, theirs;
    bool same = true;
    for (int r = 0; r < reps; ++r) {
        ours.push_back(bench::seconds([&] { same = same && filesHaveEqualContents(work, original); }));
        theirs.push_back(bench::seconds([&] { same = same && runCmp(work, original) == 0; }));
    }
    const double o = bench::median(ours), t = bench::median(theirs);
    std::printf("compare equal files, ours      %8.1f ms  (%.2f GB/s both files)\n", o * 1e3, 2 * size / o / 1e9);
    std::printf("compare equal files, cmp -s    %8.1f ms\n", t * 1e3);
    std::printf("ratio ours / cmp               %8.3f  (target <= 1.2)%s\n", o / t, same ? "" : "  MISMATCH");

    if (!app.empty()) {
        // A whole run with `app` as the application, through the path file.
        const fs::path pluginFolder = *folder / "plugin";
        fs::create_directories(pluginFolder);
        std::ofstream(pluginFolder / "umbrix-rw.path") << fs::absolute(app).string() << "\n";
        ExchangeSettings settings;
        settings.pathFileFolder = pluginFolder;
        setExchangeSettings(settings);
        auto log = std::make_shared<TimedLog>();
        setLogSink(log);
        setWindowPresenter(std::make_shared<QuietPresenter>());

        filterhost::HostDocument doc;
        if (!image.empty()) {
            if (!doc.load(image, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        } else {
            doc = filterhost::HostDocument(width, height, 16, 3);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) doc.setSample(k, x, y, std::uint32_t((x * 7 + y * 3 + k * 1000) % 32769));
        }
        filterhost::HostOptions options;
        options.playInfo = plugInDialogDontDisplay;
        filterhost::FilterHost host(std::move(doc), &entry, options);
        const auto t0 = std::chrono::steady_clock::now();
        const QBErr result = host.run();
        const auto t1 = std::chrono::steady_clock::now();
        std::printf("\nwhole run with %s: result %d, %.1f ms\n", app.c_str(), int(result),
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
        auto previous = t0;
        for (const auto& [when, line] : log->lines) {
            std::printf("  %8.1f ms  %s\n", std::chrono::duration<double, std::milli>(when - previous).count(),
                        line.c_str());
            previous = when;
        }
        std::printf("  %8.1f ms  (to the end of the run)\n", std::chrono::duration<double, std::milli>(t1 - previous).count());
        setLogSink(nullptr);
        setWindowPresenter(nullptr);
    }
    removeExchangeFolder(*folder);
    return 0;
}
