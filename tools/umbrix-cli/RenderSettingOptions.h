#pragma once
// The options that set up one layer, shared by umbrix-cli render and
// document set:
//   --set IDENTIFIER=VALUE   a slider's value (clamped to its range, with a warning)
//   --off GROUPCLASS         switch a group off
//   --frame N                built-in photo frame 1 ... 11
//   --curve, --centre, --texture   (RenderCurveOption.h, RenderCentreOption.h, RenderTextureOption.h)
//   --blend, --opacity, --mask     (RenderLayerOptions.h)
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "RenderCentreOption.h"
#include "RenderLayerOptions.h"

class QBLayer;
class QBImage;
class QBParameter;

namespace umbrix::cli {

struct SettingOptions {
    struct Setting {
        std::string identifier;
        std::string text;
    };
    std::vector<Setting> settings;
    std::vector<std::string> off;
    int frame = 0;  // built-in photo frame 1 ... 11, 0: none
    std::optional<std::string> curve;
    CentreOptions centres;
    std::optional<std::string> texture;
    LayerOptions layer;

    // Whether any option was given.
    bool any() const;
};

// When args[i] is one of the options above, takes it and its values (moving
// i) and answers 1; answers 0 for any other argument and 2 after reporting a
// usage error.
int takeSettingOption(const std::vector<std::string>& args, std::size_t& i, SettingOptions& options);

// Applies the options to the layer, in the order --off, --frame, --set,
// --curve, --centre, --texture, then blend, opacity and mask (the mask must
// be of `input`'s size). Answers an exit code after reporting a problem, or -1.
int applySettingOptions(QBLayer& layer, const SettingOptions& options, const QBImage& input);

// A parameter --set takes: it has an identifier and a number for a value.
bool isSliderParameter(const QBParameter& parameter);

}  // namespace umbrix::cli
