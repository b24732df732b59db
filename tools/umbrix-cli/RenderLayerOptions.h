#pragma once
// The layer-compositing options of umbrix-cli render:
//   --blend MODE     blend mode of the layer: 0..20 or its name ("Multiply")
//   --opacity V      layer opacity 0..100 (outside: clamped with a warning)
//   --mask FILE      layer mask, a gray (or colour: its luma) picture of the
//                    input's size; 0 keeps the grayscale base, 255 the layer
// The layer is composited onto the grayscale base of the input.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBLayer;
class QBImage;

namespace umbrix::cli {

struct LayerOptions {
    std::optional<int> blend;
    std::optional<std::string> opacity;
    std::optional<std::string> maskPath;
};

// When args[i] is one of the options above, takes it and its value (moving
// i) and answers 1; answers 0 for any other argument and 2 after reporting a
// usage error.
int takeLayerOption(const std::vector<std::string>& args, std::size_t& i, LayerOptions& options);

// Sets the layer's blend mode and opacity and reads the mask for `input`
// into the layer's mask. Answers an exit code (2) after reporting a problem,
// or -1.
int applyLayerOptions(QBLayer& layer, const LayerOptions& options, const QBImage& input);

}  // namespace umbrix::cli
