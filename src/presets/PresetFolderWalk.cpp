/*
 * Lists the folders and regular files below a root, depth first down to kPresetFolderWalkDepth
 * levels, then sorts them by relative path.
 */
#include "presets/PresetFolderWalk.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace umbrix::presets {

namespace {

void walk(const fs::path& folder, const std::string& prefix, int level, std::vector<PresetFolderEntry>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened adds no entries of its own, and the rest of the walk goes on.
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        // symlink_status does not follow links, so a link back to a parent folder cannot cause a
        // loop.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) continue;
        const bool isFolder = fs::is_directory(status);
        if (!isFolder && !fs::is_regular_file(status)) continue;  // links, devices, pipes, sockets
        const std::string name = entry.path().filename().string();
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        out.push_back({relative, entry.path(), isFolder});
        // Folders at the last level are listed but not entered.
        if (isFolder && level < kPresetFolderWalkDepth) walk(entry.path(), relative, level + 1, out);
    }
}

}  // namespace

std::vector<PresetFolderEntry> walkPresetFolder(const fs::path& root) {
    std::vector<PresetFolderEntry> entries;
    walk(root, {}, 1, entries);
    // Directory order is unspecified; sorting makes it repeatable and puts "a" before "a/x".
    std::sort(entries.begin(), entries.end(),
              [](const PresetFolderEntry& a, const PresetFolderEntry& b) { return a.relative < b.relative; });
    return entries;
}

}  // namespace umbrix::presets
