/*
 * Turns the command line of a host application into fields that the rest of the program reads
 * through getters, each copying its field under `_lock`. parseArguments clears the earlier state,
 * walks the arguments once, derives the image and save paths and then loads the preset file.
 * storeSmartPressetData writes new data back to that same preset path, and applying or cancelling
 * only records an outcome. resetLocked relies on its caller holding the lock.
 */
#include "platform/services/QBSPluginModeManager.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>
#include <string_view>

#include "platform/files/AtomicFile.h"

namespace {

constexpr std::string_view kPluginMode = "-QBPluginMode";
constexpr std::string_view kPluginOwner = "-QBPhotoshopPluginOwner";
constexpr std::string_view kPresetPath = "-QBPresetPath";
constexpr std::string_view kProcessAutomatically = "-QBShouldProcessAutomatically";
constexpr std::string_view kOriginalImageName = "-QBPluginOriginalImageName";
constexpr std::string_view kExportPresetsPath = "-QBExportPresetsPath";
constexpr std::string_view kSavePath = "-QBSavePath";
constexpr std::string_view kPresetName = "-QBPresetName";
constexpr std::string_view kPresetID = "-QBPresetID";
constexpr std::string_view kHideWindow = "-QBHideWindow";
constexpr std::string_view kLightroomExtrasResPath = "-QBLightroomExtrasResPath";

// A flag handled in parseArguments must also stand here; otherwise it would be swallowed as the
// value of a flag before it.
constexpr std::array<std::string_view, 11> kFlags = {
    kPluginMode, kPluginOwner,  kPresetPath, kProcessAutomatically, kOriginalImageName,      kExportPresetsPath,
    kSavePath,   kPresetName,   kPresetID,   kHideWindow,           kLightroomExtrasResPath,
};

// Only exact matches count, so a value may itself begin with '-': "-QBPresetName -soft" gives the
// name "-soft".
bool isFlag(std::string_view argument) {
    for (std::string_view flag : kFlags)
        if (argument == flag) return true;
    return false;
}

// The host's layer-stack file: its bytes when it is a regular file of at
// most kMaxPresetFileBytes that reads whole. A larger one is refused (said
// once on standard error): the editor then starts with a fresh stack.
std::optional<std::vector<std::uint8_t>> readPresetFile(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing path, a folder or a pipe ends here without a message; opening a pipe could block.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > QBSPluginModeManager::kMaxPresetFileBytes) {
        std::cerr << "umbrix-rw: the host's layer-stack file " << path << " is "
                  << (ec ? std::string("unreadable") : "larger than 256 MiB") << "; starting with fresh layers\n";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Stream buffer iterators keep every byte, where formatted reading would skip whitespace. The
    // parentheses around the first argument keep the line from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

bool QBSPluginModeManager::replaceLinkAt(const std::filesystem::path& path, std::string* error) {
    // A link is taken away so the result lands at the path itself and never
    // in whatever file the link names; the atomic writer then makes a new file.
    struct stat st {};
    // Nothing at the path, or something other than a link, needs no removal and counts as success.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    // ENOENT means the link vanished in between, which is the state wanted here.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (error) *error = "cannot replace the link \"" + path.string() + "\": " + std::strerror(errno);
    return false;
}

QBSPluginModeManager& QBSPluginModeManager::sharedInstance() {
    static QBSPluginModeManager manager;
    return manager;
}

void QBSPluginModeManager::parseArguments(const std::vector<std::string>& arguments) {
    std::lock_guard lock(_lock);
    // Clearing first keeps values of an earlier command line from mixing with this one.
    resetLocked();
    _arguments = arguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The value after a flag, unless it is missing or another flag.
        auto value = [&]() -> std::optional<std::string> {
            // The next flag is left in place for the following round: "-QBPresetPath
            // -QBHideWindow" leaves the preset path unset and still hides the window.
            if (i + 1 >= arguments.size() || isFlag(arguments[i + 1])) return std::nullopt;
            // Advancing `i` consumes the value, so the loop does not meet it again and list it as
            // a file.
            return arguments[++i];
        };
        // The first four flags take no value; a word following one is read in the next round and,
        // without a leading '-', becomes a file.
        if (a == kPluginMode) _pluginMode = true;
        else if (a == kPluginOwner) _pluginOwner = 1;
        else if (a == kProcessAutomatically) _processAutomatically = true;
        else if (a == kHideWindow) _hideWindow = true;
        else if (a == kPresetPath) {
            // A missing value leaves the field as it was, whereas the names assigned straight from
            // value() are cleared by a repeated flag without one.
            if (auto v = value()) _presetPath = *v;
        } else if (a == kOriginalImageName) _originalImageName = value();
        else if (a == kExportPresetsPath) {
            if (auto v = value()) _exportPresetsPath = *v;
        } else if (a == kSavePath) {
            if (auto v = value()) _savePath = *v;
        } else if (a == kPresetName) _presetName = value();
        else if (a == kPresetID) _presetID = value();
        else if (a == kLightroomExtrasResPath) {
            if (auto v = value()) _lightroomExtrasResPath = *v;
        } else if (!a.empty() && a[0] != '-') _files.push_back(a);
        // Anything else starting with '-' is someone else's option: ignored.
    }
    // Done after the loop because the flags and files may come in any order. With "-QBPluginMode
    // /tmp/a.tif" both paths become /tmp/a.tif, so the result goes over the image unless
    // -QBSavePath names another place.
    if (_pluginMode && !_files.empty()) {
        _imagePath = _files.front();
        if (!_savePath) _savePath = _imagePath;
    }
    // When the file cannot be used the data stays empty while the preset path remains set, so a
    // later store can still write there. The lock is held during the read, so getters wait for it.
    if (_presetPath) _smartPressetData = readPresetFile(*_presetPath);
}

// The result is copied before the lock is released, so a later parse or reset does not change what
// the caller holds. Two getters called in a row may still see different states, and
// smartPressetData copies its whole buffer at each call.
#define QB_GETTER(type, name, field)          \
    type QBSPluginModeManager::name() const { \
        std::lock_guard lock(_lock);          \
        return field;                         \
    }

// A type given here must have no comma outside parentheses, or the preprocessor would split it
// into two arguments.
QB_GETTER(bool, isPluginMode, _pluginMode)
QB_GETTER(std::int64_t, pluginOwner, _pluginOwner)
QB_GETTER(std::optional<std::string>, originalImageName, _originalImageName)
QB_GETTER(std::optional<std::filesystem::path>, exportPresetsPath, _exportPresetsPath)
QB_GETTER(std::optional<std::filesystem::path>, imagePath, _imagePath)
QB_GETTER(std::optional<std::filesystem::path>, savePath, _savePath)
QB_GETTER(std::optional<std::filesystem::path>, presetPath, _presetPath)
QB_GETTER(std::optional<std::filesystem::path>, lightroomExtrasResPath, _lightroomExtrasResPath)
QB_GETTER(std::optional<std::string>, presetName, _presetName)
QB_GETTER(std::optional<std::string>, presetID, _presetID)
QB_GETTER(bool, isProcessAutomatically, _processAutomatically)
QB_GETTER(bool, isHideWindow, _hideWindow)
QB_GETTER(std::optional<std::vector<std::uint8_t>>, smartPressetData, _smartPressetData)
QB_GETTER(std::optional<std::vector<std::string>>, arguments, _arguments)
QB_GETTER(std::vector<std::string>, files, _files)
QB_GETTER(QBSPluginModeManager::Outcome, outcome, _outcome)
#undef QB_GETTER

void QBSPluginModeManager::setPluginMode(bool pluginMode) {
    std::lock_guard lock(_lock);
    _pluginMode = pluginMode;
}

void QBSPluginModeManager::setPluginOwner(std::int64_t owner) {
    std::lock_guard lock(_lock);
    _pluginOwner = owner;
}

void QBSPluginModeManager::setOriginalImageName(std::optional<std::string> name) {
    std::lock_guard lock(_lock);
    _originalImageName = std::move(name);
}

bool QBSPluginModeManager::storeSmartPressetData(const std::vector<std::uint8_t>& data, std::string* error) {
    // The getter takes and releases `_lock` itself, so the file is written without the lock and
    // other threads' getters do not wait for the disk.
    std::optional<std::filesystem::path> path = presetPath();
    if (!path) {
        if (error) *error = "no preset file was named";
        return false;
    }
    if (!replaceLinkAt(*path, error)) return false;
    // A view of the caller's bytes without a copy; `data` must stay unchanged until the write
    // returns.
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!umbrix::writeFileAtomically(*path, bytes, error)) return false;
    // The kept data changes only after the write succeeded, so a failure leaves the earlier data
    // in place.
    std::lock_guard lock(_lock);
    _smartPressetData = data;
    return true;
}

void QBSPluginModeManager::applyPluginMode() {
    // The later of apply and cancel wins; a reset or a new parse sets the outcome back to kNone.
    std::lock_guard lock(_lock);
    _outcome = Outcome::kApplied;
}

void QBSPluginModeManager::cancelPluginMode() {
    std::lock_guard lock(_lock);
    _outcome = Outcome::kCancelled;
}

void QBSPluginModeManager::reset() {
    std::lock_guard lock(_lock);
    resetLocked();
}

// Call with `_lock` held. A field added to the parser must be cleared here too, or its value would
// survive into the next parse.
void QBSPluginModeManager::resetLocked() {
    _pluginMode = false;
    _pluginOwner = 0;
    _originalImageName.reset();
    _exportPresetsPath.reset();
    _imagePath.reset();
    _savePath.reset();
    _presetPath.reset();
    _lightroomExtrasResPath.reset();
    _presetName.reset();
    _presetID.reset();
    _processAutomatically = false;
    _hideWindow = false;
    _smartPressetData.reset();
    _arguments.reset();
    _files.clear();
    _outcome = Outcome::kNone;
}
