#pragma once
// The JSON manifest a filter plug-in ships beside its library: its name and
// category, the library and entry point, and the documents it accepts.
#include <string>
#include <vector>

namespace umbrix::filterhost {

class PluginManifest {
public:
    // Reads `path`; false with a message when it is not a valid manifest.
    bool load(const std::string& path, std::string* error);

    const std::string& name() const { return name_; }
    const std::string& category() const { return category_; }
    // The library's full path: the manifest's plain file name, beside it.
    const std::string& libraryPath() const { return libraryPath_; }
    const std::string& entry() const { return entry_; }

    // Whether a document of this mode, depth and plane count may be filtered;
    // the reason when not.
    bool accepts(int mode, int depth, int planes, std::string* reason) const;

    // The plug-in folder of the host: $XDG_DATA_HOME (or ~/.local/share)
    // /umbrix-filter-host/plug-ins.
    static std::string pluginFolder();
    // The first manifest in `folder` (by file name) whose library exists.
    static bool findIn(const std::string& folder, PluginManifest* out, std::string* error);
    // The manifest beside a library ("<folder>/<stem without lib>.json").
    static bool forLibrary(const std::string& libraryPath, PluginManifest* out, std::string* error);

private:
    std::string name_, category_, libraryPath_, entry_ = "PluginMain";
    std::vector<std::string> modes_;
    std::vector<int> depths_, planes_;
};

}  // namespace umbrix::filterhost
