/*
 * Keeps the session's usage records in memory: preset uses, a count per preset name, a count of
 * saves and a list of named events. They live in one Store, whose mutex is taken for each access,
 * either directly or through recordEvent. The readers return copies, so a caller's result does not
 * change when more is recorded.
 */
#include "platform/services/QBStatistics.h"

#include <deque>

namespace {

constexpr std::size_t kKeptEvents = 1000;

struct Store {
    std::mutex mutex;
    std::deque<QBStatistics::PresetUse> events;
    // Not trimmed along with `events`: after 1001 uses of one preset the count is 1001 while 1000
    // uses are listed. std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::size_t, std::less<>> counts;
    std::size_t documentSaves = 0;
    std::deque<std::string> sessionEvents;
};

// Built at the first call, which C++ makes thread-safe, so recording does not depend on the order
// of static initialization.
Store& store() {
    static Store s;
    return s;
}

}  // namespace

void QBStatistics::presetAppliedWithName(std::string_view presetName, std::optional<std::string_view> categoryName) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    PresetUse use{std::string(presetName), {}};
    if (categoryName) use.categoryName = std::string(*categoryName);
    s.events.push_back(std::move(use));
    // A call adds one entry, so dropping one is enough to keep the limit.
    if (s.events.size() > kKeptEvents) s.events.pop_front();
    ++s.counts[std::string(presetName)];
}

std::vector<QBStatistics::PresetUse> QBStatistics::recordedPresetUses() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return {s.events.begin(), s.events.end()};
}

std::size_t QBStatistics::useCountOfPreset(std::string_view presetName) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.counts.find(presetName);
    return it == s.counts.end() ? 0 : it->second;
}

void QBStatistics::savedToDocument() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.documentSaves;
}

std::size_t QBStatistics::savedToDocumentCount() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.documentSaves;
}

void QBStatistics::reset() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.events.clear();
    s.counts.clear();
    s.documentSaves = 0;
    s.sessionEvents.clear();
}

// Takes the mutex itself, and std::mutex is not recursive: a caller must not already hold it.
void QBStatistics::recordEvent(std::string event) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sessionEvents.push_back(std::move(event));
    if (s.sessionEvents.size() > kKeptEvents) s.sessionEvents.pop_front();
}

std::vector<std::string> QBStatistics::recordedEvents() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return {s.sessionEvents.begin(), s.sessionEvents.end()};
}

void QBStatistics::start() { recordEvent("start"); }
void QBStatistics::openedInPluginMode() { recordEvent("openedInPluginMode"); }
void QBStatistics::imageDidLoad() { recordEvent("imageDidLoad"); }
void QBStatistics::imageWasSaved() { recordEvent("imageWasSaved"); }
void QBStatistics::sharingWindowDidOpen() { recordEvent("sharingWindowDidOpen"); }
// The code becomes part of the event's text, so openIn(3) is recorded as "openIn 3".
void QBStatistics::openIn(std::int64_t code) { recordEvent("openIn " + std::to_string(code)); }
void QBStatistics::shareTo(std::int64_t code) { recordEvent("shareTo " + std::to_string(code)); }
void QBStatistics::shareToSharingService(std::string_view identifier) {
    recordEvent("shareToSharingService " + std::string(identifier));
}
