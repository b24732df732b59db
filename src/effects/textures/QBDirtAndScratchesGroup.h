#pragma once
// The "Texture Overlay" section of a layer's chain: one QBDirtAndScratchesEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBDirtAndScratchesGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBDirtAndScratchesGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
