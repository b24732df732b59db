#pragma once
// The batch settings: which preset a batch applies and at what layer
// opacity. The settings controller keeps them, the batch engine stores them
// between runs and hands them back with every image-process request.
//
// Keys and defaults:
//   "presetGroup"   the chosen group's name, "" for none      default ""
//   "presetName"    the chosen preset's name                  default ""
//   "presetID"      the chosen preset's identifier (its MD5)  default ""
//   "presetOpacity" layer opacity in percent, 0 ... 100       default 100
#include <string>

inline constexpr char kQBBatchSettingsPresetGroup[] = "presetGroup";
inline constexpr char kQBBatchSettingsPresetName[] = "presetName";
inline constexpr char kQBBatchSettingsPresetID[] = "presetID";
inline constexpr char kQBBatchSettingsPresetOpacity[] = "presetOpacity";

struct QBBatchSettings {
    std::string presetGroup;
    std::string presetName;
    std::string presetID;
    double presetOpacity = 100;

    bool operator==(const QBBatchSettings&) const = default;
};
