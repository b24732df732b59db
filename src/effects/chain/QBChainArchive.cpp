/*
 * Converts a chain of groups to a keyed archive and back. Writing puts the group list and the
 * blend mode side by side in one root dictionary. Reading decodes under size limits, collects the
 * groups, has checkLayerGroups judge them, and only then builds the chain and sets the blend mode
 * on its layer-properties effect. Every refusal on reading happens before the chain is
 * constructed, so a caller gets either a complete chain or null.
 */
#include "effects/chain/QBChainArchive.h"

#include <climits>
#include <cstdint>

#include "effects/chain/QBEffectChain.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace archive = umbrix::archive;

namespace {

// Looks only at the first effect of the last group, and answers null when there are no groups, the
// last one is of another class, or its first effect is missing or of another class. The pointer is
// borrowed from the group, so it must not outlive it.
QBFinalEffect* finalEffectOf(const std::vector<QBGroupRef>& groups) {
    if (groups.empty() || !dynamic_cast<QBFinalGroup*>(groups.back().get())) return nullptr;
    const auto& effects = groups.back()->effects();
    return effects.empty() ? nullptr : dynamic_cast<QBFinalEffect*>(effects.front().get());
}

// Limits for a stored chain: far above what a real chain holds (about a
// thousand objects, no data blobs beyond frame names), far below what would
// hurt.
archive::Limits chainLimits() {
    archive::Limits limits;
    // The shifts by 20 count in MiB: 64 MiB for the archive and, below, 16 MiB for data; 1 << 18
    // is 262144 objects.
    limits.maxBytes = std::size_t(64) << 20;
    limits.maxObjects = std::size_t(1) << 18;
    limits.maxCount = 4096;
    limits.maxDataBytes = std::size_t(16) << 20;
    return limits;
}

}  // namespace

bool QBChainArchive::checkLayerGroups(const std::vector<QBGroupRef>& groups, std::string* why) {
    auto refuse = [&](std::string message) {
        if (why) *why = std::move(message);
        return false;
    };
    // Comes first because the later checks call groups.back(), which is undefined on an empty
    // list.
    if (groups.empty()) return refuse("the chain has no groups");
    if (groups.size() > kMaxGroups)
        return refuse("the chain has " + std::to_string(groups.size()) + " groups; at most " +
                      std::to_string(kMaxGroups) + " are allowed");
    for (const QBGroupRef& g : groups)
        if (!g) return refuse("the chain holds an empty group entry");
    if (!dynamic_cast<QBFinalGroup*>(groups.back().get()))
        return refuse("the chain does not end with the layer-properties group (" +
                      std::string(QBFinalGroup::kClassName) + ")");
    // The group's class is already settled above, so null here means its effect list is empty or
    // starts with another class.
    QBFinalEffect* finalEffect = finalEffectOf(groups);
    if (!finalEffect)
        return refuse("the layer-properties group does not hold its effect (" + std::string(QBFinalEffect::kClassName) +
                      ")");
    if (!finalEffect->parameterWithIdentifier(QBFinalEffect::opacityIdentifier()) ||
        !finalEffect->parameterWithIdentifier(QBFinalEffect::kCustomParameterIdentifier))
        return refuse("the layer-properties effect lacks its opacity or its custom parameter");
    return true;
}

archive::Result<archive::Data> QBChainArchive::archivedData(QBEffectChain& chain) {
    std::vector<archive::Object> groups;
    for (const QBGroupRef& g : chain.groups()) groups.emplace_back(g);
    archive::Dictionary root;
    root.set(kGroupsKey, archive::Object::array(std::move(groups)));
    // A chain without a layer-properties effect is stored with mode 0. The mode is written as an
    // integer because chainWithData refuses a real number.
    const QBFinalEffect* finalEffect = finalEffectOf(chain.groups());
    root.set(kBlendModeKey, archive::Object::number(archive::Number(int64_t(finalEffect ? finalEffect->blendMode() : 0))));
    return archive::KeyedArchiver::archivedData(archive::Object::dictionary(std::move(root)));
}

std::unique_ptr<QBEffectChain> QBChainArchive::chainWithData(const archive::Data& data, bool useOriginalSource,
                                                             std::string* error) {
    auto fail = [&](std::string message) -> std::unique_ptr<QBEffectChain> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    auto decoded = archive::KeyedUnarchiver::unarchive(data, chainLimits());
    if (!decoded) return fail("not a readable layer chain: " + decoded.error().message);
    if (!decoded->isDictionary()) return fail("not a layer chain: the root is not a dictionary");
    const archive::Dictionary& root = decoded->dictionaryValue();

    const archive::Object* stored = root.find(kGroupsKey);
    if (!stored || !stored->isArray()) return fail("not a layer chain: it has no group list");
    std::vector<QBGroupRef> groups;
    // Stops one past the limit: with 40 stored groups the loop keeps 33, enough for
    // checkLayerGroups to refuse the list, and its message then says 33, not 40.
    for (const archive::Object& item : stored->arrayValue().items) {
        QBGroupRef group = item.as<QBGroup>();
        if (!group) return fail("not a layer chain: its group list holds something that is not a group");
        groups.push_back(std::move(group));
        if (groups.size() > kMaxGroups) break;  // refused below, without looking further
    }
    std::string why;
    if (!checkLayerGroups(groups, &why)) return fail("not a layer chain: " + why);

    // A stored mode outside 0..20 composites as Normal; anything that is not
    // a whole number of a sane size is refused.
    std::int32_t mode = 0;
    // A missing key is accepted and leaves the mode at 0.
    if (const archive::Object* m = root.find(kBlendModeKey)) {
        if (!m->isNumber() || m->numberValue().isReal()) return fail("not a layer chain: its blend mode is not a number");
        const int64_t v = m->numberValue().int64Value();
        // Tested in 64 bits before narrowing; 2147483648 is refused here rather than changing its
        // value in the cast.
        if (v < INT32_MIN || v > INT32_MAX) return fail("not a layer chain: its blend mode is out of range");
        mode = static_cast<std::int32_t>(v);
    }
    auto chain = std::make_unique<QBEffectChain>(std::move(groups), useOriginalSource);
    // The groups were moved into the chain, so the effect is looked up there again;
    // checkLayerGroups has already established that it exists.
    finalEffectOf(chain->groups())->setBlendMode(mode);
    return chain;
}
