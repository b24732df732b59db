#pragma once
// The hand-over of the filtered area to the application and back. Start
// calls it once with the picture read from the host; the answer is the edited
// picture, or null when the user cancelled or the application could not run.
#include <memory>
#include <optional>
#include <string>

#include "plugin/HostImage.h"

namespace umbrix::plugin {

// Image properties that travel with the picture.
struct ImageProperties {
    double dpiWidth = 72.0;
    double dpiHeight = 72.0;
};

class FilterExchange {
public:
    virtual ~FilterExchange() = default;
    virtual std::unique_ptr<HostImage> filteredImage(const HostImage& image, const ImageProperties& properties,
                                                     const std::string& presetPath, bool displayDialog,
                                                     const std::optional<std::string>& originalImageName) = 0;
};

}  // namespace umbrix::plugin
