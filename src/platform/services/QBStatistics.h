#pragma once
// Usage events, kept on this machine only: nothing is ever sent anywhere.
// Each event is counted in memory for the running session (the about box and
// tests read the counts); no file, no network.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QBStatistics {
public:
    struct PresetUse {
        std::string presetName;
        std::optional<std::string> categoryName;
    };

    // Records that a preset was applied (the group's name when known).
    static void presetAppliedWithName(std::string_view presetName, std::optional<std::string_view> categoryName);

    // What was recorded in this session, oldest first (at most the last 1000).
    static std::vector<PresetUse> recordedPresetUses();
    // How often the preset of that name was applied in this session.
    static std::size_t useCountOfPreset(std::string_view presetName);

    // Records that a document was saved in the native format.
    static void savedToDocument();
    // How many native saves were recorded in this session.
    static std::size_t savedToDocumentCount();
    // Session events (start, host mode, loads, saves, shares): recorded by
    // name, oldest first (at most the last 1000), for the about box and tests.
    static void start();
    static void openedInPluginMode();
    static void imageDidLoad();
    static void imageWasSaved();
    static void sharingWindowDidOpen();
    static void openIn(std::int64_t code);
    static void shareTo(std::int64_t code);
    static void shareToSharingService(std::string_view identifier);
    static std::vector<std::string> recordedEvents();

    static void reset();

private:
    static void recordEvent(std::string event);
};
