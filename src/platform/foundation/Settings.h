#pragma once
// User settings (the application's user defaults): typed values by key, kept
// in a file in the user's configuration folder,
//   $XDG_CONFIG_HOME/umbrix-rw/settings.conf   (XDG_CONFIG_HOME absolute)
//   ~/.config/umbrix-rw/settings.conf           (otherwise)
//
// Every change is written at once, atomically: the whole file goes to a
// temporary file beside it, is flushed to disk and then renamed over the old
// one, so a crash leaves either the old or the new settings, never a torn file.
// A file that cannot be read or has malformed lines loses only those lines.
//
// All operations are thread-safe.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace umbrix {

class Settings {
public:
    using List = std::vector<std::string>;
    using Value = std::variant<bool, std::int64_t, double, std::string, List>;

    // Settings kept in `file` (loaded now when it exists).
    explicit Settings(std::filesystem::path file);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The process-wide settings in the default file.
    static Settings& standard();
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }
    // Switches to another file and loads it (tests point the process-wide
    // settings at a private folder with this).
    void setFile(std::filesystem::path file);

    bool contains(std::string_view key) const;
    std::optional<Value> value(std::string_view key) const;

    // Typed reads; `fallback` when the key is missing or holds another kind of
    // value (numbers convert between integer, real and bool).
    bool boolValue(std::string_view key, bool fallback = false) const;
    std::int64_t intValue(std::string_view key, std::int64_t fallback = 0) const;
    double doubleValue(std::string_view key, double fallback = 0) const;
    std::string stringValue(std::string_view key, std::string fallback = {}) const;
    List listValue(std::string_view key) const;

    // Changes a value and writes the file. Answers false when the file could
    // not be written (the value is kept for this run all the same).
    bool set(std::string_view key, Value value);
    bool remove(std::string_view key);

    // Re-reads the file, dropping values not in it. False when unreadable.
    bool reload();

private:
    bool writeLocked() const;
    bool loadLocked();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace umbrix
