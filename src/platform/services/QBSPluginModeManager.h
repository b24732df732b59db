#pragma once
// The launch request: whether the application runs in host mode (editing one
// picture for another application), for which host, on which files, and the
// requests that end without editing (the preset catalogue).
//
// parseArguments reads the process's arguments (without the program name):
//   FILE                          the first plain argument; in host mode the
//                                 picture to edit and, unless -QBSavePath
//                                 names another, where the result goes
//   -QBPluginMode                 host mode
//   -QBPhotoshopPluginOwner       the owner is the filter plug-in (1); else 0
//   -QBPresetPath PATH            the host's layer-stack file: read now when it
//                                 is a regular file of at most 256 MiB, written by
//                                 storeSmartPressetData
//   -QBShouldProcessAutomatically apply at once, no dialog
//   -QBPluginOriginalImageName T  the host document's title
//   -QBExportPresetsPath PATH     only write the preset catalogue there
//   -QBSavePath PATH              where the result goes
//   -QBPresetName NAME, -QBPresetID ID   the preset a host names
//   -QBHideWindow                 a run without any window
//   -QBLightroomExtrasResPath P   the result is always written as TIFF
// A flag whose value is missing (the end of the list, or another of these
// flags in its place) leaves its field unset; unknown arguments are ignored.
//
// Thread-safe: read from the export render's queue as well as the main thread.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QBSPluginModeManager {
public:
    // A preset file larger than this is not read (a fresh stack instead).
    static constexpr std::uintmax_t kMaxPresetFileBytes = std::uintmax_t(256) << 20;
    // Removes a symbolic link at `path` (the file it names stays as it is), so
    // a following atomic write replaces the link instead of following it.
    // False, with `error`, when a link is there and cannot be removed.
    static bool replaceLinkAt(const std::filesystem::path& path, std::string* error);

    // The process-wide manager.
    static QBSPluginModeManager& sharedInstance();
    static QBSPluginModeManager& sharedManager() { return sharedInstance(); }

    // Replaces everything with what `arguments` say (see above).
    void parseArguments(const std::vector<std::string>& arguments);

    bool isPluginMode() const;
    void setPluginMode(bool pluginMode);
    // 1: the filter plug-in; 0: a host naming a preset (or no host).
    std::int64_t pluginOwner() const;
    void setPluginOwner(std::int64_t owner);
    // The host document's name; none when the host gave none.
    std::optional<std::string> originalImageName() const;
    void setOriginalImageName(std::optional<std::string> name);

    std::optional<std::filesystem::path> exportPresetsPath() const;
    std::optional<std::filesystem::path> imagePath() const;
    std::optional<std::filesystem::path> savePath() const;
    std::optional<std::filesystem::path> presetPath() const;
    std::optional<std::filesystem::path> lightroomExtrasResPath() const;
    std::optional<std::string> presetName() const;
    std::optional<std::string> presetID() const;
    bool isProcessAutomatically() const;
    bool isHideWindow() const;
    // The layer stack an earlier run of the host stored (the preset file's bytes).
    std::optional<std::vector<std::uint8_t>> smartPressetData() const;
    // The arguments as given; none before parseArguments.
    std::optional<std::vector<std::string>> arguments() const;
    // The plain (non-flag) arguments in order: outside host mode the files to open.
    std::vector<std::string> files() const;

    // Writes `data` atomically to the preset file (a link there is replaced,
    // not followed) and keeps it as smartPressetData. False (nothing changed on disk) without a preset path
    // or when the write fails.
    bool storeSmartPressetData(const std::vector<std::uint8_t>& data, std::string* error = nullptr);
    // How the host-mode run ended (kept for the host-mode shell and tests).
    void applyPluginMode();
    void cancelPluginMode();
    enum class Outcome { kNone, kApplied, kCancelled };
    Outcome outcome() const;

    // Back to a plain session: nothing set.
    void reset();

private:
    void resetLocked();

    mutable std::mutex _lock;
    bool _pluginMode = false;
    std::int64_t _pluginOwner = 0;
    std::optional<std::string> _originalImageName;
    std::optional<std::filesystem::path> _exportPresetsPath;
    std::optional<std::filesystem::path> _imagePath;
    std::optional<std::filesystem::path> _savePath;
    std::optional<std::filesystem::path> _presetPath;
    std::optional<std::filesystem::path> _lightroomExtrasResPath;
    std::optional<std::string> _presetName;
    std::optional<std::string> _presetID;
    bool _processAutomatically = false;
    bool _hideWindow = false;
    std::optional<std::vector<std::uint8_t>> _smartPressetData;
    std::optional<std::vector<std::string>> _arguments;
    std::vector<std::string> _files;
    Outcome _outcome = Outcome::kNone;
};
