// umbrix-cli preset list / remove / catalogue: the preset manager's groups.
//
//   preset list [--group INDEX]
//       the numbered groups ("INDEX: TITLE (COUNT)", the favourites and the
//       user's group after the built-in ones, then the entry of all
//       presets), or the presets of one of them ("NAME<TAB>PRESETID")
//   preset remove NAME
//       deletes the user's preset of that name
//   preset catalogue OUT.plist
//       writes the catalogue of presets read by host applications
//
// The built-in presets come from "Presets" in the resources folder
// (UMBRIX_RESOURCES_DIR), the user's from $XDG_DATA_HOME.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "presets/QBPresetManager.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

int runList(const std::vector<std::string>& args) {
    std::optional<std::size_t> group;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--group" || i + 1 >= args.size())
            return usageError("preset list: expected [--group INDEX], got '" + args[i] + "'");
        const std::string& v = args[++i];
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
        if (ec != std::errc() || end != v.data() + v.size())
            return usageError("preset list: --group expects an index, got '" + v + "'");
        group = index;
    }
    QBPresetManager& manager = QBPresetManager::sharedManager();
    const std::size_t count = manager.presetGroupsCount();
    if (group) {
        if (*group > count) return usageError("preset list: no group " + std::to_string(*group));
        for (const QBPresetRef& preset : manager.presetsForGroupIndex(*group))
            std::cout << preset->name() << "\t" << preset->presetID() << "\n";
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i)
        std::cout << i << ": " << manager.nameForPresetGroupIndex(i) << " ("
                  << manager.presetsForGroupIndex(i).size() << ")\n";
    std::cout << count << ": [all presets] (" << manager.presetsForGroupIndex(count).size() << ")\n";
    return 0;
}

int runRemove(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return usageError("preset remove: expected NAME");
    QBPresetManager& manager = QBPresetManager::sharedManager();
    for (const QBPresetGroupRef& group : manager.customPresetGroups())
        for (const QBPresetRef& preset : group->presetList())
            if (preset->name() == args[0]) {
                manager.removePreset(preset);
                return 0;
            }
    return usageError("preset remove: no user preset named '" + args[0] + "'");
}

int runCatalogue(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return usageError("preset catalogue: expected OUT.plist");
    if (!QBPresetManager::sharedManager().storePresetsInfoToPath(args[0]))
        return failure("preset catalogue: cannot write '" + args[0] + "'");
    return 0;
}

umbrix::cli::CliRegistrar listRegistrar(
    {"preset list", "[--group INDEX]",
     "Lists the numbered preset groups, or the presets (name and presetID) of one of them.", runList});
umbrix::cli::CliRegistrar removeRegistrar({"preset remove", "NAME", "Deletes the user's preset of that name.",
                                           runRemove});
umbrix::cli::CliRegistrar catalogueRegistrar(
    {"preset catalogue", "OUT.plist", "Writes the catalogue of presets for host applications (XML property list).",
     runCatalogue});

}  // namespace
