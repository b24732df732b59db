/*
 * Keeps the curve as raw text while the arguments are scanned and parses it only when it is
 * applied to the layer. Without the option the layer is left as it is.
 */
#include "RenderCurveOption.h"

#include <memory>

#include "CliRegistry.h"
#include "document/QBLayer.h"
#include "effects/curve/QBCurveEffect.h"

namespace umbrix::cli {

int takeCurveOption(const std::vector<std::string>& args, std::size_t& i, std::optional<std::string>& curve) {
    if (args[i] != "--curve") return 0;
    if (i + 1 >= args.size()) {
        usageError(commandTag() + "--curve needs \"x,y;x,y;...[@power]\"");
        return 2;
    }
    curve = args[++i];
    return 1;
}

int applyCurveOption(QBLayer& chain, const std::optional<std::string>& text) {
    if (!text) return -1;
    std::string error;
    const auto curve = QBCurveEffect::curveWithText(*text, &error);
    if (!curve) return usageError(commandTag() + "--curve '" + *text + "': " + error);
    const QBGroupRef group = chain.groupWithIdentifier("QBCurveGroup");
    std::shared_ptr<QBCurveEffect> effect;
    // Only the group's first effect is looked at. A missing group, an empty one or an effect of
    // another type leaves this null and ends in the failure below.
    if (group && !group->effects().empty()) effect = std::dynamic_pointer_cast<QBCurveEffect>(group->effects()[0]);
    if (!effect) return failure(commandTag() + "this build has no tone curve");
    effect->setToneCurve(*curve, false);
    return -1;
}

}  // namespace umbrix::cli
