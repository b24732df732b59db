#pragma once
// A slider with a colour button; the colour is shown on the button and is
// neither archived nor copied. Read and written atomically; a new colour is
// announced as "representedColor" (outside the lock).
#include <mutex>

#include "effects/model/QBParameter.h"

class QBColorParameter : public QBParameter {
public:
    static constexpr const char* kClassName = "QBColorParameter";

    static std::shared_ptr<QBColorParameter> parameterWithName(Text name, float minValue, float maxValue,
                                                               float defaultValue, Text identifier,
                                                               std::vector<QBColor> gradientColors = {});

    std::optional<QBColor> representedColor() const;
    void setRepresentedColor(std::optional<QBColor> color);

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return kClassName; }

private:
    mutable std::mutex _colorLock;
    std::optional<QBColor> _representedColor;
};
