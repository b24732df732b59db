#pragma once
// Finding the application the plug-in starts. First the one-line file
// "umbrix-rw.path" beside the plug-in library, which the installer writes
// with the absolute path of the umbrix-rw program; then the desktop entries
// that name the application's bundle identifier. Only a regular executable
// file is accepted from the path file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace umbrix::plugin {

inline constexpr const char* kApplicationPathFile = "umbrix-rw.path";

struct LocatedApplication {
    std::vector<std::string> command;  // the program and any arguments of its entry
    std::filesystem::path workingFolder;
};

// The folder of the library this code is in (the plug-in's), empty when
// unknown.
std::filesystem::path pluginLibraryFolder();

// The application by the path file in `pathFileFolder`, else by
// `bundleIdentifier` among the desktop entries; none when neither names a
// usable program (`why` says what was tried).
std::optional<LocatedApplication> locateApplication(const std::string& bundleIdentifier,
                                                    const std::filesystem::path& pathFileFolder,
                                                    std::string* why = nullptr);

}  // namespace umbrix::plugin
