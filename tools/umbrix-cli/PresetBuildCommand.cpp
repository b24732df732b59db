// umbrix-cli preset build TABLE RESOURCES: the built-in presets and the
// preset-group pictures, made at build time into a resources folder.
//
//   RESOURCES/Presets/<group>/<name>.qbp   one preset file a table line (see
//       PresetTable.h): the preset form of a default layer changed by the
//       line's options
//   RESOURCES/images/cat_prev_<group>[_sm][@2x].png   the group pictures for
//       the interface's named images: 60 x 40 points and, "_sm", 30 x 20
//       points, at one and ("@2x") two pixels a point. Each built-in group
//       shows its first preset (in table order) on the procedural scene; the
//       favourites and the user's presets show the scene at the defaults
//       with a star or a person's outline.
//
// Nothing is written unless every line is accepted. Preset files and group
// pictures left from an earlier table are removed, so the folder holds what
// this table gives. Equal tables give equal bytes.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "CliRegistry.h"
#include "PresetPictureFile.h"
#include "PresetTable.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"
#include "presets/QBPresetRenderer.h"
#include "presets/QBPresetScene.h"

namespace {

namespace fs = std::filesystem;
using umbrix::cli::failure;
using umbrix::cli::usageError;

struct PictureSize {
    const char* suffix;
    std::size_t width, height;
};
// 60 x 40 and 30 x 20 points, each at one and two pixels a point.
const PictureSize kPictureSizes[] = {
    {"", 60, 40}, {"@2x", 120, 80}, {"_sm", 30, 20}, {"_sm@2x", 60, 40}};

// The picture name of a group title: "cat_prev_" and the title in lower
// case, spaces as "_" (the preset manager's rule).
std::string pictureName(const std::string& title) {
    std::string name = "cat_prev_";
    for (const char c : title) name += c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Removes what an earlier build left: preset files directly in the group
// folders and the group pictures.
void removeEarlierOutput(const fs::path& presets, const fs::path& images) {
    std::error_code ec;
    for (const fs::path& folder : {presets, images}) {
        if (!fs::is_directory(folder, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
            const fs::path& p = entry.path();
            const bool preset = p.extension() == ".qbp" && folder == presets;
            const bool picture = folder == images && p.extension() == ".png" && p.filename().string().rfind("cat_prev_", 0) == 0;
            if ((preset || picture) && entry.is_regular_file(ec)) fs::remove(p, ec);
        }
    }
}

// Making presets carries their favourite marks in the user's settings; a
// build keeps them in a scratch file instead, removed at the end.
class ScratchSettings {
public:
    ScratchSettings()
        : _previous(umbrix::Settings::standard().file()),
          _scratch(fs::temp_directory_path() / ("umbrix-preset-build-" + std::to_string(::getpid()) + ".conf")) {
        umbrix::Settings::standard().setFile(_scratch);
    }
    ~ScratchSettings() {
        umbrix::Settings::standard().setFile(_previous);
        std::error_code ec;
        fs::remove(_scratch, ec);
    }

private:
    fs::path _previous, _scratch;
};

int run(const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0].size() > 1 && args[0][0] == '-'))
        return usageError("preset build: expected TABLE RESOURCES");
    const fs::path resources = args[1], presets = resources / "Presets", images = resources / "images";

    ScratchSettings settings;
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    std::vector<umbrix::cli::PresetTableLine> lines;
    if (int code = umbrix::cli::readPresetTable(args[0], presets.string(), lines); code >= 0) return code;

    const auto& order = QBPresetManager::orderedPresetGroupsNames();
    const std::vector<std::string> groups(order.begin(), order.end() - 2);
    for (const std::string& group : groups)
        if (std::none_of(lines.begin(), lines.end(), [&](const auto& l) { return l.group == group; }))
            return usageError("preset build: the table has no preset in the group '" + group + "'");

    std::error_code ec;
    removeEarlierOutput(presets, images);
    for (const std::string& group : groups) {
        fs::create_directories(presets / group, ec);
        if (ec) return failure("preset build: cannot make '" + (presets / group).string() + "': " + ec.message());
    }
    fs::create_directories(images, ec);
    if (ec) return failure("preset build: cannot make '" + images.string() + "': " + ec.message());
    for (const auto& line : lines)
        if (!line.preset->save()) return failure("preset build: cannot write '" + line.preset->path().string() + "'");

    std::size_t pictures = 0;
    for (const PictureSize& size : kPictureSizes) {
        const auto scene = QBPresetScene::make(size.width, size.height);
        auto write = [&](QBImage& picture, const std::string& title) {
            const fs::path out = images / (pictureName(title) + size.suffix + ".png");
            ++pictures;
            return umbrix::cli::writePresetPicture(picture, out.string(), 8, "preset build");
        };
        for (const std::string& group : groups) {
            const auto first = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.group == group; });
            const auto picture = QBPresetRenderer::render(scene, first->preset);
            main.runOnce();
            if (!picture) return failure("preset build: nothing was rendered for '" + group + "'");
            if (int code = write(*picture, group); code >= 0) return code;
        }
        const auto defaults = QBPresetRenderer::render(scene, nullptr);
        main.runOnce();
        if (!defaults) return failure("preset build: nothing was rendered at the defaults");
        const auto favourites = defaults->copy();
        QBPresetScene::drawMark(*favourites, QBPresetScene::Mark::Star);
        if (int code = write(*favourites, "Favorites"); code >= 0) return code;
        QBPresetScene::drawMark(*defaults, QBPresetScene::Mark::Figure);
        if (int code = write(*defaults, kQBUserPresetsGroupName); code >= 0) return code;
    }
    std::cerr << "umbrix-cli: preset build: " << lines.size() << " presets in " << groups.size() << " groups, "
              << pictures << " group picture files\n";
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"preset build", "TABLE RESOURCES",
     "Makes the built-in presets of TABLE (group, name and render options a line) as RESOURCES/Presets/<group>/"
     "<name>.qbp, and the preset-group pictures RESOURCES/images/cat_prev_*.png; nothing is written when a line is "
     "refused.",
     run});

}  // namespace
