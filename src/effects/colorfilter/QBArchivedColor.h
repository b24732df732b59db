#pragma once
// A colour as keyed archives store it (class "NSColor"): the colour space code
// under "NSColorSpace" (1 calibrated RGB, 2 device RGB, 3 calibrated white,
// 4 device white) and the components as text under "NSRGB" or "NSWhite"
// ("r g b[ a]" or "w[ a]", numbers separated by spaces, NUL-terminated; the
// alpha only when it is not 1). This program writes calibrated RGB.
#include <memory>
#include <string>

#include "effects/model/QBColor.h"
#include "platform/archive/Archivable.h"

namespace umbrix::archive {
class Decoder;
}

class QBArchivedColor : public umbrix::archive::Archivable {
public:
    static constexpr const char* kClassName = "NSColor";

    explicit QBArchivedColor(QBColor color = {}) : _color(color) {}

    const QBColor& color() const { return _color; }

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Null (and the decode failed) unless the colour space is one of the four
    // codes and its component text holds finite numbers of the right count.
    static std::shared_ptr<QBArchivedColor> initWithCoder(umbrix::archive::Decoder& coder);

private:
    QBColor _color;
};
