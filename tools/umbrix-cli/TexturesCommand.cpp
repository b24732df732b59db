// umbrix-cli textures list: the groups of the texture catalogue with the
// identifiers of their textures and each texture's default blend mode.
#include <iostream>

#include "CliRegistry.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"

namespace {

// The names of the overlay's blend table; other indices multiply.
const char* overlayBlendName(int mode) {
    switch (mode) {
        case 0: return "Normal";
        case 1: return "Soft Light";
        case 3: return "Overlay";
        case 5: return "Screen";
        default: return "Multiply";
    }
}

int list(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "umbrix-cli: textures list takes no arguments\n";
        return 2;
    }
    auto manager = QBTexturesManager::defaultManager();
    const auto& lists = manager->textures();
    if (lists.empty()) {
        std::cerr << "umbrix-cli: textures list: no textures in " << manager->texturesRoot().string() << "\n";
        return 1;
    }
    std::cout << "group\tidentifier\tblend mode\n";
    for (const auto& [group, textures] : lists) {
        if (textures.empty()) continue;  // files, not folders
        for (const auto& t : textures) {
            const int mode = t->blendMode();
            std::cout << group << "\t" << t->textureID().value_or("") << "\t" << mode << " "
                      << overlayBlendName(mode) << "\n";
        }
    }
    return 0;
}

umbrix::cli::CliRegistrar registrar({"textures list", "", "Lists the bundled textures and their blend modes.", list});

}  // namespace
