#pragma once
// The scripting record kept in the host's descriptor of the run: one alias
// value under 'qbpr' holding the preset file's bytes, uninterpreted.
#include <cstdint>
#include <vector>

#include "plugin/ScriptingRecord.h"

namespace umbrix::plugin {

inline constexpr QBFourCC kPresetKey = QB_FOURCC('q', 'b', 'p', 'r');
// Stored bytes above this are refused: no preset comes near it, and the
// host's handle size is not to be trusted for an allocation.
inline constexpr std::int64_t kMaxStoredPresetBytes = std::int64_t(256) << 20;

// Reads the stored bytes and the display-dialog flag; the host descriptor is
// consumed (disposed of and cleared). The error of reading goes in
// `out->error`: -19 for a key other than 'qbpr' (bytes read before it are
// kept), or the host's.
QBErr ReadScriptPreset(QBFilterRecord& record, StoredPreset* out);
// Stores `bytes` under 'qbpr' as the run's new descriptor; 0 when the host
// offers no descriptor suite, -1715 when it cannot open one.
QBErr WriteScriptPreset(QBFilterRecord& record, const std::vector<std::uint8_t>& bytes);

class DescriptorScripting final : public ScriptingRecord {
public:
    StoredPreset read(QBFilterRecord& record) override;
    QBErr write(QBFilterRecord& record, const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace umbrix::plugin
