#pragma once
// A slider parameter that also carries the random seed of the effect that
// owns it. Effects are copied by copying their parameters, so the seed rides
// along: a copy of a grain effect (the thumbnail's chain, a duplicated layer)
// draws the same grain as the effect it was copied from.
//
// The seed is not archived and plays no part in equality or hashing: the
// parameter is stored, compared and copied into presets as a plain
// QBParameter.
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBParameter.h"

class QBSeededParameter : public QBParameter {
public:
    static std::shared_ptr<QBSeededParameter> parameterWithName(Text name, float minValue, float maxValue,
                                                                float defaultValue, Text identifier,
                                                                uint32_t seed);

    uint32_t seed() const { return _seed; }
    void setSeed(uint32_t seed) { _seed = seed; }

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return QBParameter::kClassName; }

private:
    uint32_t _seed = 0;
};
