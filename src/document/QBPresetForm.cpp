/*
 * Asks each enabled group for the preset version of its parameters and gathers the results in
 * nested sorted maps.
 */
#include "document/QBPresetForm.h"

QBPresetParameters presetParametersOfGroups(const std::vector<QBGroupRef>& groups) {
    QBPresetParameters form;
    for (const QBGroupRef& group : groups) {
        if (!group || !group->enabled()) continue;
        QBPresetGroupParameters stored;
        for (const QBParameterRef& p : group->parameters()) {
            QBParameterRef preset = group->presetParameterWithParameter(p);
            if (!preset || !preset->canBeAddedToPreset() || !preset->isModified()) continue;
            stored[preset->identifier().value_or(std::string())] = preset;
        }
        // A later group with the same identifier replaces the earlier entry whole; the two are not
        // merged.
        if (!stored.empty()) form[group->identifier()] = std::move(stored);
    }
    return form;
}
