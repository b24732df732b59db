#pragma once
// A parameter with a final value (starts 100). Changing the final value
// announces "value" although the value itself stays.
#include "effects/model/QBParameter.h"

class QBAmountParameter : public QBParameter {
public:
    static constexpr const char* kClassName = "QBAmountParameter";

    static std::shared_ptr<QBAmountParameter> parameterWithName(Text name, float minValue, float maxValue,
                                                                float defaultValue, Text identifier);

    float finalValue() const { return _finalValue; }
    void setFinalValue(float v);

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return kClassName; }

private:
    float _finalValue = 100.0f;
};
