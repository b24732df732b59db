#pragma once
// A layer's chain of groups as a file of its own: a keyed archive whose root
// is a dictionary with the layer's keys for the chain, "_groups" (the group
// list, each group with its own keys) and "_blendMode" (the layer-properties
// effect does not store its blend mode; the layer does).
//
// Reading is strict. A stored chain chooses which registered classes are
// built and in what numbers, and the layer reads its opacity from the first
// parameter of its last group, so a chain is accepted only when
//   * it holds 1 ... kMaxGroups groups of registered group classes,
//     each with at most QBGroup::kMaxStoredEffects effects, and
//   * its last group is the layer-properties group holding the
//     layer-properties effect with both of its parameters (checkLayerGroups).
// Everything else is refused with a message; nothing is half-loaded.
#include <memory>
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"
#include "platform/archive/Archivable.h"
#include "platform/archive/ArchiveResult.h"

class QBEffectChain;

class QBChainArchive {
public:
    static constexpr std::size_t kMaxGroups = 32;
    static constexpr const char* kGroupsKey = "_groups";
    static constexpr const char* kBlendModeKey = "_blendMode";

    // The archive of the chain's groups and its layer-properties blend mode.
    static umbrix::archive::Result<umbrix::archive::Data> archivedData(QBEffectChain& chain);

    // A chain made from an archive written by archivedData (or a layer's keys),
    // with the stored groups in their stored order; null with `error` set when
    // the archive is unreadable or the chain is not one a layer can run.
    static std::unique_ptr<QBEffectChain> chainWithData(const umbrix::archive::Data& data, bool useOriginalSource,
                                                        std::string* error);

    // Whether `groups` can be a layer's chain: not empty, at most kMaxGroups,
    // and the last group is a QBFinalGroup whose first effect is a
    // QBFinalEffect with its opacity and its custom parameter. `why` (may be
    // null) receives the reason when not.
    static bool checkLayerGroups(const std::vector<QBGroupRef>& groups, std::string* why);
};
