#pragma once
// Texture overlay in umbrix-cli render: --texture ID[:MODE] chooses a texture
// of the catalogue by identifier (a user image file is not accepted here) and,
// optionally, its blend mode as an index (0 Normal, 1 Soft Light, 3 Overlay,
// 4 Multiply, 5 Screen) or one of those names; otherwise the texture's default.
// The strength is the slider QBDirtAndScratchesEffect_Amount (--set).
#include <optional>
#include <string>
#include <vector>

class QBLayer;

namespace umbrix::cli {

// 0: not this option; 1: taken (value stored); 2: usage error reported.
int takeTextureOption(const std::vector<std::string>& args, std::size_t& i, std::optional<std::string>& texture);
// Puts the texture into the layer's overlay effect; answers an exit code or -1.
int applyTextureOption(QBLayer& layer, const std::optional<std::string>& texture);

}  // namespace umbrix::cli
