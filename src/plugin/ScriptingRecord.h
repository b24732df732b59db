#pragma once
// The plug-in's entry in the host's scripting descriptor: the preset bytes
// of the last applied edit, replayed through a temporary preset file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::plugin {

struct StoredPreset {
    std::optional<std::vector<std::uint8_t>> bytes;  // none when nothing is stored
    bool displayDialog = true;
    QBErr error = noErr;  // what reading met; the run goes on regardless
};

class ScriptingRecord {
public:
    virtual ~ScriptingRecord() = default;
    // What the host's descriptor holds for this run.
    virtual StoredPreset read(QBFilterRecord& record) = 0;
    // Stores `bytes` in the host's descriptor; the host error code.
    virtual QBErr write(QBFilterRecord& record, const std::vector<std::uint8_t>& bytes) = 0;
    // A new path for the temporary preset file, or none.
    virtual std::optional<std::string> makePresetPath();
};

// "<new private exchange folder>/<UUID>.qbp" with a new random UUID in upper
// case; none when no folder can be made or the system has no randomness to
// give.
std::optional<std::string> newTemporaryPresetPath();

}  // namespace umbrix::plugin
