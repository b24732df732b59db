#pragma once
// The plug-in's process-wide state, rewritten at the top of every call of the
// entry point, and the two handles the host keeps for it: the parameters
// record (the filter record's `parameters`) and the data record (in the
// host's private data slot).
#include <cstddef>
#include <cstdint>

#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::plugin {

// Parameters record: amount int16, disposition int16, ignoreSelection uint8,
// one pad byte.
inline constexpr std::int32_t kParametersSize = 6;
inline constexpr std::size_t kParamAmountOffset = 0;
inline constexpr std::size_t kParamDispositionOffset = 2;
inline constexpr std::size_t kParamIgnoreSelectionOffset = 4;
inline constexpr std::int16_t kDefaultAmount = 50;
inline constexpr std::int16_t kDefaultDisposition = 1;

// Data record: the temporary preset path, NUL-terminated UTF-8, in a 256-byte
// field at byte 92; the other bytes are reserved and zero.
inline constexpr std::int32_t kDataRecordSize = 352;
inline constexpr std::size_t kPresetPathOffset = 92;
inline constexpr std::size_t kPresetPathCapacity = 256;

struct PluginState {
    std::int16_t selector = 0;
    QBFilterRecord* filter = nullptr;  // null for About
    QBAboutRecord* about = nullptr;    // About only
    intptr_t* dataSlot = nullptr;
    std::int16_t* result = nullptr;
    char* parameters = nullptr;  // valid between lockHandles and unlockHandles
    char* data = nullptr;
};

PluginState& state();

// Stores a result code for the host.
void report(QBErr code);

QBHandle dataHandle();

// The host's handle procedures when every one of them is there, else null.
QBHandleProcs* hostHandleProcs();

// Handle helpers; each reports its own errors and answers whether it worked.
bool createParametersHandle();
bool createDataHandle();
bool lockHandles();
void unlockHandles();
void initParameters();
void initData();

bool ignoreSelection();

// Rectangles through the host's 32-bit record when the plug-in uses it.
QBVRect getFilterRect();
void setInRect(const QBVRect& r);
void setOutRect(const QBVRect& r);
void setMaskRect(const QBVRect& r);

}  // namespace umbrix::plugin
