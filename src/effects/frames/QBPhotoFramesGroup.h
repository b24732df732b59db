#pragma once
// The "Photo Frames" section of a layer's chain: one QBPhotoFramesEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBPhotoFramesGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBPhotoFramesGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
