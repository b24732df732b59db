/*
 * Parses --centre into pairs of effect class and point, and later writes them into a layer's
 * effects. Parsing needs no layer, so a missing effect is reported only by applyCentreOptions.
 */
#include "RenderCentreOption.h"

#include "CliRegistry.h"
#include "document/QBLayer.h"
#include "effects/vignette/VignetteCentre.h"

namespace umbrix::cli {

int takeCentreOption(const std::vector<std::string>& args, std::size_t& i, CentreOptions& centres) {
    if (args[i] != "--centre") return 0;
    // With --centre at index 3 the values are at 4 and 5, so args needs at least 6 entries.
    if (i + 2 >= args.size()) {
        usageError(commandTag() + "--centre needs vignette|lens and X,Y");
        return 2;
    }
    const std::string& name = args[i + 1];
    const char* effectClass = umbrix::vignette::centreEffectClassForName(name);
    if (!effectClass) {
        usageError(commandTag() + "--centre expects vignette or lens, got '" + name + "'");
        return 2;
    }
    const auto point = umbrix::vignette::parseCentre(args[i + 2]);
    if (!point) {
        usageError(commandTag() + "--centre " + name + " expects X,Y, got '" + args[i + 2] + "'");
        return 2;
    }
    centres.emplace_back(effectClass, *point);
    i += 2;
    return 1;
}

int applyCentreOptions(QBLayer& chain, const CentreOptions& centres) {
    // Centres are written in the order given, so a later one for the same effect wins.
    for (const auto& [effectClass, point] : centres) {
        bool done = false;
        for (const QBGroupRef& group : chain.groups()) {
            for (const QBEffectRef& effect : group->effects()) {
                if (effect->archiveClassName() != effectClass) continue;
                // setCentre stands before || so that it runs for every matching effect, even after
                // one has succeeded.
                done = umbrix::vignette::setCentre(*effect, point, false) || done;
            }
        }
        if (!done) return failure(commandTag() + "this build has no " + effectClass + " centre");
    }
    return -1;
}

}  // namespace umbrix::cli
