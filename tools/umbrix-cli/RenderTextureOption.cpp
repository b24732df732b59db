/*
 * Handles --texture in two stages. Taking the option only stores its raw text, so a bad mode or
 * identifier is reported when it is applied, not while arguments are parsed. Applying hands the
 * texture to the overlay effect as its last step, after the mode, identifier, effect and contents
 * have passed their checks.
 */
#include "RenderTextureOption.h"

#include "CliRegistry.h"

#include <cstdlib>
#include <iostream>

#include "document/QBLayer.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"

namespace umbrix::cli {

int takeTextureOption(const std::vector<std::string>& args, std::size_t& i, std::optional<std::string>& texture) {
    if (args[i] != "--texture") return 0;
    if (i + 1 >= args.size()) return usageError(commandTag() + "--texture needs a texture identifier");
    texture = args[++i];
    return 1;
}

int applyTextureOption(QBLayer& chain, const std::optional<std::string>& option) {
    if (!option) return -1;
    std::string id = *option;
    std::optional<int> mode;
    // The last colon splits the text: "a:b:5" gives identifier "a:b" and mode 5.
    if (const auto colon = id.rfind(':'); colon != std::string::npos) {
        const std::string m = id.substr(colon + 1);
        id.erase(colon);
        char* end = nullptr;
        const long n = std::strtol(m.c_str(), &end, 10);
        // Requiring the whole text to be a number sends "5x" on to the name lookup. The empty
        // check matters for "ID:", where strtol yields 0 at the terminator and would otherwise
        // select mode 0.
        if (!m.empty() && *end == '\0' && n >= 0 && n < 64) mode = int(n);
        else if (auto named = QBTexturesManager::blendModeForName(m)) mode = *named;
        else return usageError(commandTag() + "unknown texture blend mode '" + m + "'");
    }
    auto manager = QBTexturesManager::defaultManager();
    if (!manager->hasTextureWithID(id))
        return usageError(commandTag() + "no texture '" + id + "' (see umbrix-cli textures list)");
    QBDirtAndScratchesEffect* overlay = nullptr;
    if (QBGroupRef g = chain.groupWithIdentifier("QBDirtAndScratchesGroup"))
        for (const QBEffectRef& e : g->effects())
            if (auto o = dynamic_cast<QBDirtAndScratchesEffect*>(e.get())) overlay = o;
    if (!overlay) return usageError(commandTag() + "this build has no texture overlay");
    auto texture = QBTexture::textureWithID(id, std::nullopt);
    if (mode) texture->setBlendMode(*mode);
    if (texture->isEmpty()) {
        std::cerr << "umbrix-cli: " << commandTag() << "texture '" << id << "' cannot be read\n";
        return 1;
    }
    overlay->setTexture(texture, false);
    return -1;
}

}  // namespace umbrix::cli
