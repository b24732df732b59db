#pragma once
// The walk over a preset folder shared by groups and the manager.
//
// Entries come in byte order of their paths relative to the root. Symbolic
// links are never followed (nor listed), only folders and regular files are
// listed, and the walk descends at most kPresetFolderWalkDepth levels: the
// entries of the root are level 1, and folders of the last level are listed
// but not entered. A folder that cannot be read is left out silently.
#include <filesystem>
#include <string>
#include <vector>

namespace umbrix::presets {

inline constexpr int kPresetFolderWalkDepth = 8;

struct PresetFolderEntry {
    std::string relative;         // "Sub/Soft Look.qbp"
    std::filesystem::path path;   // root / relative
    bool folder = false;
};

std::vector<PresetFolderEntry> walkPresetFolder(const std::filesystem::path& root);

}  // namespace umbrix::presets
