// The preset manager on a user folder of 500 presets and 60 built-in ones
// (ten groups of six), in a private temporary folder.
//
//   PresetReload500        reloadData with all 500 user files unchanged; the
//                          run fails unless every preset keeps its object.
//                          x_read = our time / a plain open-read-close of the
//                          same 500 files, measured first in the same run
//   PresetLookupLastOf560  presetWithName:presetID: of the preset visited
//                          last (the last user preset). x_md5 = our time per
//                          preset visited / one MD5 of a preset's archive
//                          (the cost of computing an identifier afresh)
//
// Both report us_per_preset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "imaging/QBMD5.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"

namespace fs = std::filesystem;

namespace {

// Times preset reloading and lookup against two reference costs, reading the files plainly and
// hashing one archive. The benchmarks share one set of preset files, built on first use, and each
// makes its own manager over it. A reference benchmark leaves its mean time in a global, and the
// benchmark it belongs to divides by that global, so the reference has to run first. Only the work
// under test is inside the measured interval; set-up and result checks stay outside.
constexpr int kUser = 500, kBuiltInGroups = 10, kPerGroup = 6;

QBPresetParameters exposure(float value) {
    QBPresetParameters parameters;
    auto p = QBParameter::parameterWithName(std::string("Exposure"), -100, 100, 0,
                                            std::string("QBExposureEffect_Exposure"));
    p->setValue(value);
    parameters["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = p;
    return parameters;
}

// The folders, made once and removed at exit.
struct World {
    fs::path dir;
    // In number order, so back() is "User 499.qbp", the file the MD5 reference hashes.
    std::vector<fs::path> userFiles;
    World() {
        // The process id keeps two runs at the same time in separate folders. The folder is then
        // cleared, in case an earlier process with the same id left one behind.
        dir = fs::temp_directory_path() / ("umbrix-preset-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // Redirected before any preset or manager is made, so the settings file used here lies in
        // the private folder and goes away with it.
        umbrix::Settings::standard().setFile(dir / "settings.conf");
        const auto& order = QBPresetManager::orderedPresetGroupsNames();
        // Needs at least ten names in order. The value counts up through the groups: group 2,
        // preset 3 gets (2 * 6 + 3) / 10 = 1.5, so no two built-in presets share a value.
        for (int g = 0; g < kBuiltInGroups; ++g)
            for (int i = 0; i < kPerGroup; ++i) write(dir / "res" / order[g] / (order[g] + " " + std::to_string(i) + ".qbp"),
                                                      float(g * kPerGroup + i) / 10.0f);
        for (int i = 0; i < kUser; ++i) {
            char name[32];
            // Three digits with leading zeros make alphabetical order the same as numerical order:
            // "User 007" sorts before "User 010".
            std::snprintf(name, sizeof name, "User %03d.qbp", i);
            userFiles.push_back(dir / "user" / "User Presets" / name);
            write(userFiles.back(), -float(i) / 10.0f);
        }
    }
    ~World() { fs::remove_all(dir); }
    // Goes through QBPreset's own save rather than writing bytes, so the files are in the format
    // that class produces. The parent folders are created first because nothing else here makes
    // them.
    static void write(const fs::path& path, float value) {
        fs::create_directories(path.parent_path());
        auto preset = QBPreset::initWithPath(path);
        preset->setParameters(exposure(value));
        preset->save();
    }
    QBPresetManager::Roots roots() const { return {dir / "res", dir / "user"}; }
};

// A function-local static: the files are written at the first call, and the destructor removes
// them at normal process exit.
World& world() {
    static World w;
    return w;
}

// Seconds for one pass over all 500 files, and seconds for one digest. Zero means the reference
// has not run, for instance because a filter left it out; the ratio counter is then omitted.
double gPlainRead = 0, gMD5 = 0;

void BM_PresetReload500_PlainRead(benchmark::State& state) {
    const auto& files = world().userFiles;
    // Allocated once, outside the timing. Each file gets a single read of at most 64 KB; a shorter
    // file just ends the read early, and the stream is new for each file, so its end-of-file state
    // does not carry over.
    std::vector<char> buffer(1 << 16);
    double total = 0;
    for (auto _ : state) {
        const double s = umbrix::bench::seconds([&] {
            for (const fs::path& f : files) {
                std::ifstream in(f, std::ios::binary);
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                benchmark::DoNotOptimize(in.gcount());
            }
        });
        state.SetIterationTime(s);
        total += s;
    }
    gPlainRead = total / static_cast<double>(state.iterations());
    // Seconds per pass to microseconds per file: 5 ms gives 0.005 / 500 * 1e6 = 10.
    state.counters["us_per_preset"] = gPlainRead / kUser * 1e6;
}

void BM_PresetReload500(benchmark::State& state) {
    QBPresetManager manager(world().roots());
    // The first load is untimed, so the loop measures only reloads of files the manager has
    // already seen.
    manager.reloadData();
    const auto before = manager.presetsForGroupIndex(manager.customPresetsGroupIndex());
    if (before.size() != std::size_t(kUser)) state.SkipWithError("the user's presets were not all read");
    double total = 0;
    for (auto _ : state) {
        const double s = umbrix::bench::seconds([&] { manager.reloadData(); });
        state.SetIterationTime(s);
        total += s;
    }
    // Compares the list from before the loop with the one after all reloads, element by element
    // and in order, outside the timing.
    if (manager.presetsForGroupIndex(manager.customPresetsGroupIndex()) != before)
        state.SkipWithError("a reload made new preset objects");
    const double each = total / static_cast<double>(state.iterations());
    state.counters["us_per_preset"] = each / kUser * 1e6;
    if (gPlainRead > 0) state.counters["x_read"] = each / gPlainRead;
}

void BM_PresetLookup_MD5(benchmark::State& state) {
    // Archived once before the loop, so the reference covers the digest alone and not the loading
    // or archiving.
    const auto archive = QBPreset::initWithPath(world().userFiles.back())->archivedData();
    double total = 0;
    for (auto _ : state) {
        const double s = umbrix::bench::seconds([&] { benchmark::DoNotOptimize(umbrix::MD5OfData(archive)); });
        state.SetIterationTime(s);
        total += s;
    }
    gMD5 = total / static_cast<double>(state.iterations());
    state.counters["us_per_preset"] = gMD5 * 1e6;
}

void BM_PresetLookupLastOf560(benchmark::State& state) {
    QBPresetManager manager(world().roots());
    manager.reloadData();
    // The index one past the last group is used to get the presets of all groups together; the
    // check below expects 500 + 10 * 6 = 560.
    const std::size_t visited = manager.presetsForGroupIndex(manager.presetGroupsCount()).size();
    const auto last = manager.presetsForGroupIndex(manager.customPresetsGroupIndex()).back();
    if (visited != std::size_t(kUser + kBuiltInGroups * kPerGroup)) state.SkipWithError("not 560 presets");
    const std::string name = last->name(), id = last->presetID();
    double total = 0;
    for (auto _ : state) {
        // Declared inside the loop so that each lookup starts from an empty result and cannot pass
        // the check with the previous one.
        QBPresetRef found;
        const double s = umbrix::bench::seconds([&] { found = manager.presetWithName(name, id); });
        if (found != last) state.SkipWithError("the lookup missed");
        state.SetIterationTime(s);
        total += s;
    }
    // Divides by the presets visited as well as the iterations: a lookup of 56 us over 560 presets
    // is 0.1 us each.
    const double each = total / static_cast<double>(state.iterations()) / double(visited);
    state.counters["us_per_preset"] = each * 1e6;
    if (gMD5 > 0) state.counters["x_md5"] = each / gMD5;
}

}  // namespace

// Registration order is the default run order, so each reference stands before the benchmark that
// divides by it. Manual time makes the library report the seconds passed to SetIterationTime.
BENCHMARK(BM_PresetReload500_PlainRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetReload500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetLookup_MD5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresetLookupLastOf560)->UseManualTime()->Unit(benchmark::kMicrosecond);
