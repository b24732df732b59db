/*
 * Reads the JSON manifests that describe plug-in libraries and decides which documents a plug-in
 * takes. A manifest is reached either by scanning a folder, where the first usable one in path
 * order wins, or from a library's path, whose file name gives the manifest's name. Both ways go
 * through load, which checks the fields and works out the library path; accepts then compares a
 * document with the loaded lists.
 */
#include "hosts/filter-host/PluginManifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/filterhost/qb_filter_host.h"

namespace fs = std::filesystem;

namespace umbrix::filterhost {

bool PluginManifest::load(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path);
    if (!in) return fail("cannot be read");
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("is not a JSON object");
    try {
        // Fields are filled in one by one, so after a failure some may already be set; use the
        // object only when load answers true. at() throws for a missing key, value() falls back to
        // its default, and a wrong type throws from either.
        name_ = j.at("name").get<std::string>();
        category_ = j.value("category", std::string());
        entry_ = j.value("entry", std::string("PluginMain"));
        const std::string library = j.at("library").get<std::string>();
        // The library lives beside the manifest: a plain file name only.
        if (library.empty() || library.find('/') != std::string::npos || library == "." || library == "..")
            return fail("the library must be a plain file name");
        libraryPath_ = (fs::path(path).parent_path() / library).string();
        modes_ = j.at("modes").get<std::vector<std::string>>();
        depths_ = j.at("depths").get<std::vector<int>>();
        planes_ = j.at("planes").get<std::vector<int>>();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    if (entry_ != QB_PLUGIN_ENTRY_NAME) return fail("unknown entry point " + entry_);
    return true;
}

bool PluginManifest::accepts(int mode, int depth, int planes, std::string* reason) const {
    // Both the 8-bit and 16-bit RGB modes are covered by the one "RGB" entry; other modes are
    // refused whatever the manifest lists.
    const bool rgb = mode == qbImageModeRGBColor || mode == qbImageModeRGB48;
    const bool modeOk = rgb && std::find(modes_.begin(), modes_.end(), "RGB") != modes_.end();
    std::string why;
    if (!modeOk) why = "image mode " + std::to_string(mode) + " is not enabled";
    else if (std::find(depths_.begin(), depths_.end(), depth) == depths_.end())
        why = std::to_string(depth) + "-bit documents are not enabled";
    else if (std::find(planes_.begin(), planes_.end(), planes) == planes_.end())
        why = std::to_string(planes) + "-plane documents are not enabled";
    // Written on success too, as an empty string, so an earlier reason does not linger.
    if (reason) *reason = why;
    return why.empty();
}

std::string PluginManifest::pluginFolder() {
    std::string base;
    // A relative XDG_DATA_HOME is ignored and HOME is used; with neither usable the answer is
    // empty.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') base = x;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return {};
    return base + "/umbrix-filter-host/plug-ins";
}

bool PluginManifest::findIn(const std::string& folder, PluginManifest* out, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> manifests;
    // A missing folder sets ec and gives an empty range, so it ends in the "no plug-in" error
    // rather than an exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".json") manifests.push_back(e.path());
    // Directory order is unspecified; sorting makes the choice repeatable.
    std::sort(manifests.begin(), manifests.end());
    for (const fs::path& m : manifests) {
        PluginManifest candidate;
        // A manifest that fails to load or whose library is absent is skipped silently, and *out
        // stays untouched until one fits.
        if (candidate.load(m.string(), nullptr) && fs::is_regular_file(candidate.libraryPath(), ec)) {
            *out = candidate;
            return true;
        }
    }
    if (error) *error = "no plug-in in " + folder;
    return false;
}

bool PluginManifest::forLibrary(const std::string& libraryPath, PluginManifest* out, std::string* error) {
    const fs::path lib(libraryPath);
    std::string stem = lib.stem().string();
    // rfind from position 0 tests for the prefix alone: libgrain.so looks for grain.json, and
    // grain.so does too.
    if (stem.rfind("lib", 0) == 0) stem = stem.substr(3);
    const fs::path manifest = lib.parent_path() / (stem + ".json");
    if (!out->load(manifest.string(), error)) return false;
    // The manifest was found by its name only, so it must also name this very file, prefix and
    // extension included.
    if (fs::path(out->libraryPath()).filename() != lib.filename()) {
        if (error) *error = manifest.string() + " describes another library";
        return false;
    }
    // Keeps the path as the caller spelled it instead of the one load rebuilt.
    out->libraryPath_ = libraryPath;
    return true;
}

}  // namespace umbrix::filterhost
